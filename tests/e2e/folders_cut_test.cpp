// /FOLDERS stopped anywhere: a run of the real binary over the folder directory is recorded
// change by change, and every state a kill, a power cut or a torn write can leave must hold each
// folder file whole, as it was or as purged; the next /FOLDERS then leaves the directory as a
// purge never stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/power_cut.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

using Files = std::map<std::string, std::string>;

constexpr const char* kClock = "2026-03-01 09:30:00";  // today is 03-01-26 for the program

FixtureMessage Dated(const std::string& number, int blocks, const std::string& date,
                     uint8_t active = 225) {
  FixtureMessage m = MakeMessage(number, blocks, active);
  m.date = date;
  return m;
}

// Four folders: two lose part of their messages, one loses all, one keeps all (and is left
// alone). The program and its log lie outside the folder directory, which alone is recorded.
class CutFolders {
 public:
  CutFolders() {
    home_ = dir_.MakeDir("home") + "/";
    folders_ = dir_.MakeDir("home/folders") + "/";
    const std::string program = dir_.MakeDir("home/program") + "/";
    WriteFileBytes(program + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
    WriteSharedState(home_, "version = 200\nstring 5 = " + program + "\nstring 18 = " + folders_ +
                                "\nstring 28 = " + home_ + "\nswitch 4 = -1\n");
    const FixtureMessage young = Dated("1", 3, "02-27-26"), old = Dated("2", 2, "12-30-25"),
                         deleted = Dated("3", 4, "02-28-26", 226);
    const std::vector<std::string> files = {
        FolderFile({young, old, Dated("4", 1, "02-26-26")}), FolderFile({deleted, old}),
        FolderFile({young, Dated("5", 2, "02-25-26")}), FolderFile({old, young, deleted, young})};
    std::vector<FixtureFolder> list;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string name = "F" + std::to_string(i + 1);
      list.push_back({name, "Folder " + std::to_string(i + 1), ' '});
      WriteFileBytes(folders_ + name + ".FOL", files[i]);
    }
    WriteFileBytes(folders_ + "FOLDERS.DAT", FolderList(list));
  }

  RunResult Purge(std::map<std::string, std::string> env) const {
    env["BRAXMOOR_CLOCK"] = kClock;
    return RunBraxmoor(home_, {"/FOLDERS", "/AGE", "30"}, env);
  }
  Files Snapshot() const { return TreeFiles(folders_); }
  const std::string& folders() const { return folders_; }
  std::string scratch() const { return dir_.At("scratch"); }

 private:
  TempDir dir_;
  std::string home_, folders_;
};

TEST(FolderCutE2e, AFolderPurgeCutAnywhereKeepsEachFolderWholeAndTheNextPurgeFinishesIt) {
  CutFolders home;
  const Files before = home.Snapshot();
  PowerCutRecording recording(home.folders(), home.scratch());
  RunResult run = home.Purge(recording.Environment());
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(recording.Finish(), "");
  const Files purged = home.Snapshot();
  ASSERT_EQ(FirstDifference(TreeFiles(recording.Final()), purged), "");
  for (const char* name : {"F1.FOL", "F2.FOL", "F4.FOL"}) {
    ASSERT_NE(before.at(name), purged.at(name)) << name;
  }
  ASSERT_EQ(before.at("F3.FOL"), purged.at("F3.FOL"));

  int states = 0;
  for (const CutState& state : recording.States(recording.CutPoints(0, recording.size(), 20))) {
    SCOPED_TRACE(std::string(PolicyName(state.policy)) + " after change " +
                 std::to_string(state.point) + " of " + std::to_string(recording.size()) + " (" +
                 (state.point > 0 ? recording.Label(state.point - 1) : "none") + ")");
    ++states;
    recording.Materialize(state.tree);
    const Files cut = home.Snapshot();
    for (const auto& [name, bytes] : before) {
      if (!name.ends_with(".FOL")) continue;
      ASSERT_EQ(cut.count(name), 1u) << name;
      EXPECT_TRUE(cut.at(name) == bytes || cut.at(name) == purged.at(name)) << name;
    }
    run = home.Purge(PowerCutRecording::QuickFlushes());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(FirstDifference(home.Snapshot(), purged), "");
  }
  EXPECT_GT(states, 0);
}

}  // namespace
}  // namespace brax::test
