// A stopped import settles the files it makes for its own work by itself, on the real binary:
// the built-in unpacker's folder and what it moved out of it, a new base's control file copied
// across file systems, and unpacked entries told from a user's files made since.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/recovery_home.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// The built-in unpacker runs a host reader in a folder of its own inside the work directory and
// moves the files out of it; stopped at any step of that, the next run removes the folder and the
// files moved out of it, and imports the packet as a run never stopped does.
TEST(ImportRecoveryWorkE2e, AStopInTheUnpackersOwnFolderLeavesNothingBehind) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  if (RunShell("/", "command -v arj").exit_code != 0) {
    GTEST_FAIL() << "arj is not installed (scripts/ensure-deps.sh installs it)";
  }
  KeptHome k;
  ImportHome& h = k.h;
  h.SetArchiver("", 1);
  h.SetArchiver("ARJ e %1 %2", 3);
  const std::string stage = h.dir.MakeDir("stage-arj") + "/";
  for (const auto& [name, bytes] : FirstPacketFiles()) WriteFileBytes(stage + name, bytes);
  ASSERT_EQ(RunShell(stage, "arj a -y ../stage.arj * && mv ../stage.arj '" + h.inbox +
                                "FIRST.QWK'")
                .exit_code,
            0);
  k.Keep();
  k.Import();
  const Files want = k.Snapshot();
  ASSERT_TRUE(want.count("home/bbs/TESTBBS/MESSAGES.DAT") == 1);
  const std::vector<std::string> calls = k.Calls("mkdir,write,rename,rmdir,unlink,unlinkat");
  const std::string folder = h.work + ".braxmoor-unpack";
  size_t made = 0, first_move = 0, last_move = 0, removed = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& line = calls[i];
    if (line.rfind("mkdir(\"" + folder + "\"", 0) == 0) made = i + 1;
    if (line.rfind("rename(\"" + folder + "/", 0) == 0) {
      if (first_move == 0) first_move = i;
      last_move = i;
    }
    if (removed == 0 && last_move != 0 && line.find("\"" + folder + "\"") != std::string::npos &&
        line.rfind("rename(", 0) != 0) {
      removed = i;
    }
  }
  ASSERT_GT(made, 0u);
  ASSERT_GT(last_move, first_move);
  ASSERT_GT(removed, last_move);
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"the folder made, not yet noted", made},
      {"the reader done, nothing moved", first_move},
      {"half the files moved", (first_move + last_move + 1) / 2},
      {"every file moved, the folder still there", removed},
  };
  for (const auto& [what, stop_at] : cases) {
    SCOPED_TRACE(what + ": " + calls[stop_at]);
    k.Restore();
    k.Import(KilledAtLine(calls, stop_at));
    ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    ASSERT_TRUE(fs::exists(folder));
    const RunResult run = k.Import();
    EXPECT_EQ(run.err.find("is not empty"), std::string::npos) << run.err;
    const Files got = k.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

// A base without a control file takes the packet's: moved when the work directory shares the
// base's file system, copied when it does not (the move refused with EXDEV). Stopped after that,
// the next run takes it back with the rest and leaves the base as it was before.
TEST(ImportRecoveryWorkE2e, ANewBasesControlFileGoesWithAStoppedImportMovedOrCopied) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  KeptHome k;
  ImportHome& h = k.h;
  h.ZipPacket("FIRST.QWK", FirstPacketFiles());
  k.Keep();
  Files before = k.Snapshot();
  before.erase("home/inbox/FIRST.QWK");
  k.Import();
  const Files want = k.Snapshot();
  ASSERT_EQ(want.count("home/bbs/TESTBBS/CONTROL.DAT"), 1u);
  int control_move = 0;
  for (const std::string& line : k.Calls("rename")) {
    ++control_move;
    if (line.find("CONTROL.DAT\", \"" + h.base + "CONTROL.DAT\"") != std::string::npos) break;
  }
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "moved");
    const std::string across =
        copied ? " -e inject=rename:error=EXDEV:when=" + std::to_string(control_move) : "";
    // Uninterrupted, the copy leaves the same files as the move.
    k.Restore();
    k.Import("strace -qq -o /dev/null -e trace=rename" + across);
    Files got = k.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
    // Stopped at the first write to the base's message file, after the control file went in.
    const std::vector<std::string> calls = k.Calls("rename,write" + across);
    int writes = 0;
    bool moved = false;
    for (const std::string& line : calls) {
      if (line.rfind("rename(", 0) == 0 && line.find(h.base + "CONTROL.DAT") != std::string::npos) {
        moved = true;
      }
      if (line.rfind("write(", 0) != 0) continue;
      ++writes;
      if (moved && line.find("<" + h.base + "MESSAGES.DAT>") != std::string::npos) break;
    }
    ASSERT_TRUE(moved);
    k.Restore();
    k.Import("strace -qq -o /dev/null -e trace=rename,write" + across +
             " -e inject=write:signal=SIGKILL:when=" + std::to_string(writes));
    ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    ASSERT_GT(fs::file_size(h.base + "CONTROL.DAT"), 0u);
    fs::rename(h.inbox + "FIRST.QWK", h.dir.At("FIRST.QWK"));
    const RunResult run = k.Import();
    EXPECT_EQ(run.err.find("made since the stop"), std::string::npos) << run.err;
    got = k.Snapshot();
    EXPECT_TRUE(got == before) << Differences(got, before);
  }
}

// An unpacked file the user deleted after the stop and made again under its name may get the
// old file's number (ext4 gives it at once); its birth time tells it apart, and it stays.
TEST(ImportRecoveryWorkE2e, AUsersFileGivenTheNumberOfAnUnpackedOneStays) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r(false);
  ImportHome& h = r.home();
  const int writes = r.CountCalls("write");
  const std::string unpacked = h.work + "MESSAGES.DAT";
  // Another process may take the freed number first: the stop is made again until it is not.
  bool same_number = false;
  for (int attempt = 0; attempt < 8 && !same_number; ++attempt) {
    r.Restore();
    r.Import(KilledAt("write", writes / 2));
    ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    ASSERT_TRUE(fs::exists(unpacked));
    const std::string number = RunShell("/", "stat -c %i '" + unpacked + "'").out;
    fs::remove(unpacked);
    WriteFileBytes(unpacked, "mine");
    same_number = RunShell("/", "stat -c %i '" + unpacked + "'").out == number;
  }
  if (!same_number) GTEST_SKIP() << "the file system gave the new file another number";
  fs::rename(h.inbox + "SECOND.QWK", h.dir.At("SECOND.QWK"));
  const RunResult run = r.Import();
  EXPECT_EQ(ReadFileBytes(unpacked), "mine");
  EXPECT_NE(run.err.find("is not empty"), std::string::npos) << run.err;
}

// A journal the user drops (a damaged one, or a whole one with --force): what the stopped import
// unpacked goes by the recovery's own checks, and what stays is named, so no later import is
// held up by the work directory and no staged file is left unexplained.
TEST(ImportRecoveryWorkE2e, DroppingAJournalClearsTheUnpackAndNamesWhatStays) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r(false);
  ImportHome& h = r.home();
  const std::string journal = h.settings + "IMPORT.$$$";
  const int writes = r.CountCalls("write");
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole, forced");
    r.Restore();
    r.Import(KilledAt("write", writes / 2));
    ASSERT_TRUE(fs::exists(journal));
    std::vector<std::string> staged;
    for (const auto& entry : fs::recursive_directory_iterator(h.home)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("IMP0", 0) == 0 && name.ends_with(".$$$")) staged.push_back(entry.path());
    }
    ASSERT_FALSE(staged.empty());
    ASSERT_FALSE(fs::is_empty(h.work));
    WriteFileBytes(h.work + "MINE.TXT", "mine");
    if (damaged) {
      std::string bytes = ReadFileBytes(journal);
      bytes[bytes.size() / 2] ^= 0x01;
      WriteFileBytes(journal, bytes);
    }
    const RunResult shown =
        RunShell(h.home, BraxstateBinary() + " journal show '" + journal + "'");
    const RunResult dropped = RunShell(h.home, BraxstateBinary() + " journal drop " +
                                                   (damaged ? "" : "--force ") + "'" + journal +
                                                   "'");
    EXPECT_EQ(dropped.exit_code, 0) << dropped.output;
    EXPECT_FALSE(fs::exists(journal));
    for (const RunResult* said : {&shown, &dropped}) {
      for (const std::string& name : staged) {
        EXPECT_NE(said->out.find("left: " + name + ", "), std::string::npos) << said->out;
      }
    }
    EXPECT_NE(shown.out.find("left in the work directory " + h.work + ":"), std::string::npos)
        << shown.out;
    EXPECT_NE(dropped.out.find("left in the work directory " + h.work + ": MINE.TXT\n"),
              std::string::npos)
        << dropped.out;
    EXPECT_NE(dropped.out.find("these stay for you"), std::string::npos) << dropped.out;
    // Only the user's file is left of the work directory; the staged files stay for the user.
    std::vector<std::string> work;
    for (const auto& entry : fs::directory_iterator(h.work)) work.push_back(entry.path());
    EXPECT_EQ(work, std::vector<std::string>{h.work + "MINE.TXT"});
    for (const std::string& name : staged) EXPECT_TRUE(fs::exists(name)) << name;
    fs::remove(h.work + "MINE.TXT");
    const RunResult next = r.Import();
    EXPECT_EQ(next.err.find("is not empty"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("journal"), std::string::npos) << next.err;
  }
}

}  // namespace
}  // namespace brax::test
