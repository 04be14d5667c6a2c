// Hostile packets that aim at limits: a name too long for its worked form, messages that would
// need more space than the base's disk has, and conference names made to grow the base's control
// file. Each runs the real binary on packets zipped by the real zip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 128;

PacketFiles BoardPacket(const std::string& number) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, number, 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// Zips `files` under a short name and gives the packet `name` in the inbox (the staging
// directory's name is built from the packet's).
std::string ZipAs(const ImportHome& h, const std::string& name, const PacketFiles& files) {
  const std::string packet = h.ZipPacket("STAGED.ZIP", files);
  fs::rename(packet, h.inbox + name);
  return h.inbox + name;
}

// Bytes outside printable ASCII as \xNN, for a readable failure.
std::string PrintableForTrace(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      out += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
    }
  }
  return out;
}

std::vector<std::string> InboxNames(const ImportHome& h) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(h.inbox)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t StoredMessages(const ImportHome& h) {
  std::vector<int32_t> headers;
  EXPECT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &headers), "");
  return headers.size();
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Files below `root` by relative name.
Files TreeFiles(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

// The words that run braxmoor in the home with `args` from a shell, as ImportHome::Run does:
// its environment and nothing else.
std::string BraxmoorCommand(const ImportHome& h, const std::vector<std::string>& args,
                            bool traced) {
  std::string command = "env -i";
  bool asan = false;
  for (std::string entry : BraxmoorEnvironment({{"BRAXMOOR_CLOCK", kFixtureClock},
                                                {"BRAXMOOR_SCREEN_LOG", h.screen_log()},
                                                {"BRAXMOOR_KEYS", ""}})) {
    // The leak checker cannot work under a tracer.
    if (traced && entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      entry += ":detect_leaks=0";
      asan = true;
    }
    command += " " + Quoted(entry);
  }
  if (traced && !asan) command += " ASAN_OPTIONS=detect_leaks=0";
  command += " " + Quoted(BraxmoorBinary());
  for (const std::string& arg : args) command += " " + Quoted(arg);
  return command;
}

// A run in the home by a user without privileges: one that a directory's permissions stop. As
// root, the home is given to "nobody" and the run is made as that user.
RunResult RunUnprivileged(const ImportHome& h, const std::vector<std::string>& args) {
  if (::geteuid() != 0) return h.Run(args);
  fs::permissions(h.dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  RunShell("/", "chown -R nobody: " + Quoted(h.home));
  RunResult r = RunShell(h.home, "setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                     BraxmoorCommand(h, args, false));
  RunShell("/", "chown -R root: " + Quoted(h.home));
  return r;
}

// A run of braxmoor in the home whose bbs/ directory, where the base lies, is a file system of
// `size` (a mount namespace of its own: no privilege needed). Writes that failed for want of
// space are listed in `no_space` (from strace). False when this machine cannot mount one.
bool RunOnSmallDisk(const ImportHome& h, const std::string& size,
                    const std::vector<std::string>& args, RunResult* result,
                    std::string* no_space) {
  if (RunShell("/", "unshare -rm true").exit_code != 0 || !HaveStrace()) return false;
  const std::string bbs = h.home + "bbs";
  const std::string saved = h.dir.At("bbs-saved");
  fs::rename(bbs, saved);
  fs::create_directory(bbs);
  const std::string command =
      "strace -f -qq -e trace=write,pwrite64,writev,pwritev,fallocate "
      "-e status=failed -o " +
      Quoted(h.dir.At("trace")) + " " + BraxmoorCommand(h, args, true);
  const std::string script = "mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(bbs) +
                             " && cp -a " + Quoted(saved) + "/. " + Quoted(bbs) + "/ || exit 99\n" +
                             command + "\nrc=$?\nrm -rf " + Quoted(saved) + " && cp -a " +
                             Quoted(bbs) + " " + Quoted(saved) + " || exit 99\nexit $rc\n";
  WriteFileBytes(h.dir.At("small-disk.sh"), script);
  *result = RunShell(h.home, "unshare -rm sh " + Quoted(h.dir.At("small-disk.sh")));
  EXPECT_NE(result->exit_code, 99) << result->output;
  fs::remove(bbs);
  fs::rename(saved, bbs);
  *no_space = "";
  const std::string trace = ReadFileBytes(h.dir.At("trace"));
  for (size_t at = 0, end; at < trace.size(); at = end + 1) {
    end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    if (line.find("ENOSPC") != std::string::npos) *no_space += line + "\n";
  }
  return true;
}

// What a run on the small disk shows of packet A.QWK, kept for want of space: the run ends well,
// no write found the disk full, the run says `said`, and the packet stays with the work
// directory emptied.
void ExpectKeptOnSmallDisk(const ImportHome& h, const RunResult& r, const std::string& no_space,
                           const std::string& said) {
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(no_space, "");
  EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(h.inbox + "A.QWK"));
  EXPECT_TRUE(fs::is_empty(h.work));
}

// A packet whose worked name would be longer than a directory entry holds: it is imported once
// and renamed to a shorter worked name; the packets beside it are imported as ever, and the
// next run finds nothing left to import.
TEST(HostileLimitsE2e, PacketNameTooLongForItsWorkedForm) {
  struct Case {
    const char* what;
    std::string name;
    std::string worked;
  };
  const std::vector<Case> cases = {
      {"first dot at byte 253", std::string(252, 'L') + ".QW", std::string(251, 'L') + ".!WK"},
      {"no dot in 255 bytes", std::string(255, 'N'), std::string(251, 'N') + ".!WK"},
      // A cut never splits a character of two bytes.
      {"a two-byte character across the cut", std::string(250, 'U') + "\xC3\xA9.Q",
       std::string(250, 'U') + ".!WK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportHome h;
    ZipAs(h, "A.QWK", BoardPacket("1"));
    ZipAs(h, c.name, BoardPacket("2"));
    ZipAs(h, "Z.QWK", BoardPacket("3"));

    RunResult r = h.Run({"/IMPORT", h.inbox + "*"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(InboxNames(h), (std::vector<std::string>{"A.!WK", c.worked, "Z.!WK"})) << r.output;
    EXPECT_EQ(StoredMessages(h), 3u) << r.output;
    EXPECT_NE(r.out.find("renamed to " + c.worked), std::string::npos) << r.out;

    // Nothing is imported twice.
    const std::string base = h.Base("MESSAGES.DAT");
    r = h.Run({"/IMPORT", h.inbox + "*.QW*"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(h.Base("MESSAGES.DAT"), base);
  }
}

// One message of 256 KiB named by 200 records: 50 MiB.
PacketFiles RepeatedRecordsPacket(const std::string& control_file) {
  PacketFiles repeated = PacketWithIndexes({PacketMessage(0, "60", 2048)});
  repeated["000.NDX"] = "";
  for (int i = 0; i < 200; ++i) repeated["000.NDX"] += IndexRecord(2);
  repeated["CONTROL.DAT"] = control_file;
  return repeated;
}

// Index records that name one large message many times, or messages that each run over the
// starts of the others: storing them would fill the base's disk. Such a packet is not stored and
// no write ever fails for want of space; the packet after it is imported, and the base and
// settings end as a run with that packet alone leaves them.
TEST(HostileLimitsE2e, MessagesNeedingMoreSpaceThanTheDiskHas) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  const std::string control_file = ControlFile(control);
  auto good = [&] {
    PacketFiles files = PacketWithIndexes({PacketMessage(0, "70", 3), PacketMessage(1, "71", 2)});
    files["CONTROL.DAT"] = control_file;
    return files;
  };
  PacketFiles repeated = RepeatedRecordsPacket(control_file);
  // 200 headers in a row, each message running to the file's end: about 23 MiB.
  PacketFiles nested;
  const int file_blocks = 1024;
  nested["MESSAGES.DAT"] = PaddedBlock("Producer");
  for (int b = 2; b <= file_blocks; ++b) {
    nested["MESSAGES.DAT"] +=
        b <= 201 ? HeaderBlock(PacketMessage(0, std::to_string(b), file_blocks - b + 1))
                 : PaddedBlock("text of block " + std::to_string(b));
    if (b <= 201) nested["000.NDX"] += IndexRecord(b);
  }
  nested["CONTROL.DAT"] = control_file;

  struct Case {
    const char* what;
    PacketFiles files;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"one message named 200 times", repeated,
       "A.QWK: passed over (not enough space for the base: "},
      {"messages over each other's starts", nested,
       "A.QWK: not stored (its messages overlap and need more space than the disk has); kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportHome reference, h;
    for (const ImportHome* home : {&reference, &h}) {
      home->ZipPacket("EARLIER.QWK", BoardPacket("1"));
      ASSERT_EQ(home->Run({"/IMPORT", home->inbox + "EARLIER.QWK"}).exit_code, 0);
      home->ZipPacket("Z.QWK", good());
    }
    ASSERT_EQ(reference.Run({"/IMPORT", reference.inbox + "Z.QWK"}).exit_code, 0);
    h.ZipPacket("A.QWK", c.files);

    RunResult r;
    std::string no_space;
    if (!RunOnSmallDisk(h, "8m", {"/IMPORT", h.inbox + "*.QWK"}, &r, &no_space)) {
      GTEST_SKIP() << "no mount namespace or strace here";
    }
    ExpectKeptOnSmallDisk(h, r, no_space, c.said);
    EXPECT_NE(r.out.find("Z.QWK: from Test Board (TESTBBS); 2 messages stored"), std::string::npos)
        << r.out;
    EXPECT_EQ(Differences(TreeFiles(h.home + "bbs"), TreeFiles(reference.home + "bbs")), "");
    EXPECT_EQ(Differences(TreeFiles(h.settings), TreeFiles(reference.settings)), "");
  }
}

// Passed over for want of space, the first packet of a new base leaves nothing in it: its control
// file does not stay behind to name the conferences of a packet never stored.
TEST(HostileLimitsE2e, APacketPassedOverForSpaceLeavesANewBaseEmpty) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}};
  ImportHome h;
  h.ZipPacket("A.QWK", RepeatedRecordsPacket(ControlFile(control)));
  fs::create_directories(h.home + "bbs");
  RunResult r;
  std::string no_space;
  if (!RunOnSmallDisk(h, "8m", {"/IMPORT", h.inbox + "*.QWK"}, &r, &no_space)) {
    GTEST_SKIP() << "no mount namespace or strace here";
  }
  ExpectKeptOnSmallDisk(h, r, no_space, "A.QWK: passed over (not enough space for the base: ");
  EXPECT_EQ(TreeFiles(h.home + "bbs"), Files{});
}

// A board may list new conferences with names of up to a line's length in every packet, and the
// base keeps every conference ever listed: its control file keeps each name cut to 255 bytes,
// so it stays small however many packets come, and a packet listing the same long names again
// leaves it untouched.
TEST(HostileLimitsE2e, LongConferenceNamesDoNotGrowTheBase) {
  ImportHome h;
  auto long_name = [](int conference) {
    return "Conference " + std::to_string(conference) + " " + std::string(300000, 'x');
  };
  auto packet = [&](int first) {
    FixtureControl control;
    control.conferences = {{0, "Main Board"}};
    for (int c = first; c < first + 4; ++c) control.conferences.push_back({c, long_name(c)});
    PacketFiles files = PacketWithIndexes({PacketMessage(0, std::to_string(first), 2)});
    files["CONTROL.DAT"] = ControlFile(control);
    return files;
  };
  for (int first : {10, 20, 30}) {
    h.ZipPacket("P" + std::to_string(first) + ".QWK", packet(first));
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  const std::string control = h.Base("CONTROL.DAT");
  EXPECT_LT(control.size(), 16384u);
  std::string listed;
  for (int c : {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}) {
    listed += std::to_string(c) + "\r\n" + long_name(c).substr(0, 255) + "\r\n";
  }
  EXPECT_NE(control.find("\r\n0 \r\n12 \r\n0\r\nMain Board\r\n" + listed + "WELCOME\r\n"),
            std::string::npos);

  h.ZipPacket("AGAIN.QWK", packet(30));
  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "AGAIN.QWK"}).exit_code, 0);
  EXPECT_EQ(h.Base("CONTROL.DAT"), control);
}

// A packet holding a directory the archiver leaves read-only, or closed to its owner, and files
// closed to their owner: the packet is read and what it unpacked is removed all the same, so
// neither it nor its journal stops the packets after it or the next runs.
TEST(HostileLimitsE2e, LockedDirectoriesInAPacket) {
  for (const char* archiver : {"unzip -o -qq %1 -d %2 /NOCLS", "PKUNZIP.EXE -o %1 %2"}) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_exec, fs::perms::none}) {
      SCOPED_TRACE(std::string(archiver) + ", directory mode " +
                   std::to_string(static_cast<int>(mode)));
      ImportHome h;
      h.SetArchiver(archiver);
      PacketFiles files = BoardPacket("1");
      files["LOCKED/INNER/FILE"] = "inside\r\n";
      const std::string stage = h.dir.At("stage-locked");
      for (const auto& [name, bytes] : files) h.dir.Write("stage-locked/" + name, bytes);
      fs::permissions(stage + "/LOCKED/INNER", mode);
      fs::permissions(stage + "/LOCKED", mode);
      for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "000.NDX"}) {
        fs::permissions(stage + "/" + name, fs::perms::none);
      }
      ASSERT_EQ(RunShell(stage, "zip -q -X -r " + Quoted(h.inbox + "A.QWK") + " .").exit_code, 0);
      fs::permissions(stage + "/LOCKED", fs::perms::owner_all);
      fs::permissions(stage + "/LOCKED/INNER", fs::perms::owner_all);
      h.ZipPacket("B.QWK", BoardPacket("2"));

      RunResult r = RunUnprivileged(h, {"/IMPORT", h.inbox + "*.QWK"});
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(InboxNames(h), (std::vector<std::string>{"A.!WK", "B.!WK"})) << r.output;
      EXPECT_TRUE(fs::is_empty(h.work)) << r.output;
      EXPECT_FALSE(fs::exists(h.settings + "IMPORT.$$$"));
      EXPECT_EQ(StoredMessages(h), 2u);

      h.ZipPacket("C.QWK", BoardPacket("3"));
      r = RunUnprivileged(h, {"/IMPORT", h.inbox + "C.QWK"});
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(StoredMessages(h), 3u) << r.output;
    }
  }
}

// Packet names holding control characters, of either set: such a packet is passed over with a
// reason, so the name reaches neither an archiver (whose messages print it as it is) nor the
// terminal or the run log as a control sequence; the packets beside it are imported.
TEST(HostileLimitsE2e, ControlCharactersInPacketNames) {
  ImportHome h;
  const std::vector<std::string> names = {"E\x1b]0;TITLE\x07.QWK",
                                          "C\xC2\x9B"
                                          "2J.QWK",
                                          "R\x9B"
                                          "2J.QWK",
                                          "BAD\x1b[31m.QWK"};
  for (const std::string& name : names) ZipAs(h, name, BoardPacket("1"));
  // A damaged archive: the archiver would name it in its complaint.
  WriteFileBytes(h.inbox + names.back(), "PK\x03\x04 damaged");
  ZipAs(h, "GOOD.QWK", BoardPacket("2"));

  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(StoredMessages(h), 1u);
  EXPECT_TRUE(fs::exists(h.inbox + "GOOD.!WK"));
  for (const std::string& name : names) {
    SCOPED_TRACE(PrintableForTrace(name));
    EXPECT_TRUE(fs::exists(h.inbox + name));
  }
  EXPECT_NE(r.err.find("E?]0;TITLE?.QWK passed over: its name holds control characters"),
            std::string::npos)
      << r.err;
  const std::string log =
      fs::exists(h.home + "BRAXMOOR.LOG") ? ReadFileBytes(h.home + "BRAXMOOR.LOG") : "";
  for (const std::string& text : {r.out, r.err, log}) {
    for (const std::string& control :
         {std::string("\x1b"), std::string("\x07"), std::string("\xC2\x9B"), std::string("\x9B")}) {
      EXPECT_EQ(text.find(control), std::string::npos) << PrintableForTrace(text);
    }
  }
}

}  // namespace
}  // namespace brax::test
