// A pack stopped at any step, on the real binary: the next /IMPORT or /SETUP first completes it
// (or drops it) exactly as the next /PACK would, so the import never appends to a half-switched
// base. And the pack's new files reach the disk before the journal that relies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// A base of board ID (where /PACK ID looks) holding one packet with messages a pack removes
// (conference 5 loses all of its), personal mail and the reader's last-read and bookmark files;
// a second packet waits in the inbox. The state is kept beside the home and put back at will.
// With `everything_goes` every conference keeps 0 days: the pack empties the base.
class StoppedPackHome {
 public:
  explicit StoppedPackHome(bool everything_goes = false) {
    h_.base = h_.dir.MakeDir("home/BBS/ID/DATABASE") + "/";
    h_.WriteState("");
    FixtureControl control;
    control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {5, "Tech Talk"}};
    std::vector<FixtureMessage> messages = {
        PacketMessage(0, "101", 3), PacketMessage(0, "102", 2, "John Doe"),
        PacketMessage(1, "103", 4), PacketMessage(5, "104", 2), PacketMessage(0, "105", 2),
        PacketMessage(1, "106", 3, "John Doe")};
    messages[0].active = 226;
    messages[3].active = 226;
    PacketFiles first = PacketWithIndexes(messages);
    first["CONTROL.DAT"] = ControlFile(control);
    h_.ZipPacket("FIRST.QWK", first);
    RunResult r = h_.Run({"/IMPORT", h_.inbox + "*.QWK"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(h_.Base("005.NDX").empty());
    WriteFileBytes(h_.base + "LASTREAD.DAT", "01-01-2026 00:00:00\r\n");
    WriteFileBytes(h_.base + "BOOKMARK.DAT", "bookmark");
    if (everything_goes) {
      std::string database = ReadFileBytes(h_.settings + "DATABASE.DAT");
      for (size_t at = 4; at + 1 < database.size(); at += 10) database.replace(at, 2, 2, '\0');
      WriteFileBytes(h_.settings + "DATABASE.DAT", database);
    }
    FixtureControl second_control;
    second_control.conferences = {{0, "Main Board"}, {1, "Local Chat"}};
    PacketFiles second = PacketWithIndexes({PacketMessage(0, "201", 2),
                                            PacketMessage(1, "202", 3, "JOHN DOE")},
                                           nullptr, "Producer block of packet two");
    second["CONTROL.DAT"] = ControlFile(second_control);
    h_.ZipPacket("SECOND.QWK", second);
    fs::remove(h_.screen_log());
    RunShell(h_.dir.path(), "rm -rf kept && cp -a home kept");
  }

  const ImportHome& home() const { return h_; }
  void Restore() const { RunShell(h_.dir.path(), "rm -rf home && cp -a kept home"); }

  // Runs the program headless with the tests' clock, under `prefix` (strace) when given.
  RunResult Run(const std::string& args, const std::string& prefix = "",
                const std::string& keys = "") const {
    // A leak checker cannot work under a tracer: a sanitized program under strace goes without.
    const std::string leaks =
        prefix.empty() ? "" : "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";
    return RunShell(h_.home, leaks + "BRAXMOOR_KEYS='" + keys + "' BRAXMOOR_CLOCK='" +
                                 std::string(kFixtureClock) + "' " + prefix + " " +
                                 BraxmoorBinary() + " " + args);
  }
  RunResult Pack(const std::string& prefix = "") const { return Run("/PACK ID", prefix); }
  RunResult Import() const { return Run("/IMPORT '" + h_.inbox + "*.QWK'"); }
  RunResult Setup() const { return Run("/SETUP", "", "Esc"); }

  // Every file of the home, by name below it.
  Files Snapshot() const {
    Files files;
    for (const std::string& f : h_.dir.ListFiles()) {
      if (f.rfind("home/", 0) == 0) files[f.substr(5)] = ReadFileBytes(h_.dir.At(f));
    }
    return files;
  }

  // The calls of the listed system calls a plain pack makes, in order, as strace shows them.
  std::vector<std::string> PackCalls(const std::string& syscalls) const {
    Restore();
    const std::string trace = h_.dir.At("trace.txt");
    Pack("strace -f -qq -o " + trace + " -e trace=" + syscalls);
    std::vector<std::string> calls;
    const std::regex call(R"(^(?:\[pid +\d+\] |\d+ +)?(\w+)\((.*)$)");
    std::string text = ReadFileBytes(trace), line;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      line = text.substr(start, end - start);
      start = end + 1;
      std::smatch m;
      if (std::regex_match(line, m, call)) calls.push_back(m[1].str() + "(" + m[2].str());
    }
    fs::remove(trace);
    return calls;
  }

 private:
  ImportHome h_;
};

int CountOf(const std::vector<std::string>& calls, const std::string& syscall) {
  int n = 0;
  for (const std::string& c : calls) n += c.rfind(syscall + "(", 0) == 0;
  return n;
}

// The bytes of a file of the home, "" when it is missing.
std::string FileIn(const Files& files, const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? "" : it->second;
}

// Stops the pack at every rename, delete and flush in turn; then each following run must leave
// every file as a pack never stopped (once the journal was written) or no pack at all (before
// it) followed by the same run.
void StopEachStepThenRun(StoppedPackHome& r) {
  struct Follow {
    const char* what;
    RunResult (StoppedPackHome::*run)() const;
  };
  const std::vector<Follow> follows = {{"/IMPORT", &StoppedPackHome::Import},
                                       {"/SETUP", &StoppedPackHome::Setup}};
  const std::vector<std::string> syscalls = {"rename", "unlink", "fsync"};
  std::vector<std::string> calls = r.PackCalls("rename,unlink,fsync");
  const std::string journal = "BBS/ID/DATABASE/PACK.$$$", messages = "BBS/ID/DATABASE/MESSAGES.DAT";

  for (const Follow& follow : follows) {
    SCOPED_TRACE(follow.what);
    // What the run gives after a pack that was never stopped, and after none at all.
    r.Restore();
    r.Pack();
    const Files packed_base = r.Snapshot();
    (r.*follow.run)();
    const Files after_pack = r.Snapshot();
    r.Restore();
    (r.*follow.run)();
    const Files without_pack = r.Snapshot();
    ASSERT_NE(after_pack, without_pack);

    int completed = 0, dropped = 0;
    for (const std::string& syscall : syscalls) {
      for (int n = 1; n <= CountOf(calls, syscall); ++n) {
        SCOPED_TRACE(syscall + " " + std::to_string(n));
        r.Restore();
        r.Pack("strace -f -qq -o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
               ":signal=SIGKILL:when=" + std::to_string(n));
        const Files stopped = r.Snapshot();
        const bool journaled = !FileIn(stopped, journal).empty();
        // Stopped before its journal, the pack changed nothing of the base; after the journal's
        // removal, it was whole.
        const bool whole =
            !journaled && FileIn(stopped, messages) == FileIn(packed_base, messages);
        RunResult run = (r.*follow.run)();
        EXPECT_EQ(run.exit_code, 0) << run.output;
        const Files& want = journaled || whole ? after_pack : without_pack;
        const Files got = r.Snapshot();
        EXPECT_TRUE(got == want) << Differences(got, want) << "\n" << run.err;
        if (journaled) {
          ++completed;
          EXPECT_NE(run.err.find("a stopped /PACK was completed first"), std::string::npos)
              << run.err;
        }
        dropped += !journaled && !whole;
      }
    }
    EXPECT_GE(completed, std::max(CountOf(calls, "rename"), 1));
    // A pack that keeps messages flushes its new files before its journal: stopped there, it is
    // dropped. One that keeps none has no new files.
    if (CountOf(calls, "rename") > 0) {
      EXPECT_GT(dropped, 0);
    }
  }
}

TEST(PackRecoveryE2e, ARunAfterAStoppedPackFinishesItAsTheNextPackWould) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r;
  ASSERT_GE(CountOf(r.PackCalls("rename"), "rename"), 4)
      << "MESSAGES.DAT and three index files at least";
  StopEachStepThenRun(r);
}

// A pack that removes every message deletes the base's files once its journal says so.
TEST(PackRecoveryE2e, AStoppedPackThatEmptiesTheBaseIsFinishedAsWell) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r(true);
  r.Pack();
  for (const auto& [name, bytes] : r.Snapshot()) {
    EXPECT_FALSE(name.ends_with("MESSAGES.DAT") || name.ends_with(".NDX")) << name;
  }
  StopEachStepThenRun(r);
}

// A stopped pack whose remaining steps cannot be done keeps its journal, and the import then
// leaves the base alone and says why; once the steps can be done, the next run completes it.
TEST(PackRecoveryE2e, AnImportWaitsWhileAStoppedPackCannotBeCompleted) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r;
  r.Pack();
  r.Import();
  const Files after_pack = r.Snapshot();
  r.Restore();
  // Stopped at its second rename: MESSAGES.DAT is the new one, the index files are not yet.
  r.Pack("strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=2");
  const Files stopped = r.Snapshot();
  ASSERT_EQ(stopped.count("BBS/ID/DATABASE/PACK.$$$"), 1u);
  RunResult run = r.Run("/IMPORT '" + r.home().inbox + "*.QWK'",
                        "strace -f -qq -o /dev/null -e trace=rename -e inject=rename:error=EIO");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.err.find("a stopped /PACK could not be completed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("PACK.$$$ stays for the next run"), std::string::npos) << run.err;
  const Files got = r.Snapshot();
  EXPECT_TRUE(got == stopped) << Differences(got, stopped);
  r.Import();
  EXPECT_TRUE(r.Snapshot() == after_pack) << Differences(r.Snapshot(), after_pack);
}

// A pack stopped after its journal, before the new message file took the name: when the reader
// marked a message read in the old one since, the packed copy (without the mark) never replaces
// it; the pack is dropped and the base stays as the reader left it.
TEST(PackRecoveryE2e, AMessageFileChangedSinceItWasPackedIsNeverReplacedByThePackedCopy) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r;
  const std::string messages = r.home().base + "MESSAGES.DAT";
  auto mark_read = [&] {
    std::string bytes = ReadFileBytes(messages);
    ASSERT_GT(bytes.size(), 3u * 128);
    bytes[2 * 128] = '-';
    WriteFileBytes(messages, bytes);
  };
  r.Restore();
  mark_read();
  r.Import();
  const Files want = r.Snapshot();
  r.Restore();
  r.Pack("strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=1");
  ASSERT_TRUE(fs::exists(r.home().base + "PACK.$$$"));
  ASSERT_TRUE(fs::exists(r.home().base + "MESSAGES.$$$"));
  mark_read();
  const RunResult run = r.Import();
  EXPECT_NE(run.err.find("a stopped /PACK whose new base was not ready was dropped first"),
            std::string::npos)
      << run.err;
  const Files got = r.Snapshot();
  EXPECT_TRUE(got == want) << Differences(got, want) << "\n" << run.err;
}

// Every new file of the pack and the base directory are flushed before the journal is written,
// and the journal with its directory entry before the first rename; the directory again before
// the journal is removed.
TEST(PackRecoveryE2e, NewFilesReachTheDiskBeforeTheJournalThatReliesOnThem) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r;
  std::vector<std::string> calls =
      r.PackCalls("openat,write,fsync,rename,unlink,close -y -e signal=none");
  // Which file each flush, write and rename is for, in order.
  auto first = [&calls](const std::string& prefix, const std::string& holding) {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0 && calls[i].find(holding) != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  auto last = [&calls](const std::string& prefix, const std::string& holding) {
    for (size_t i = calls.size(); i-- > 0;) {
      if (calls[i].rfind(prefix, 0) == 0 && calls[i].find(holding) != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int journal_write = first("write(", "PACK.$$$>");
  const int first_rename = first("rename(", "");
  const int journal_unlink = first("unlink(", "PACK.$$$");
  ASSERT_GE(journal_write, 0);
  ASSERT_GT(first_rename, journal_write);
  ASSERT_GT(journal_unlink, first_rename);
  for (const char* staged : {"MESSAGES.$$$>", "000.ND$>", "001.ND$>", "PERSONAL.ND$>",
                             "LASTREAD.DA$>"}) {
    SCOPED_TRACE(staged);
    const int flushed = first("fsync(", staged);
    EXPECT_GE(flushed, 0);
    EXPECT_LT(flushed, journal_write);
    EXPECT_GT(flushed, last("write(", staged));
  }
  // The base directory: after the staged files, before the journal; after the journal, before
  // the first rename; after the last rename and delete, before the journal goes.
  const std::string dir = "DATABASE>";
  int before_journal = -1, after_journal = -1, before_removal = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    if (calls[i].rfind("fsync(", 0) != 0 || calls[i].find(dir) == std::string::npos) continue;
    if (i < journal_write && i > last("fsync(", "LASTREAD.DA$>")) before_journal = i;
    if (i > first("fsync(", "PACK.$$$>") && i < first_rename) after_journal = i;
    if (i > last("rename(", "") && i > last("unlink(", "BOOKMARK") && i < journal_unlink) {
      before_removal = i;
    }
  }
  EXPECT_GE(before_journal, 0);
  EXPECT_GE(after_journal, 0);
  EXPECT_GE(before_removal, 0);
}


// A file system that cannot flush a directory says so with EINVAL: the pack goes on as if the
// flush were done. Any other failure of the directory's flush keeps the old base.
TEST(PackRecoveryE2e, ADirectoryFlushRefusedAsUnsupportedCountsAsDone) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedPackHome r;
  r.Restore();
  r.Pack();
  const Files packed = r.Snapshot();
  const std::string base_dir = r.home().base.substr(0, r.home().base.size() - 1);
  for (const char* error : {"EINVAL", "EIO"}) {
    SCOPED_TRACE(error);
    r.Restore();
    const Files before = r.Snapshot();
    RunResult run = r.Pack("strace -f -qq -o /dev/null -P '" + base_dir +
                           "' -e trace=fsync -e inject=fsync:error=" + error);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const Files got = r.Snapshot();
    const Files& want = std::string(error) == "EINVAL" ? packed : before;
    // The run log holds message 42 when the base was left as it was.
    Files without_log = got;
    without_log.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(without_log == want) << Differences(without_log, want) << run.err;
  }
}

}  // namespace
}  // namespace brax::test
