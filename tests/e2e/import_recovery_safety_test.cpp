// The recovery of a stopped import touches only what the stopped run wrote, on the real binary:
// the reader's edits made since, the user's own files, files gone or replaced since, a packet
// that only shares the name of the one journaled, and a journal that cannot be trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/recovery_home.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// Overwrites bytes of a file in place.
void Patch(const std::string& path, size_t at, const std::string& bytes) {
  std::string all = ReadFileBytes(path);
  ASSERT_LE(at + bytes.size(), all.size());
  all.replace(at, bytes.size(), bytes);
  WriteFileBytes(path, all);
}

void Patch(Files& files, const std::string& name, size_t at, const std::string& bytes) {
  ASSERT_LE(at + bytes.size(), files[name].size()) << name;
  files[name].replace(at, bytes.size(), bytes);
}

// The home's second packet stopped half way through its writes; the stopped state is made anew
// for each case, so every file keeps the identity the journal noted.
struct StoppedHome {
  StoppedHome() : r(false), h(r.home()) {
    want = r.Uninterrupted();
    writes = r.CountCalls("write");
  }
  void Stop(int write) {
    r.Restore();
    r.Import(KilledAt("write", write));
    ASSERT_TRUE(fs::exists(journal()));
  }
  void Stop() { Stop(writes / 2); }
  std::string journal() const { return h.settings + "IMPORT.$$$"; }
  // Runs the next import with no packet in the inbox: only the recovery acts.
  RunResult RecoverOnly() {
    fs::rename(h.inbox + "SECOND.QWK", h.dir.At("SECOND.QWK"));
    return r.Import();
  }

  RecoveryHome r;
  ImportHome& h;
  Files want;
  int writes = 0;
};

std::string Relative(const ImportHome& h, const std::string& path) {
  return fs::relative(path, h.home).string();
}

TEST(ImportRecoverySafetyE2e, ASurvivingJournalDisposesOfNoOtherPacketOfTheSameName) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  // Stopped at the journal's removal, the last unlink of a plain run and one more with /KILL:
  // the import is complete and its packet deleted.
  const int unlinks = s.r.CountCalls("unlink");
  s.r.Restore();
  s.r.Import(KilledAt("unlink", unlinks + 1), "/KILL");
  ASSERT_TRUE(fs::exists(s.journal()));
  ASSERT_FALSE(fs::exists(s.h.inbox + "SECOND.QWK"));
  // A new packet comes under the same name; the next run imports it before it deletes it.
  s.h.ZipPacket("SECOND.QWK", ThirdPacketFiles());
  const RunResult run = s.r.Import("", "/KILL");
  EXPECT_NE(run.err.find("the import journal " + s.journal() + ": " + s.h.inbox +
                         "SECOND.QWK is not the packet the stopped import took; it is left as "
                         "it is"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("SECOND.QWK: from Test Board"), std::string::npos) << run.out;
  // The third packet's three messages of 2, 5 and 3 blocks follow the second packet's.
  EXPECT_EQ(ReadFileBytes(s.h.base + "MESSAGES.DAT").size(),
            s.want.at("bbs/TESTBBS/MESSAGES.DAT").size() + 10 * 128);
  EXPECT_FALSE(fs::exists(s.journal()));
}

TEST(ImportRecoverySafetyE2e, APacketReplacedDuringItsImportIsNotDisposedOf) {
  RecoveryHome r(false);
  ImportHome& h = r.home();
  r.Restore();
  // The archiver unpacks the packet, then puts a copy (another file) in its place.
  WriteFileBytes(h.home + "unpack.sh",
                 "#!/bin/sh\nunzip -o -qq \"$1\" -d \"$2\"\ncp -p \"$1\" \"$1.new\"\n"
                 "mv \"$1.new\" \"$1\"\n");
  fs::permissions(h.home + "unpack.sh", fs::perms::owner_exec, fs::perm_options::add);
  h.SetArchiver("./unpack.sh %1 %2 /NOCLS");
  const std::string before = ReadFileBytes(h.inbox + "SECOND.QWK");
  const RunResult run = r.Import("", "/KILL");
  EXPECT_NE(run.err.find(h.inbox + "SECOND.QWK changed while it was imported; it is left as it is"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(ReadFileBytes(h.inbox + "SECOND.QWK") == before);
  EXPECT_FALSE(fs::exists(h.settings + "IMPORT.$$$"));
}

// Every flush of one of the directories fails as told; strace's path filter picks them, and its
// record goes to `trace`.
std::string OnDirectories(const ImportHome& h, const std::string& inject,
                          const std::string& trace) {
  std::string paths;
  for (const std::string& dir : {h.inbox, h.settings, h.base, h.work, h.attach}) {
    std::string d = dir;
    if (d.size() > 1 && d.back() == '/') d.pop_back();
    paths += " -P '" + d + "'";
  }
  return "strace -qq -o '" + trace + "'" + paths + " -e trace=fsync -e inject=fsync:" + inject;
}

TEST(ImportRecoverySafetyE2e, ADirectoryFlushRefusedAsUnsupportedCountsAsDone) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r;
  const Files want = r.Uninterrupted();
  r.Restore();
  const std::string trace = r.home().dir.At("trace.txt");
  const RunResult run = r.Import(OnDirectories(r.home(), "error=EINVAL", trace));
  const std::string calls = ReadFileBytes(trace);
  fs::remove(trace);
  EXPECT_NE(calls.find("EINVAL (Invalid argument) (INJECTED)"), std::string::npos) << calls;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.err, "") << run.err;
  const Files got = r.Snapshot();
  EXPECT_TRUE(got == want) << Differences(got, want);
}

TEST(ImportRecoverySafetyE2e, AnInboxThatCannotBeFlushedKeepsTheJournalAndSaysSo) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r;
  ImportHome& h = r.home();
  const Files want = r.Uninterrupted();
  r.Restore();
  std::string inbox = h.inbox;
  inbox.pop_back();
  const RunResult run = r.Import("strace -qq -o /dev/null -P '" + inbox +
                                 "' -e trace=fsync -e inject=fsync:error=EIO");
  const std::string said = "the import of " + h.inbox + "SECOND.QWK left its journal " +
                           h.settings + "IMPORT.$$$: the directory " + h.inbox +
                           " could not be flushed";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_NE(ReadFileBytes(h.home + "BRAXMOOR.LOG").find(said), std::string::npos);
  EXPECT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
  // The packets after it wait; the next run finishes the first and takes them.
  EXPECT_TRUE(fs::exists(h.inbox + "THIRD.QWK"));
  r.Import();
  Files got = r.Snapshot();
  got.erase("BRAXMOOR.LOG");
  EXPECT_TRUE(got == want) << Differences(got, want);
}

TEST(ImportRecoverySafetyE2e, TheReadersEditsMadeAfterAStopSurviveTheRecovery) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  s.r.Restore();
  const size_t old_length = fs::file_size(s.h.base + "MESSAGES.DAT");
  const std::string messages = Relative(s.h, s.h.base + "MESSAGES.DAT");
  const std::string database = Relative(s.h, s.h.settings + "DATABASE.DAT");
  for (int n : {s.writes / 4, s.writes / 2, 3 * s.writes / 4}) {
    SCOPED_TRACE(n);
    s.Stop(n);
    // The reader keeps 30 days in conference 0 and marks the last message before the stop read,
    // in the last block of the message file.
    Patch(s.h.settings + "DATABASE.DAT", 14, std::string("\x1E\x00", 2));
    Patch(s.h.base + "MESSAGES.DAT", old_length - 128, "*");
    s.r.Import();
    Files want = s.want;
    Patch(want, database, 14, std::string("\x1E\x00", 2));
    Patch(want, messages, old_length - 128, "*");
    const Files got = s.r.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

TEST(ImportRecoverySafetyE2e, ANewBoardsSettingsFileIsMadeOnlyByTheCommit) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  ImportHome h;
  h.ZipPacket("FIRST.QWK", FirstPacketFiles());
  RunShell(h.dir.path(), "cp -a home kept");
  RunShell(h.home, "BRAXMOOR_KEYS= " + BraxmoorBinary() + " /IMPORT '" + h.inbox + "*.QWK'");
  const std::string want = ReadFileBytes(h.settings + "DATABASE.DAT");
  ASSERT_FALSE(want.empty());
  // Stopped among the writes of the base, after the settings file's copy was written.
  RunShell(h.dir.path(), "rm -rf home && cp -a kept home");
  const std::string import = BraxmoorBinary() + " /IMPORT '" + h.inbox + "*.QWK'";
  const std::string trace = h.dir.At("trace.txt");
  RunShell(h.home, "strace -qq -y -o " + trace + " -e trace=write " + import);
  // The write after the last one to the staged settings file.
  const std::string calls = ReadFileBytes(trace);
  int writes = 0, after_copy = 0;
  for (size_t at = 0; (at = calls.find("write(", at)) != std::string::npos; ++at) {
    ++writes;
    if (calls.substr(at, calls.find('\n', at) - at).find("IMP00000.$$$") != std::string::npos) {
      after_copy = writes + 1;
    }
  }
  ASSERT_GT(after_copy, 1) << calls;
  RunShell(h.dir.path(), "rm -rf home && cp -a kept home");
  RunShell(h.home, KilledAt("write", after_copy) + " " + import);
  ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
  EXPECT_FALSE(fs::exists(h.settings + "DATABASE.DAT"));
  // The reader makes its own settings file before the next run: the recovery leaves it.
  WriteFileBytes(h.settings + "DATABASE.DAT", want);
  Patch(h.settings + "DATABASE.DAT", 14, std::string("\x1E\x00", 2));
  RunShell(h.home, "BRAXMOOR_KEYS= " + BraxmoorBinary() + " /IMPORT '" + h.inbox + "*.QWK'");
  const std::string got = ReadFileBytes(h.settings + "DATABASE.DAT");
  ASSERT_GE(got.size(), 16u);
  EXPECT_EQ(got.substr(14, 2), std::string("\x1E\x00", 2));
}

TEST(ImportRecoverySafetyE2e, OnlyWhatTheUnpackMadeLeavesTheWorkDirectory) {
  // A packet whose archive holds a subdirectory: all of it goes once the packet is in.
  {
    RecoveryHome r(false);
    ImportHome& h = r.home();
    r.Restore();
    RunShell(h.dir.path(), "mkdir -p extra/SUB && echo note > extra/SUB/NOTE.TXT && cd extra && "
                           "zip -q -X '" + h.inbox + "SECOND.QWK' SUB/NOTE.TXT");
    r.Import();
    EXPECT_TRUE(fs::exists(h.inbox + "SECOND.!WK"));
    EXPECT_TRUE(fs::is_empty(h.work));
  }
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  // The user's own files put there after a stop stay, and message 38 says the directory is not
  // empty; the packet waits, the base as before it.
  StoppedHome s;
  s.r.Restore();
  const Files before = s.r.Snapshot();
  s.Stop();
  WriteFileBytes(s.h.work + "MINE.TXT", "mine");
  fs::create_directories(s.h.work + "MYDIR");
  WriteFileBytes(s.h.work + "MYDIR/NOTE.TXT", "note");
  const RunResult run = s.r.Import();
  EXPECT_NE(run.err.find("The work directory " + s.h.work + " is not empty"), std::string::npos)
      << run.err;
  Files got = s.r.Snapshot();
  EXPECT_EQ(got["work/MINE.TXT"], "mine");
  EXPECT_EQ(got["work/MYDIR/NOTE.TXT"], "note");
  got.erase("work/MINE.TXT");
  got.erase("work/MYDIR/NOTE.TXT");
  got.erase("BRAXMOOR.LOG");
  EXPECT_TRUE(got == before) << Differences(got, before);
}

// Stopped while the archiver was still unpacking: the journal does not list the unpack's files
// yet, so only entries the packet's archive holds are taken for its; the user's file stays, and
// when the packet cannot be listed (changed since), nothing of the work directory goes.
TEST(ImportRecoverySafetyE2e, AStopDuringTheUnpackRemovesOnlyWhatThePacketHolds) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r(false);
  ImportHome& h = r.home();
  r.Restore();
  // The archiver unpacks, then says it is done; the run is stopped while it waits for it.
  WriteFileBytes(h.home + "unpack.sh", "#!/bin/sh\nunzip -o -qq \"$1\" -d \"$2\"\ntouch '" +
                                           h.dir.At("unpacked") + "'\n");
  fs::permissions(h.home + "unpack.sh", fs::perms::owner_exec, fs::perm_options::add);
  h.SetArchiver("./unpack.sh %1 %2 /NOCLS");
  r.Keep();
  const Files before = r.Snapshot();
  struct Case {
    std::string name;
    bool packet_changed;  // touched since the stop: it cannot tell what the unpack made
  };
  for (const Case& c : {Case{"the packet as it was", false}, Case{"the packet changed", true}}) {
    SCOPED_TRACE(c.name);
    r.Restore();
    fs::remove(h.dir.At("unpacked"));
    r.Import("strace -qq -o /dev/null -e trace=wait4 -e inject=wait4:signal=SIGKILL:when=1");
    for (int i = 0; i < 200 && !fs::exists(h.dir.At("unpacked")); ++i) {
      RunShell(h.home, "sleep 0.05");
    }
    ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    ASSERT_TRUE(fs::exists(h.work + "CONTROL.DAT"));
    WriteFileBytes(h.work + "MINE.TXT", "mine");
    Files want = before;
    want["work/MINE.TXT"] = "mine";
    if (c.packet_changed) {
      const std::string packet = ReadFileBytes(h.inbox + "SECOND.QWK");
      fs::remove(h.inbox + "SECOND.QWK");
      WriteFileBytes(h.inbox + "SECOND.QWK", packet);
      for (const auto& [name, bytes] : r.Snapshot()) {
        if (name.rfind("work/", 0) == 0) want[name] = bytes;
      }
    }
    const RunResult run = r.Import();
    const std::string journal = "the import journal " + h.settings + "IMPORT.$$$: ";
    EXPECT_NE(run.err.find(c.packet_changed
                               ? journal + "the unpack into " + h.work +
                                     " was stopped and its packet cannot be listed"
                               : journal + h.work + "MINE.TXT is not in the packet whose unpack "
                                                    "was stopped; it is left as it is"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("The work directory " + h.work + " is not empty"), std::string::npos)
        << run.err;
    Files got = r.Snapshot();
    got.erase("BRAXMOOR.LOG");
    want.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

TEST(ImportRecoverySafetyE2e, AFileGoneOrReplacedSinceTheStopIsNeverMadeAgain) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  s.r.Restore();
  const Files before = s.r.Snapshot();
  s.Stop();
  fs::remove(s.h.base + "MESSAGES.DAT");
  fs::remove(s.h.base + "000.NDX");
  WriteFileBytes(s.h.base + "000.NDX", "mine");
  // Removed and made again at once, longer than before: the new file often gets the old number.
  const std::string personal = s.h.base + "PERSONAL.NDX";
  const std::string mine = std::string(fs::file_size(personal) + 4096, 'm');
  fs::remove(personal);
  WriteFileBytes(personal, mine);
  const RunResult run = s.RecoverOnly();
  const std::string journal = "the import journal " + s.journal() + ": ";
  EXPECT_NE(run.err.find(journal + s.h.base + "MESSAGES.DAT is gone since the stop"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(journal + s.h.base + "000.NDX was replaced since the stop"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(journal + personal + " was replaced since the stop"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("not stored"), std::string::npos) << run.err;
  Files got = s.r.Snapshot();
  Files want = before;
  want.erase("bbs/TESTBBS/MESSAGES.DAT");
  want["bbs/TESTBBS/000.NDX"] = "mine";
  want["bbs/TESTBBS/PERSONAL.NDX"] = mine;
  want.erase("inbox/SECOND.QWK");
  EXPECT_TRUE(got == want) << Differences(got, want);

  // The whole base directory removed since the stop: the journal is named, never a packet.
  s.Stop();
  fs::remove_all(s.h.base);
  const RunResult gone = s.RecoverOnly();
  EXPECT_NE(gone.err.find(journal + s.h.base + "MESSAGES.DAT is gone since the stop"),
            std::string::npos)
      << gone.err;
  EXPECT_EQ(gone.err.find("not stored"), std::string::npos) << gone.err;
  EXPECT_EQ(gone.err.find("could not write"), std::string::npos) << gone.err;
  EXPECT_FALSE(fs::exists(s.h.base));
  EXPECT_FALSE(fs::exists(s.journal()));
}

// The 1-based numbers, among all write calls of a plain run, of the first write after the file
// was opened with O_CREAT and of the first write to the file itself.
std::pair<int, int> WritesAround(RecoveryHome& r, const std::string& path) {
  r.Restore();
  const std::string trace = r.home().dir.At("trace.txt");
  r.Import("strace -qq -y -o " + trace + " -e trace=openat,write");
  const std::string calls = ReadFileBytes(trace);
  fs::remove(trace);
  int writes = 0, after_open = 0, to_file = 0;
  bool opened = false;
  for (size_t at = 0; at < calls.size();) {
    const size_t end = std::min(calls.find('\n', at), calls.size());
    const std::string line = calls.substr(at, end - at);
    at = end + 1;
    if (line.rfind("openat(", 0) == 0 && line.find("\"" + path + "\"") != std::string::npos &&
        line.find("O_CREAT") != std::string::npos) {
      opened = true;
    }
    if (line.rfind("write(", 0) != 0) continue;
    ++writes;
    if (opened && after_open == 0) after_open = writes;
    if (to_file == 0 && line.find("<" + path + ">") != std::string::npos) to_file = writes;
  }
  return {after_open, to_file};
}

TEST(ImportRecoverySafetyE2e, AFileTheStoppedImportMadeIsDeletedOnlyWhileItIsThatFile) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  s.r.Restore();
  const Files before = s.r.Snapshot();
  // Conference 7 is new to the base: the second packet makes its index file.
  const std::string made = s.h.base + "007.NDX";
  ASSERT_FALSE(fs::exists(made));
  const auto [after_open, first_write] = WritesAround(s.r, made);
  ASSERT_GT(after_open, 0);
  ASSERT_GT(first_write, after_open);
  struct Case {
    std::string name;
    int stop_at;          // the write the run is stopped at
    std::string mine;     // what the user puts under the name after the stop ("" for nothing)
    bool replace;         // a new file rather than the run's own one written to
    bool kept;            // the file stays for the user
  };
  const std::vector<Case> cases = {
      {"made, stopped before it was noted", after_open, "", false, false},
      {"made and noted, records written", first_write + 1, "", false, false},
      {"the user's own file in its place", first_write + 1, "mine", true, true},
      {"the user's own file before the note", after_open, "mine", true, true},
      {"written to by the user before the note", after_open, "mine", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.r.Restore();
    s.r.Import(KilledAt("write", c.stop_at));
    ASSERT_TRUE(fs::exists(s.journal()));
    ASSERT_TRUE(fs::exists(made));
    if (c.replace) fs::remove(made);
    if (!c.mine.empty()) {
      std::ofstream out(made, std::ios::binary | std::ios::app);
      out << c.mine;
    }
    const RunResult run = s.RecoverOnly();
    Files want = before;
    want.erase("inbox/SECOND.QWK");
    want.erase("BRAXMOOR.LOG");
    if (c.kept) {
      want["bbs/TESTBBS/007.NDX"] = c.mine;
      EXPECT_NE(run.err.find("the import journal " + s.journal() + ": " + made +
                             " was made since the stop, not by the stopped import; it is left "
                             "as it is"),
                std::string::npos)
          << run.err;
    }
    Files got = s.r.Snapshot();
    got.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(got == want) << Differences(got, want);
    EXPECT_FALSE(fs::exists(s.journal()));
  }
}

// A packet without index files has them built in the work directory after the unpack was
// listed; stopped while they are made (one made but not yet noted, or the first written and the
// next noted), the next run still removes them and then takes the packet as a run never stopped
// does.
TEST(ImportRecoverySafetyE2e, IndexFilesBuiltForAPacketGoWithItsUnpackedFiles) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  KeptHome k;
  ImportHome& h = k.h;
  h.ZipPacket("FIRST.QWK", FirstPacketFiles());
  k.Import();
  PacketFiles files = SecondPacketFiles();
  for (auto it = files.begin(); it != files.end();) {
    it = it->first.ends_with(".NDX") ? files.erase(it) : std::next(it);
  }
  h.ZipPacket("SECOND.QWK", files);
  k.Keep();
  k.Import();
  const Files want = k.Snapshot();
  const std::vector<std::string> calls = k.Calls("openat,write");
  // The first write after the first index file was made in the work directory (its note), and
  // two writes after the first one to such a file (the next index file made and noted).
  size_t unnoted = 0, next_noted = 0;
  bool made = false;
  for (size_t i = 0; i < calls.size() && next_noted == 0; ++i) {
    const std::string& line = calls[i];
    auto names_index = [&](const char* open, const char* close) {
      return line.find(open + h.work) != std::string::npos &&
             line.find(std::string(".NDX") + close) != std::string::npos;
    };
    if (line.rfind("openat(", 0) == 0 && names_index("\"", "\"") &&
        line.find("O_CREAT") != std::string::npos) {
      made = true;
    }
    if (line.rfind("write(", 0) != 0) continue;
    if (made && unnoted == 0) unnoted = i;
    if (names_index("<", ">")) {
      for (int more = 0; more < 2 && i + 1 < calls.size(); ++i) {
        if (calls[i + 1].rfind("write(", 0) == 0) ++more;
      }
      next_noted = i;
    }
  }
  ASSERT_GT(unnoted, 0u);
  ASSERT_GT(next_noted, unnoted);
  for (const size_t stop_at : {unnoted, next_noted}) {
    SCOPED_TRACE(stop_at == unnoted ? "made, stopped before its note" : "the next one noted");
    k.Restore();
    k.Import(KilledAtLine(calls, stop_at));
    ASSERT_TRUE(fs::exists(h.settings + "IMPORT.$$$"));
    ASSERT_FALSE(fs::is_empty(h.work));
    const RunResult run = k.Import();
    EXPECT_EQ(run.err.find("is not empty"), std::string::npos) << run.err;
    const Files got = k.Snapshot();
    EXPECT_TRUE(got == want) << Differences(got, want);
  }
}

TEST(ImportRecoverySafetyE2e, AJournalThatCannotBeTrustedChangesNothingUntilTheUserDecides) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  const std::string journal = s.journal();
  struct Case {
    std::string name;
    std::string prefix;  // how the next run meets the journal
    std::string said;
  };
  const std::vector<Case> cases = {
      {"unreadable",
       "strace -qq -o /dev/null -P '" + journal + "' -e trace=read -e inject=read:error=EIO",
       "cannot be read"},
      {"a byte flipped", "", "is damaged (record at byte "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Stop();
    if (c.prefix.empty()) {
      std::string bytes = ReadFileBytes(journal);
      bytes[bytes.size() / 2] ^= 0x01;
      WriteFileBytes(journal, bytes);
    }
    const Files stopped = s.r.Snapshot();
    const RunResult run = s.r.Import(c.prefix);
    const std::string said = "the import journal " + journal + " " + c.said;
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("braxstate journal show " + journal), std::string::npos) << run.err;
    Files got = s.r.Snapshot();
    // One line in the run log, as on the closing screen.
    const std::string log = got["BRAXMOOR.LOG"];
    const size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
    got.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(got == stopped) << Differences(got, stopped);
  }
  // The way out: the damaged journal shown, then dropped by the user.
  const RunResult shown = RunShell(s.h.home, BraxstateBinary() + " journal show '" + journal + "'");
  EXPECT_EQ(shown.exit_code, 1);
  EXPECT_NE(shown.out.find("packet " + s.h.inbox + "SECOND.QWK"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("DAMAGED"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("the next run undoes it"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("the next run leaves it and the files it names alone"),
            std::string::npos)
      << shown.out;
  const RunResult dropped =
      RunShell(s.h.home, BraxstateBinary() + " journal drop '" + journal + "'");
  EXPECT_EQ(dropped.exit_code, 0) << dropped.output;
  EXPECT_FALSE(fs::exists(journal));
}

// A whole journal is what lets the next run put the base right: drop keeps it unless forced.
TEST(ImportRecoverySafetyE2e, AWholeJournalIsKeptByDropUnlessForced) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  const std::string journal = s.journal();
  s.Stop();
  const Files stopped = s.r.Snapshot();
  const RunResult kept = RunShell(s.h.home, BraxstateBinary() + " journal drop '" + journal + "'");
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err, "braxstate: " + journal +
                          " is whole, not damaged: the next braxmoor run (/IMPORT, /PACK or "
                          "/SETUP) undoes or finishes its import by itself, so it is kept; drop it "
                          "only when that run says it cannot (braxstate journal drop --force "
                          "JOURNAL)\n");
  Files got = s.r.Snapshot();
  EXPECT_TRUE(got == stopped) << Differences(got, stopped);
  // The next run then does what it would have done.
  s.r.Import();
  got = s.r.Snapshot();
  EXPECT_TRUE(got == s.want) << Differences(got, s.want);

  s.Stop();
  const RunResult forced =
      RunShell(s.h.home, BraxstateBinary() + " journal drop --force '" + journal + "'");
  EXPECT_EQ(forced.exit_code, 0) << forced.output;
  EXPECT_FALSE(fs::exists(journal));
}

TEST(ImportRecoverySafetyE2e, TheRecoveryFlushesTheEmptiedWorkDirectoryBeforeItDropsTheJournal) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  StoppedHome s;
  s.Stop();
  ASSERT_FALSE(fs::is_empty(s.h.work));
  const std::string trace = s.h.dir.At("trace.txt");
  s.r.Import("strace -qq -y -o " + trace + " -e trace=fsync,unlink,unlinkat");
  const std::string calls = ReadFileBytes(trace);
  std::string work = s.h.work;
  work.pop_back();
  const size_t flushed = calls.find("fsync(");
  const size_t work_flushed = calls.find("<" + work + ">)");
  const size_t dropped = calls.find("IMPORT.$$$");
  ASSERT_NE(flushed, std::string::npos) << calls;
  ASSERT_NE(work_flushed, std::string::npos) << calls;
  ASSERT_NE(dropped, std::string::npos) << calls;
  EXPECT_LT(work_flushed, dropped) << calls;
  EXPECT_TRUE(fs::is_empty(s.h.work) || !fs::exists(s.h.inbox + "SECOND.QWK"));
}

}  // namespace
// A file the packet brought that is there but cannot be read fails the packet: passing it over
// would lose what it holds (an index's messages, the attachments) while the packet counted as
// stored and, with /KILL, was deleted. The base stays as it was and the packet is kept.
TEST(ImportRecoverySafetyE2e, APacketFileThatCannotBeReadFailsThePacket) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  RecoveryHome r(false);
  ImportHome& h = r.home();
  const Files before = r.Snapshot();
  r.Keep();
  for (const auto& [name, syscall] : std::vector<std::pair<std::string, std::string>>{
           {"001.NDX", "openat"},
           {"MESSAGES.DAT", "openat"},
           {"MESSAGES.DAT", "pread64"},
           {"CONTROL.DAT", "openat"},
           {"NEWFILES.DAT", "openat"},
           {"ATTACHED.LST", "openat"}}) {
    SCOPED_TRACE(name + " " + syscall);
    r.Restore();
    const RunResult run = r.Import("strace -qq -o /dev/null -P '" + h.work + name +
                                       "' -e trace=" + syscall + " -e inject=" + syscall +
                                       ":error=EIO",
                                   "/KILL");
    EXPECT_NE(run.out.find("SECOND.QWK: not stored (could not read " + name + "); kept"),
              std::string::npos)
        << run.output;
    Files got = r.Snapshot();
    got.erase("BRAXMOOR.LOG");
    EXPECT_TRUE(got == before) << Differences(got, before);
  }
}

}  // namespace brax::test
