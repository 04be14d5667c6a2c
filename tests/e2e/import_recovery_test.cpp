// An import stopped or failing at any point, on the real binary: the next plain run leaves every
// file of the reader as a run never stopped would, and a failed packet leaves the base as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Files of the reader above this size are compared by size and their ends (a sparse base).
constexpr size_t kLargeFile = 16u << 20;

PacketFiles FirstPacketFiles() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {5, "Tech Talk"}};
  std::vector<FixtureMessage> messages = {PacketMessage(0, "101", 3),
                                          PacketMessage(0, "102", 2, "John Doe"),
                                          PacketMessage(1, "103", 4), PacketMessage(5, "104", 2)};
  messages[3].active = 226;  // deleted: a pack removes it
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  files["NEWFILES.DAT"] = "New files\r\nGAME.ZIP  a game\r\n";
  return files;
}

// Touches every kind of reader file: new conference names (the base control file is rewritten
// and the settings file grows), personal mail, an attachment, a new-files list, a service with
// its file and a welcome bulletin newer than the one kept.
PacketFiles SecondPacketFiles() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {7, "New Things"}};
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 24; ++i) {
    int conference = i % 3 == 2 ? 7 : i % 3;
    messages.push_back(PacketMessage(conference, std::to_string(200 + i), 2 + i % 4,
                                     i % 5 == 0 ? "JOHN DOE" : "ALL"));
  }
  messages[4].active = 226;
  PacketFiles files = PacketWithIndexes(messages, nullptr, "Producer block of packet two");
  files["CONTROL.DAT"] = ControlFile(control);
  files["ATTACHED.LST"] = "1,2,REPORT.TXT,SAVED.TXT\r\n";
  files["REPORT.TXT"] = "attached text\r\n";
  files["NEWFILES.DAT"] = "New files\r\nDEMO.ZIP  a demo\r\nTOOL.ZIP  a tool\r\n";
  files["SERVICES.DAT"] = "weather\r\nDaily weather report\r\n";
  files["WEATHER.ZIP"] = "new weather archive";
  files["WELCOME"] = "Welcome to the new board\r\n";
  return files;
}

PacketFiles ThirdPacketFiles() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {5, "Tech Talk"}};
  std::vector<FixtureMessage> messages = {PacketMessage(0, "301", 2),
                                          PacketMessage(5, "302", 5, "JOHN DOE"),
                                          PacketMessage(5, "303", 3)};
  PacketFiles files = PacketWithIndexes(messages, nullptr, "Producer block of packet three");
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// Runs the program under strace, stopping it at the n-th call of the system call.
std::string KilledAt(const std::string& syscall, int n) {
  return "strace -qq -o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
         ":signal=SIGKILL:when=" + std::to_string(n);
}

// A reader home whose base already holds one packet, with packets waiting in the inbox; its
// first state is kept beside it and put back before every try.
class RecoveryHome {
 public:
  explicit RecoveryHome(bool third_packet = true) {
    h_.ZipPacket("FIRST.QWK", FirstPacketFiles());
    RunResult r = h_.Run({"/IMPORT", h_.inbox + "*.QWK"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    fs::remove(h_.screen_log());
    WriteFileBytes(h_.settings + "WELCOME", "Welcome, the old text\r\n");
    WriteFileBytes(h_.settings + "WEATHER.ZIP", "old weather archive");
    for (const char* name : {"WELCOME", "WEATHER.ZIP"}) {
      fs::last_write_time(h_.settings + name,
                          fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    h_.ZipPacket("SECOND.QWK", SecondPacketFiles());
    if (third_packet) h_.ZipPacket("THIRD.QWK", ThirdPacketFiles());
    Keep();
  }

  ImportHome& home() { return h_; }

  // The files after a plain run from the kept state.
  Files Uninterrupted() {
    Restore();
    Import();
    return Snapshot();
  }

  // The current state becomes the one put back.
  void Keep() { RunShell(h_.dir.path(), "rm -rf kept && cp -a home kept"); }
  void Restore() { RunShell(h_.dir.path(), "rm -rf home && cp -a kept home"); }

  // Runs /IMPORT headless with the tests' clock, under `prefix` (strace, ulimit) when given; its
  // standard error tells what it found and did.
  RunResult Import(const std::string& prefix = "", const std::string& switches = "") const {
    // A leak checker cannot work under a tracer: a sanitized program under strace goes without.
    const std::string leaks =
        prefix.rfind("strace", 0) == 0 ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " : "";
    return RunShell(h_.home, leaks + "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" +
                                 std::string(kFixtureClock) + "' " + prefix + " " +
                                 BraxmoorBinary() + " /IMPORT '" + h_.inbox + "*.QWK' " + switches);
  }

  // Every file of the home but the screen log, by name below the home.
  Files Snapshot() const {
    Files files;
    for (const std::string& f : h_.dir.ListFiles()) {
      if (f.rfind("home/", 0) != 0 || f == "home/screen.log") continue;
      std::string path = h_.dir.At(f);
      if (fs::file_size(path) > kLargeFile) {
        std::string bytes = ReadEnds(path);
        files[f.substr(5)] = "size " + std::to_string(fs::file_size(path)) + ": " + bytes;
      } else {
        files[f.substr(5)] = ReadFileBytes(path);
      }
    }
    return files;
  }

  // How often the program itself makes the system call in a plain run.
  int CountCalls(const std::string& syscall) {
    Restore();
    std::string trace = h_.dir.At("trace.txt");
    Import("strace -qq -o " + trace + " -e trace=" + syscall);
    int count = 0;
    for (size_t at = 0; (at = ReadFileBytes(trace).find(syscall + "(", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    fs::remove(trace);
    return count;
  }

 private:
  static std::string ReadEnds(const std::string& path) {
    std::string out;
    RunResult r = RunShell("/", "head -c 4096 '" + path + "'; tail -c 4096 '" + path + "'");
    return r.output;
  }

  ImportHome h_;
};

// Kill points: all of a rare call, else the first few, some in between and the last few.
std::vector<int> Points(int count) {
  std::set<int> points;
  if (count <= 14) {
    for (int n = 1; n <= count; ++n) points.insert(n);
  } else {
    for (int n : {1, 2, 3, count / 5, 2 * count / 5, count / 2, 3 * count / 5, 4 * count / 5,
                  count - 2, count - 1, count}) {
      points.insert(n);
    }
  }
  return {points.begin(), points.end()};
}

TEST(ImportRecoveryE2e, ARunStoppedAtAnyStepIsFinishedByTheNextAsIfNeverStopped) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r;
  const Files want = r.Uninterrupted();
  ASSERT_TRUE(want.count("inbox/SECOND.!WK") && want.count("inbox/THIRD.!WK"));
  ASSERT_EQ(want.count("settings/IMPORT.$$$"), 0u);

  int tries = 0;
  for (const std::string syscall :
       {"write", "openat", "rename", "unlink", "ftruncate", "truncate", "fsync"}) {
    const int count = r.CountCalls(syscall);
    for (int n : Points(count)) {
      SCOPED_TRACE(syscall + " " + std::to_string(n) + " of " + std::to_string(count));
      r.Restore();
      r.Import(KilledAt(syscall, n));
      r.Import();
      const Files got = r.Snapshot();
      EXPECT_TRUE(got == want) << Differences(got, want);
      ++tries;
    }
  }
  EXPECT_GT(tries, 40);
}

TEST(ImportRecoveryE2e, TwoPacketsWithTheSecondStoppedKeepTheFirstImportedAndDisposedOf) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r;
  const Files want = r.Uninterrupted();
  ImportHome& h = r.home();
  // The last rename is the disposal of the second packet; the one before it puts the base control
  // file in place for that packet.
  const int renames = r.CountCalls("rename");
  for (int n : {renames - 1, renames}) {
    SCOPED_TRACE(n);
    r.Restore();
    r.Import(KilledAt("rename", n));
    EXPECT_TRUE(fs::exists(h.inbox + "SECOND.!WK"));
    EXPECT_TRUE(fs::exists(h.inbox + "THIRD.QWK"));
    EXPECT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    // The next run says what it found and did before it goes on.
    const std::string said = r.Import().err;
    EXPECT_NE(said.find("braxmoor: the import of " + h.inbox + "THIRD.QWK stopped " +
                        (n == renames ? "after its messages were stored; it is now finished"
                                      : "part way; what it had changed is undone")),
              std::string::npos)
        << said;
    const Files got = r.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

TEST(ImportRecoveryE2e, ARunStoppedWhileTheArchiverRunsIsFinishedByTheNext) {
  RecoveryHome r(false);
  const Files want = r.Uninterrupted();
  ImportHome& h = r.home();
  // The archiver stops the program when it has unpacked the packet, or only a part of it.
  for (const std::string command :
       {"unzip -qq %1 -d %2;kill -9 $PPID /NOCLS", "unzip -qq %1 C* -d %2;kill -9 $PPID /NOCLS",
        "kill -9 $PPID /NOCLS"}) {
    SCOPED_TRACE(command);
    r.Restore();
    h.SetArchiver(command);
    r.Import();
    EXPECT_TRUE(fs::exists(h.inbox + "SECOND.QWK"));
    h.SetArchiver("unzip -o -qq %1 -d %2 /NOCLS");
    r.Import();
    const Files got = r.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

TEST(ImportRecoveryE2e, AStoppedRecoveryIsTakenUpByTheRunAfter) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r;
  const Files want = r.Uninterrupted();
  // Stopped among the messages of the second packet, then stopped again while undoing that.
  r.Restore();
  r.Import(KilledAt("write", 40));
  r.Keep();
  for (const std::string syscall : {"unlink", "truncate", "write", "fsync"}) {
    for (int n : {1, 2, 3}) {
      SCOPED_TRACE(syscall + " " + std::to_string(n));
      r.Restore();
      r.Import(KilledAt(syscall, n));
      r.Import();
      const Files got = r.Snapshot();
      EXPECT_TRUE(got == want) << Differences(got, want);
    }
  }
}

// After a packet that could not be stored: the reader's files as before the run but for the run
// log, which names the packet and the reason.
void ExpectRolledBack(const Files& got, const Files& before, const std::string& reason) {
  Files without_log = got;
  std::string log = without_log["BRAXMOOR.LOG"];
  without_log.erase("BRAXMOOR.LOG");
  Files before_without_log = before;
  before_without_log.erase("BRAXMOOR.LOG");
  EXPECT_TRUE(without_log == before_without_log) << Differences(without_log, before_without_log);
  EXPECT_NE(log.find("SECOND.QWK"), std::string::npos) << log;
  EXPECT_NE(log.find(reason), std::string::npos) << log;
}

TEST(ImportRecoveryE2e, AFailedCallRollsThePacketBackAndTheNextRunTakesItWhole) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r(false);
  const Files before = r.Snapshot();
  const Files want = r.Uninterrupted();

  struct Case {
    std::string syscall;
    std::string error;
    std::vector<std::string> reasons;  // one of them in the run log line
    bool every = true;                 // fail each call in turn, else a few early and late
  };
  const std::vector<Case> cases = {
      {"write", "ENOSPC", {"disk full"}},
      {"write", "EIO", {"could not write"}, false},
      {"fsync", "EIO", {"could not write"}},
      {"rename", "EACCES", {"could not write", "renamed or deleted"}},
      {"unlink", "EACCES", {"could not delete", "renamed or deleted"}},
  };
  for (const Case& c : cases) {
    const int count = r.CountCalls(c.syscall);
    int rolled_back = 0;
    std::vector<int> points = Points(count);
    if (c.every) {
      points.clear();
      for (int n = 1; n <= count; ++n) points.push_back(n);
    }
    for (int n : points) {
      SCOPED_TRACE(c.syscall + " " + c.error + " " + std::to_string(n) + " of " +
                   std::to_string(count));
      r.Restore();
      r.Import("strace -qq -o /dev/null -e trace=" + c.syscall + " -e inject=" + c.syscall +
               ":error=" + c.error + ":when=" + std::to_string(n));
      Files got = r.Snapshot();
      if (got.count("inbox/SECOND.QWK") && got.count("BRAXMOOR.LOG")) {
        ++rolled_back;
        const std::string log = got["BRAXMOOR.LOG"];
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& why) {
          return log.find(why) != std::string::npos;
        })) << log;
        ExpectRolledBack(got, before, "SECOND.QWK");
      }
      // Otherwise the call was the runtime's own (a sanitizer's, which then stops the program):
      // a stop like any other, for the next run to undo.
      // Whether rolled back or not needed, the next run ends where a run without the fault does.
      r.Import();
      got = r.Snapshot();
      got.erase("BRAXMOOR.LOG");
      EXPECT_TRUE(got == want) << Differences(got, want);
    }
    // Nearly every write belongs to the packet's files or its journal, and so does every flush
    // but the last, of the inbox once the packet is renamed.
    if (c.syscall == "write" && c.every) {
      EXPECT_GE(rolled_back, count * 3 / 4);
    }
    if (c.syscall == "fsync") {
      EXPECT_GE(rolled_back, count - 1);
    }
    EXPECT_GE(rolled_back, 1) << c.syscall;
  }
}

TEST(ImportRecoveryE2e, AFileSizeLimitRollsBackOrStopsAndTheNextRunTakesThePacket) {
  RecoveryHome r(false);
  const Files before = r.Snapshot();
  const Files want = r.Uninterrupted();
  const size_t base_size = before.at("bbs/TESTBBS/MESSAGES.DAT").size();
  const size_t packet_size = SecondPacketFiles().at("MESSAGES.DAT").size();
  // ulimit -f counts blocks of 512 bytes in this shell; the limit falls inside the new messages
  // of the base, past the end of the packet's own message file.
  const size_t blocks = std::max(base_size, packet_size) / 512 + 1;
  ASSERT_LT(blocks * 512, base_size + packet_size - 128);
  const std::string limit = "ulimit -f " + std::to_string(blocks) + ";";
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ stops the program");
    r.Restore();
    r.Import(limit + (ignored ? "trap '' XFSZ;" : "") + " exec");
    Files got = r.Snapshot();
    EXPECT_TRUE(got.count("inbox/SECOND.QWK"));
    if (ignored) ExpectRolledBack(got, before, "MESSAGES.DAT");
    r.Import();
    got = r.Snapshot();
    got.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

// A packet whose unpack failed part way: the reader's files as before, the packet under its own
// name, and the packet and the reason named on standard output, standard error and in the run log.
void ExpectUnpackFailed(const RunResult& run, const Files& got, const Files& before,
                        const std::string& reason) {
  EXPECT_TRUE(got.count("inbox/SECOND.QWK"));
  ExpectRolledBack(got, before, reason);
  EXPECT_NE(run.out.find("SECOND.QWK: not stored (" + reason), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("SECOND.QWK, " + reason), std::string::npos) << run.err;
}

TEST(ImportRecoveryE2e, AnUnpackCutShortByAFileSizeLimitStoresNothingOfThePacket) {
  RecoveryHome r(false);
  const Files before = r.Snapshot();
  const Files want = r.Uninterrupted();
  const size_t packet_messages = SecondPacketFiles().at("MESSAGES.DAT").size();
  // ulimit -f counts blocks of 512 bytes; the limit falls inside the packet's message file.
  const std::string limit = "ulimit -f " + std::to_string(packet_messages / 512 / 2) + ";";
  struct Case {
    std::string name;
    std::string archiver;  // the unzip command, or a DOS archiver the program stands in for
    bool ignored;          // SIGXFSZ ignored: the write fails, else the signal stops the writer
    std::string reason;    // in the run log; empty when the program itself is stopped
  };
  const std::string unzip = "unzip -o -qq %1 -d %2 /NOCLS";
  const std::string own = "PKUNZIP.EXE -o %1 %2 /NOCLS";
  const std::vector<Case> cases = {
      {"unzip, SIGXFSZ ignored", unzip, true, "the archiver failed (exit status "},
      // unzip reports the signal as a failed write of its own.
      {"unzip, SIGXFSZ not ignored", unzip, false, "the archiver failed (exit status "},
      {"built-in, SIGXFSZ ignored", own, true, "cannot unpack MESSAGES.DAT"},
      {"built-in, SIGXFSZ stops the program", own, false, ""},
  };
  for (const Case& c : cases) {
    for (const std::string switches : {"", "/KILL"}) {
      SCOPED_TRACE(c.name + " " + switches);
      r.Restore();
      r.home().SetArchiver(c.archiver);
      const Files configured = r.Snapshot();
      const RunResult run =
          r.Import(limit + (c.ignored ? "trap '' XFSZ;" : "") + " exec", switches);
      Files got = r.Snapshot();
      if (c.reason.empty()) {
        // Stopped: nothing of the reader's changed, and the next run undoes the rest.
        EXPECT_NE(run.exit_code, 0);
        EXPECT_TRUE(got.count("inbox/SECOND.QWK"));
        EXPECT_EQ(got.at("bbs/TESTBBS/MESSAGES.DAT"), configured.at("bbs/TESTBBS/MESSAGES.DAT"));
      } else {
        ExpectUnpackFailed(run, got, configured, c.reason);
      }
      // Without the limit the packet goes in whole, as in a run never limited.
      r.Import("", switches);
      got = r.Snapshot();
      got.erase("BRAXMOOR.LOG");
      Files expected = want;
      if (!switches.empty()) {
        EXPECT_EQ(got.count("inbox/SECOND.QWK") + got.count("inbox/SECOND.!WK"), 0u);
        expected.erase("inbox/SECOND.!WK");
      }
      expected["READER.CFG"] = got["READER.CFG"];
      EXPECT_TRUE(got == expected) << Differences(got, expected);
    }
  }
}

TEST(ImportRecoveryE2e, AnArchiverThatEndsWithAFatalStatusOrASignalStoresNothing) {
  RecoveryHome r(false);
  ImportHome& h = r.home();
  const Files want = r.Uninterrupted();
  // A command interpreter of the user's that passes the command on to the shell.
  const std::string wrapper = h.dir.At("wrapper.sh");
  WriteFileBytes(wrapper, "#!/bin/sh\n[ \"$1\" = -c ] && shift\n/bin/sh -c \"$1\"\n");
  fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
  // The configured command runs a script that unpacks the packet whole and then ends as told. A
  // shell gives a signal that stopped the script as a status above 128, unless it was replaced by
  // the script (exec).
  struct Case {
    std::string run;             // how the command starts the script
    std::string ending;          // the script's last line
    std::string reason;          // empty: the packet is imported
    std::string wrapped_reason;  // through the wrapper, when not the same
  };
  const std::string failed = "the archiver failed (exit status ";
  const std::vector<Case> cases = {
      {"", "exit 0", "", ""},
      {"", "exit 1", "", ""},
      {"", "exit 2", failed + "2)", ""},
      {"", "exit 82", failed + "82)", ""},
      {"", "kill -TERM $$", failed + "143)", ""},
      {"exec ", "kill -TERM $$", "the archiver was stopped by signal 15", failed + "143)"},
      {"exec ", "kill -KILL $$", "the archiver was stopped by signal 9", failed + "137)"},
  };
  r.Restore();
  WriteFileBytes(h.home + "unpack.sh", "");
  fs::permissions(h.home + "unpack.sh", fs::perms::owner_exec, fs::perm_options::add);
  r.Keep();
  for (const Case& c : cases) {
    for (const std::string way : {"shown", "quiet", "wrapper"}) {
      SCOPED_TRACE(c.run + c.ending + ", " + way);
      r.Restore();
      WriteFileBytes(h.home + "unpack.sh",
                     "#!/bin/sh\nunzip -o -qq \"$1\" -d \"$2\"\n" + c.ending + "\n");
      // Named from the home, where the program runs: the command field is short.
      r.home().SetArchiver(c.run + "./unpack.sh %1 %2" + (way == "quiet" ? " /NOCLS" : ""));
      const Files configured = r.Snapshot();
      const RunResult run = r.Import(way == "wrapper" ? "COMSPEC=" + wrapper : "");
      Files got = r.Snapshot();
      if (!c.reason.empty()) {
        const bool wrapped = way == "wrapper" && !c.wrapped_reason.empty();
        ExpectUnpackFailed(run, got, configured, wrapped ? c.wrapped_reason : c.reason);
        EXPECT_FALSE(fs::exists(h.settings + "IMPORT.$$$"));
        continue;
      }
      got.erase("BRAXMOOR.LOG");
      got.erase("unpack.sh");
      Files expected = want;
      expected["READER.CFG"] = got["READER.CFG"];
      EXPECT_TRUE(got == expected) << Differences(got, expected);
    }
  }
}

TEST(ImportRecoveryE2e, AFailedUnpackKeepsOnlyThatPacketBack) {
  RecoveryHome r;
  ImportHome& h = r.home();
  const Files want = r.Uninterrupted();
  r.Restore();
  // The archiver fails on the second packet only, after unpacking all of it.
  WriteFileBytes(
      h.home + "unpack.sh",
      "#!/bin/sh\nunzip -o -qq \"$1\" -d \"$2\"\ncase \"$1\" in *SECOND*) exit 3;; esac\n");
  fs::permissions(h.home + "unpack.sh", fs::perms::owner_exec, fs::perm_options::add);
  r.home().SetArchiver("./unpack.sh %1 %2 /NOCLS");
  const RunResult run = r.Import();
  EXPECT_TRUE(fs::exists(h.inbox + "SECOND.QWK"));
  EXPECT_TRUE(fs::exists(h.inbox + "THIRD.!WK"));
  EXPECT_NE(run.out.find("SECOND.QWK: not stored (the archiver failed (exit status 3)); kept"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("THIRD.QWK: from Test Board"), std::string::npos) << run.out;
  // The next run takes the second packet whole; the base ends as after a run that never failed,
  // the third packet's messages stored before the second's.
  r.home().SetArchiver("unzip -o -qq %1 -d %2 /NOCLS");
  r.Import();
  EXPECT_TRUE(fs::exists(h.inbox + "SECOND.!WK"));
  EXPECT_EQ(ReadFileBytes(h.base + "MESSAGES.DAT").size(),
            want.at("bbs/TESTBBS/MESSAGES.DAT").size());
}

TEST(ImportRecoveryE2e, ABaseTooFullForThePacketsStaysAsItWas) {
  RecoveryHome r;
  ImportHome& h = r.home();
  // A few blocks short of what an index record can address; each packet needs more.
  const uintmax_t highest_block = (uintmax_t{1} << 24) - 1;
  fs::resize_file(h.base + "MESSAGES.DAT", (highest_block - 6) * 128);
  r.Keep();
  const Files before = r.Snapshot();
  h.Run({"/IMPORT", h.inbox + "*.QWK"});
  const Files got = r.Snapshot();
  ExpectRolledBack(got, before, "base full, pack it first");
  // The closing screen names the last such packet in the middle of its window.
  ScreenLog screen = ReadScreenLog(h.screen_log());
  ASSERT_FALSE(screen.frames.empty());
  EXPECT_NE(screen.frames.back().Row(12).find("Packet not stored: THIRD.QWK, base full, pack it"),
            std::string::npos)
      << screen.frames.back().Row(12);
  // One line for each packet not stored.
  const std::string log = got.at("BRAXMOOR.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("THIRD.QWK"), std::string::npos) << log;
  EXPECT_TRUE(got.count("inbox/THIRD.QWK"));
}

TEST(ImportRecoveryE2e, AnImportAndAPackStartedTogetherRunOneAfterTheOther) {
  RecoveryHome r(false);
  ImportHome& h = r.home();
  // The pack finds the base under the home's BBS directory by the board's name.
  fs::create_directories(h.home + "BBS/TESTBBS");
  fs::rename(h.base, h.home + "BBS/TESTBBS/DATABASE");
  h.base = h.home + "BBS/TESTBBS/DATABASE/";
  h.WriteState("");
  r.Keep();
  const std::string pack = "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" + std::string(kFixtureClock) + "' " +
                           BraxmoorBinary() + " /PACK TESTBBS >/dev/null 2>&1";
  r.Import();
  RunShell(h.home, pack);
  const Files import_first = r.Snapshot();
  r.Restore();
  RunShell(h.home, pack);
  r.Import();
  const Files pack_first = r.Snapshot();
  ASSERT_FALSE(import_first == pack_first);

  for (const char* delay : {"0", "0.002", "0.005", "0.01", "0.02", "0.04"}) {
    SCOPED_TRACE(delay);
    r.Restore();
    RunShell(h.home, "(sleep " + std::string(delay) + "; " + pack + ") & BRAXMOOR_KEYS= " +
                         "BRAXMOOR_CLOCK='" + kFixtureClock + "' " + BraxmoorBinary() +
                         " /IMPORT '" + h.inbox + "*.QWK' >/dev/null 2>&1; wait");
    const Files got = r.Snapshot();
    EXPECT_TRUE(got == import_first || got == pack_first)
        << "import first:" << Differences(got, import_first)
        << " pack first:" << Differences(got, pack_first);
  }

  // A pack after an import that was stopped half way packs the base as it was before that import,
  // which the next import then takes whole.
  if (!HaveStrace()) return;
  const int writes = r.CountCalls("write");
  r.Restore();
  r.Import(KilledAt("write", writes / 2));
  ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
  RunShell(h.home, pack);
  r.Import();
  const Files got = r.Snapshot();
  EXPECT_TRUE(got == pack_first) << Differences(got, pack_first);
}

}  // namespace
}  // namespace brax::test
