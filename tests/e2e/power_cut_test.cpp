// Power cuts, not only kills: a run of the real binary is recorded change by change, and every
// state a stop can leave (a kill, a power cut that loses what was not flushed, a torn last write)
// at every flush, rename, removal, creation and at a sample of writes is given to the next run,
// which must leave every file of the home as runs never stopped do.
#include "support/power_cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/recovery_home.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Writes cut at in each run recorded, besides every other change.
constexpr size_t kSampledWrites = 20;
// States whose failure is told in full; the rest are counted.
constexpr int kReported = 6;

// The base's first packet: three conferences, one message deleted (a pack removes it).
PacketFiles BasePacket() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {5, "Tech Talk"}};
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 6; ++i) {
    messages.push_back(PacketMessage(i % 2 == 0 ? 0 : 5, std::to_string(10 + i), 2 + i % 3));
  }
  messages[2].active = 226;
  messages[3].to = "JOHN DOE";
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// A reader home whose base (under BBS/, where /PACK finds it) holds one packet, with two packets
// waiting in the inbox; packets are unpacked by the program itself, so every change to a file is
// the program's own and is recorded.
class CutHome {
 public:
  CutHome() {
    fs::create_directories(h_.home + "BBS/TESTBBS");
    h_.base = h_.home + "BBS/TESTBBS/DATABASE/";
    h_.WriteState("");
    h_.SetArchiver("PKUNZIP.EXE -o %1 %2 /NOCLS");
    h_.ZipPacket("BASE.QWK", BasePacket());
    RunResult r = h_.Run({"/IMPORT", h_.inbox + "BASE.QWK"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    fs::remove(h_.screen_log());
    WriteFileBytes(h_.settings + "WELCOME", "Welcome, the old text\r\n");
    fs::last_write_time(h_.settings + "WELCOME",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // The recovery tests' waiting packets, the first cut down to keep the states few.
    h_.ZipPacket("ONE.QWK", SecondPacketFiles(10));
    h_.ZipPacket("TWO.QWK", ThirdPacketFiles());
  }

  // The waiting packets come without index files: the import builds them in the work directory.
  void DropWaitingIndexes() const {
    for (const auto& [name, files] : {std::pair{"ONE.QWK", SecondPacketFiles(10)},
                                      std::pair{"TWO.QWK", ThirdPacketFiles()}}) {
      PacketFiles without = files;
      std::erase_if(without, [](const auto& file) { return file.first.ends_with(".NDX"); });
      fs::remove(h_.inbox + name);
      h_.ZipPacket(name, without);
    }
  }

  const std::string& home() const { return h_.home; }
  std::string scratch() const { return h_.dir.At("scratch"); }
  std::vector<std::string> Import() const { return {"/IMPORT", h_.inbox + "*.QWK"}; }
  static std::vector<std::string> Pack() { return {"/PACK", "TESTBBS"}; }

  // Runs the program in the home with the tests' clock and `extra` environment.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> env =
        extra.empty() ? PowerCutRecording::QuickFlushes() : extra;
    env["BRAXMOOR_CLOCK"] = kFixtureClock;
    return RunBraxmoor(h_.home, args, env);
  }
  Files Snapshot() const { return TreeFiles(h_.home); }

 private:
  ImportHome h_;
};

// Records `runs` one after the other from the home's present state; the recording must account
// for every file the runs left.
void Record(const CutHome& home, PowerCutRecording& recording,
            const std::vector<std::vector<std::string>>& runs) {
  for (const auto& args : runs) home.Run(args, recording.Environment());
  const std::string problems = recording.Finish();
  EXPECT_EQ(problems, "");
  const Files left = home.Snapshot();
  EXPECT_EQ(FirstDifference(TreeFiles(recording.Final()), left), "")
      << "the recording does not account for what the runs left";
}

// What the runs after a stop must leave; `also` is a second acceptable end when not empty.
struct Outcome {
  std::vector<std::vector<std::string>> next;
  Files want;
  Files also;
};

// Gives every state to the runs of `outcome` for a cut point, counts and reports the failures.
class CutRunner {
 public:
  CutRunner(const CutHome& home, const PowerCutRecording& recording, std::string scenario)
      : home_(home),
        recording_(recording),
        scenario_(std::move(scenario)),
        started_(std::chrono::steady_clock::now()) {}
  ~CutRunner() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::cout << "[ power cut ] " << scenario_ << ": " << states_ << " states over "
              << recording_.size() << " recorded changes, " << failures_ << " failed, "
              << static_cast<int>(seconds * 10) / 10.0 << " s\n";
  }

  void Try(const CutState& state, const Outcome& outcome) {
    ++states_;
    recording_.Materialize(state.tree);
    for (const auto& args : outcome.next) home_.Run(args);
    const Files got = home_.Snapshot();
    if (got == outcome.want || (!outcome.also.empty() && got == outcome.also)) return;
    if (++failures_ > kReported) return;
    ADD_FAILURE() << scenario_ << ", " << PolicyName(state.policy) << " after change "
                  << state.point << " of " << recording_.size() << " ("
                  << (state.point > 0 ? recording_.Label(state.point - 1) : "none")
                  << "): " << FirstDifference(got, outcome.want)
                  << (outcome.also.empty() ? "" : "\n  or: " + FirstDifference(got, outcome.also));
  }

  int failures() const { return failures_; }

 private:
  const CutHome& home_;
  const PowerCutRecording& recording_;
  std::string scenario_;
  std::chrono::steady_clock::time_point started_;
  int states_ = 0;
  int failures_ = 0;
};

// Every state of the cuts in [from, to) of a recording, given to `outcome`'s runs.
constexpr const char* kImportJournal = "settings/IMPORT.$$$";
constexpr const char* kPackJournal = "BBS/TESTBBS/DATABASE/PACK.$$$";

// Which states of a recording a scenario takes.
using StateFilter = std::function<bool(const PowerCutRecording&, const CutState&)>;

// A torn last write of the pack's journal.
bool TornPackJournal(const PowerCutRecording& recording, const CutState& state) {
  return state.policy == CutPolicy::kTornWrite &&
         recording.op(state.point - 1).path == kPackJournal;
}

// Every state of the cuts in [from, to) of a recording that `filter` takes (all when none),
// given to `outcome`'s runs.
int TryCuts(const CutHome& home, const PowerCutRecording& recording, const std::string& scenario,
            size_t from, size_t to, const Outcome& outcome, const StateFilter& filter = nullptr) {
  CutRunner runner(home, recording, scenario);
  // Every write to a journal is a cut point: a torn last record must be told from a damaged one.
  const std::vector<size_t> points =
      recording.CutPoints(from, to, kSampledWrites, {kImportJournal, kPackJournal});
  for (const CutState& state : recording.States(points)) {
    if (!filter || filter(recording, state)) runner.Try(state, outcome);
  }
  return runner.failures();
}

TEST(PowerCutE2e, AnImportOfTwoPacketsCutAnywhereEndsAsIfNeverStopped) {
  CutHome home;
  PowerCutRecording recording(home.home(), home.scratch());
  Record(home, recording, {home.Import()});
  const Outcome outcome{{home.Import()}, home.Snapshot(), {}};
  ASSERT_TRUE(outcome.want.count("inbox/ONE.!WK") && outcome.want.count("inbox/TWO.!WK"));
  EXPECT_EQ(TryCuts(home, recording, "import of two packets", 0, recording.size(), outcome), 0);
}

TEST(PowerCutE2e, AnImportThatBuildsIndexFilesCutAnywhereEndsAsIfNeverStopped) {
  CutHome home;
  home.DropWaitingIndexes();
  PowerCutRecording recording(home.home(), home.scratch());
  Record(home, recording, {home.Import()});
  const Outcome outcome{{home.Import()}, home.Snapshot(), {}};
  ASSERT_TRUE(outcome.want.count("inbox/ONE.!WK") && outcome.want.count("inbox/TWO.!WK"));
  EXPECT_EQ(TryCuts(home, recording, "import building index files", 0, recording.size(), outcome),
            0);
}

// The harness itself, on a small script of the shell and coreutils: what each policy keeps.
TEST(PowerCutE2e, TheStatesFollowWhatWasFlushed) {
  TempDir dir;
  const std::string root = dir.MakeDir("root");
  dir.Write("root/a", "old");
  dir.MakeDir("root/d");
  PowerCutRecording recording(root, dir.At("scratch"));
  std::string env;
  for (const auto& [name, value] : recording.Environment()) env += name + "='" + value + "' ";
  // a rewritten and never flushed; d/t written and flushed, then renamed in a directory never
  // flushed; b written, flushed, and its directory flushed.
  RunShell(root, env +
                     "sh -c 'printf new > a; printf tmpdata > d/t; sync d/t; mv d/t d/u; "
                     "printf abcd > b; sync b; sync .'");
  ASSERT_EQ(recording.Finish(), "");
  const Files all = TreeFiles(root);
  ASSERT_EQ(FirstDifference(TreeFiles(recording.Final()), all), "");
  struct stat before;
  ASSERT_EQ(::stat((root + "/b").c_str(), &before), 0);

  const size_t renamed = recording.Find(FsOp::Kind::kRename, "d/t") + 1;
  const size_t b_created = recording.Find(FsOp::Kind::kCreate, "b");
  ASSERT_LT(b_created + 1, recording.size());
  ASSERT_EQ(recording.op(b_created + 1).kind, FsOp::Kind::kWrite);
  const Files killed = {{"a", "new"}, {"b", "abcd"}, {"d/", ""}, {"d/u", "tmpdata"}};
  struct Case {
    size_t point;
    CutPolicy policy;
    Files want;
  };
  const std::vector<Case> cases = {
      {recording.size(), CutPolicy::kKill, killed},
      {recording.size(), CutPolicy::kPowerCut, {{"a", "old"}, {"b", "abcd"}, {"d/", ""}}},
      {recording.size(),
       CutPolicy::kJournalAtCut,
       {{"a", "old"}, {"b", "abcd"}, {"d/", ""}, {"d/u", "tmpdata"}}},
      {renamed, CutPolicy::kLaggingDirectory, {{"a", "new"}, {"d/", ""}, {"d/t", "tmpdata"}}},
      {b_created + 2,
       CutPolicy::kTornWrite,
       {{"a", "new"}, {"b", "ab"}, {"d/", ""}, {"d/u", "tmpdata"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PolicyName(c.policy)) + " at " + std::to_string(c.point));
    bool found = false;
    for (const CutState& state : recording.States({c.point}, true)) {
      if (state.policy != c.policy) continue;
      found = true;
      recording.Materialize(state.tree);
      EXPECT_EQ(FirstDifference(TreeFiles(root), c.want), "");
    }
    EXPECT_TRUE(found);
  }
  // A file keeps its inode in every state it is in.
  recording.Materialize(recording.Final());
  struct stat after;
  ASSERT_EQ(::stat((root + "/b").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A home after a pack and an import, recorded; `import_starts` is where the import's changes
// begin.
struct PackThenImport {
  CutHome home;
  PowerCutRecording recording{home.home(), home.scratch()};
  Files want;
  size_t import_starts = 0;

  PackThenImport() {
    Record(home, recording, {CutHome::Pack(), home.Import()});
    want = home.Snapshot();
    import_starts = recording.ProcessStart(1);
    EXPECT_LT(import_starts, recording.size());
  }
};

TEST(PowerCutE2e, ACompactionCutAnywhereAndRunAgainBeforeTheImportEndsAsIfNeverStopped) {
  PackThenImport run;
  EXPECT_EQ(TryCuts(run.home, run.recording, "pack cut, then pack and import", 0, run.import_starts,
                    {{CutHome::Pack(), run.home.Import()}, run.want, {}}),
            0);
}

// The import alone, on the home before the recorded pack: the end of a pack dropped and an import.
Files ImportOnly(PackThenImport& run) {
  run.recording.Materialize(run.recording.Start());
  run.home.Run(run.home.Import());
  const Files import_only = run.home.Snapshot();
  EXPECT_NE(run.want.at("BBS/TESTBBS/DATABASE/MESSAGES.DAT"),
            import_only.at("BBS/TESTBBS/DATABASE/MESSAGES.DAT"));
  return import_only;
}

TEST(PowerCutE2e, AnImportAfterACompactionCutAnywhereFinishesOrDropsItFirst) {

  PackThenImport run;
  const Files import_only = ImportOnly(run);
  const StateFilter others = [](const PowerCutRecording& recording, const CutState& state) {
    return !TornPackJournal(recording, state);
  };
  // The user goes straight on with the import: the stopped pack is finished first, or dropped.
  EXPECT_EQ(TryCuts(run.home, run.recording, "pack cut, then import", 0, run.import_starts,
                    {{run.home.Import()}, run.want, import_only}, others),
            0);
  EXPECT_EQ(TryCuts(run.home, run.recording, "import after the pack cut", run.import_starts,
                    run.recording.size(), {{run.home.Import()}, run.want, {}}),
            0);
}

TEST(PowerCutE2e, AnImportAfterACompactionWhoseJournalIsTornDropsThePack) {

  PackThenImport run;
  const Files import_only = ImportOnly(run);
  EXPECT_EQ(TryCuts(run.home, run.recording, "pack journal torn, then import", 0, run.import_starts,
                    {{run.home.Import()}, run.want, import_only}, TornPackJournal),
            0);
}

TEST(PowerCutE2e, ARecoveryCutAnywhereIsTakenUpByTheRunAfter) {

  CutHome home;
  PowerCutRecording first(home.home(), home.scratch());
  Record(home, first, {home.Import()});
  const Outcome outcome{{home.Import()}, home.Snapshot(), {}};

  // Stops a third and two thirds into the first packet's import, at the first rename after its
  // journal's last flush (the decision taken, its renames under way), and after its disposal with
  // the journal not yet removed; each killed there, or cut off from the power.
  const size_t first_done = first.Find(FsOp::Kind::kUnlink, kImportJournal);
  ASSERT_LT(first_done, first.size());
  size_t decided = 0;
  for (size_t k = 0; k < first_done; ++k) {
    if (first.op(k).kind == FsOp::Kind::kFsync && first.op(k).path == kImportJournal) decided = k;
  }
  while (decided < first_done && first.op(decided).kind != FsOp::Kind::kRename) ++decided;
  std::vector<CutState> stops;
  for (CutState& state :
       first.States({first_done / 3, 2 * first_done / 3, decided + 1, first_done})) {
    if (state.policy == CutPolicy::kKill || state.policy == CutPolicy::kPowerCut) {
      stops.push_back(std::move(state));
    }
  }
  for (const CutState& stop : stops) {
    const std::string scenario = "recovery of an import stopped (" +
                                 std::string(PolicyName(stop.policy)) + ") after " +
                                 first.Label(stop.point - 1);
    SCOPED_TRACE(scenario);
    first.Materialize(stop.tree);
    PowerCutRecording recovery(home.home(), home.scratch());
    Record(home, recovery, {home.Import()});
    EXPECT_EQ(FirstDifference(home.Snapshot(), outcome.want), "");
    // The recovery ends when the stopped import's journal is gone; the import goes on from there
    // with a journal of its own.
    const size_t recovered = recovery.Find(FsOp::Kind::kCreate, kImportJournal,
                                           recovery.Find(FsOp::Kind::kUnlink, kImportJournal));
    ASSERT_LT(recovered, recovery.size());
    EXPECT_EQ(TryCuts(home, recovery, scenario, 0, recovered, outcome), 0);
  }
}

}  // namespace
}  // namespace brax::test
