// What a new user is told: another board's packet, a control file without conference numbers,
// messages passed over, a packet without a control file, a directory after /IMPORT, a drive
// without a mapping, stray words and switch values, the wait for another run's lock and the
// dated summary. Each runs the real binary on packets zipped by the real zip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// A packet's summary line as the fixture clock dates it.
std::string Summary(const std::string& packet, const std::string& rest) {
  return kFixtureStamp + ("packet " + packet + ": " + rest + "\n");
}

// The packet's own board, TESTBBS, against the base's id in string 10.
TEST(NewUserE2e, AnotherBoardsPacketIsStoredAndSaidSo) {
  struct Case {
    const char* base_id;
    std::string err;   // besides the fixture's stored line
    std::string from;  // the summary's board part
  };
  const std::vector<Case> cases = {
      {"MYBBS", "its board id is TESTBBS, the base's is MYBBS; stored in the base all the same",
       "from Test Board (TESTBBS), not the base's board MYBBS"},
      {"testbbs", "", "from Test Board (TESTBBS)"},
      {"", "", "from Test Board (TESTBBS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_id);
    ImportHome h(std::string("string 10 = ") + c.base_id + "\n");
    const std::string packet = h.ZipPacket("P.QWK", SmallBoardPacket());
    RunResult r = h.Run({"/IMPORT", packet});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.err, c.err.empty() ? "" : "braxmoor: packet " + packet + ": " + c.err + "\n");
    EXPECT_EQ(r.out, Summary(packet, c.from + "; 3 messages stored, 0 personal, 2 conferences; "
                                              "renamed to P.!WK"));
    EXPECT_EQ(IndexBlocks(h.Base("000.NDX")).size() + IndexBlocks(h.Base("001.NDX")).size(), 3u);
  }
}

// A producer that leaves out the conference-number lines: one line names the control file and
// its conference lines, for the first packet (whose file becomes the base's) and for a later one.
TEST(NewUserE2e, ControlFileWithoutConferenceNumbersIsNamed) {
  FixtureControl good;
  good.conferences = {{0, "Main Board"}, {1, "Chat"}};
  std::string damaged = ControlFile(good);
  for (const char* number_line : {"\r\n0\r\nMain Board", "\r\n1\r\nChat"}) {
    const size_t at = damaged.find(number_line);
    ASSERT_NE(at, std::string::npos);
    damaged.erase(at, 3);
  }
  const std::string lines =
      ": the conference lines 12-15 should give each conference's number and then its name, "
      "but line 12 is \"Main Board\", not a number; conferences may be numbered and named "
      "wrongly\n";
  ImportHome h;
  PacketFiles files = SmallBoardPacket();
  files["CONTROL.DAT"] = damaged;
  const std::string first = h.ZipPacket("A.QWK", files);
  const std::string second = h.ZipPacket("B.QWK", files);
  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "braxmoor: the base's control file " + h.base + "CONTROL.DAT" + lines +
                       "braxmoor: packet " + second + ": its control file CONTROL.DAT" + lines);
  // Nothing is lost: conference 1, which no list names any more, is stored and counted.
  EXPECT_EQ(r.out, Summary(first,
                           "from Test Board (TESTBBS); 3 messages stored, 0 personal, 2 "
                           "conferences; 1 message of a conference the packet does not list "
                           "was stored unnamed; renamed to A.!WK") +
                       Summary(second,
                               "from Test Board (TESTBBS); 3 messages stored, 0 personal, 2 "
                               "conferences; 1 message of a conference the packet does not "
                               "list was stored unnamed; renamed to B.!WK"));
  EXPECT_EQ(IndexBlocks(h.Base("001.NDX")).size(), 2u);
}

// Every reason the import passes a message over has its own count on the summary line.
TEST(NewUserE2e, MessagesPassedOverAreCountedByReason) {
  ImportHome h;
  FixtureControl control;
  control.conferences = {{0, "Main"}, {1, "Off"}};
  std::vector<FixtureMessage> messages = {
      PacketMessage(0, "1", 2), PacketMessage(0, "2", 3), PacketMessage(0, "3", 1),
      PacketMessage(1, "4", 2), PacketMessage(1, "5", 2), PacketMessage(5, "6", 2),
  };
  messages[1].mark0 = 0x80;  // read
  PacketFiles files = PacketWithIndexes(messages);
  files["000.NDX"] += IndexRecord(999, 0);  // past the message file's end
  files["CONTROL.DAT"] = ControlFile(control);
  // Conference 1 is set not to be imported (option bit 0 clear).
  std::string database = std::string("\0\0\0\0\x0F\x27\0\0\0\0", 10) +
                         std::string("\xC0\0\0\0\x07\0\0\0\0\0", 10) +
                         std::string("\x40\0\0\0\x07\0\0\0\0\0", 10);
  WriteFileBytes(h.settings + "DATABASE.DAT", database);
  const std::string packet = h.ZipPacket("P.QWK", files);
  RunResult r = h.Run({"/IMPORT", packet});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Summary(packet,
                           "from Test Board (TESTBBS); 2 messages stored, 0 personal, 2 "
                           "conferences; 1 message of a conference the packet does not list was "
                           "stored unnamed; 1 message already read was not stored (/READ stores "
                           "it); 2 messages of conferences set not to be imported were not "
                           "stored; 1 message without text was not stored; 1 index record led to "
                           "no whole message, not stored; renamed to P.!WK"));
  EXPECT_EQ(IndexBlocks(h.Base("000.NDX")).size(), 1u);
  EXPECT_EQ(IndexBlocks(h.Base("005.NDX")).size(), 1u);
  EXPECT_FALSE(fs::exists(h.base + "001.NDX"));
}

// Within one run, each packet whose names differ from those the base had at the run's start
// rewrites CONTROL.DAT: a second packet with the first one's names leaves its own date and time.
TEST(NewUserE2e, SecondPacketWithTheSameNamesRewritesControlDat) {
  ImportHome h;
  FixtureControl one;
  one.conferences = {{0, "Main"}};
  PacketFiles first = PacketWithIndexes({PacketMessage(0, "1", 2)});
  first["CONTROL.DAT"] = ControlFile(one);
  ASSERT_EQ(h.Run({"/IMPORT", h.ZipPacket("A.QWK", first)}).exit_code, 0);

  FixtureControl two;
  two.conferences = {{0, "Main"}, {1, "Chat"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, "2", 2), PacketMessage(1, "3", 2)});
  two.packet_date = "12-02-26,10:00:00";
  files["CONTROL.DAT"] = ControlFile(two);
  h.ZipPacket("B.QWK", files);
  two.packet_date = "12-03-26,11:30:00";
  const std::string last = ControlFile(two);
  files["CONTROL.DAT"] = last;
  h.ZipPacket("C.QWK", files);
  RunResult r = h.Run({"/IMPORT", h.inbox + "?.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  size_t head = 0;
  for (int line = 0; line < 9; ++line) head = last.find("\r\n", head) + 2;
  const std::string expected = last.substr(0, head) + "0 \r\n1 \r\n0\r\nMain\r\n1\r\nChat\r\n" +
                               last.substr(last.find("WELCOME\r\n"));
  EXPECT_EQ(h.Base("CONTROL.DAT"), expected);
}

// A packet without a control file is imported as the messages it has, and says what it lacks.
TEST(NewUserE2e, PacketWithoutControlFileSaysSo) {
  ImportHome h;
  PacketFiles files = SmallBoardPacket();
  files.erase("CONTROL.DAT");
  const std::string packet = h.ZipPacket("P.QWK", files);
  RunResult r = h.Run({"/IMPORT", packet});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "braxmoor: packet " + packet +
                       ": no control file CONTROL.DAT in it (is it a QWK packet?)\n");
  EXPECT_EQ(r.out, Summary(packet,
                           "3 messages stored, 0 personal, 2 conferences; no control file in "
                           "it; 3 messages of conferences the packet does not list were stored "
                           "unnamed; renamed to P.!WK"));
  EXPECT_EQ(r.out.find("could not write"), std::string::npos);
  EXPECT_FALSE(fs::exists(h.base + "CONTROL.DAT"));
}

// A directory after /IMPORT stands for its *.QWK in any case; other files stay where they are.
TEST(NewUserE2e, DirectoryAfterImportTakesItsPackets) {
  struct Case {
    const char* name;
    std::function<std::string(const ImportHome&)> word;
  };
  const std::vector<Case> cases = {
      {"relative", [](const ImportHome&) { return std::string("inbox"); }},
      {"trailing slash", [](const ImportHome&) { return std::string("inbox/"); }},
      {"absolute", [](const ImportHome& h) { return h.inbox.substr(0, h.inbox.size() - 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    h.ZipPacket("b.qwk", SmallBoardPacket("2"));
    h.ZipPacket("A.QWK", SmallBoardPacket("1"));
    WriteFileBytes(h.inbox + "notes.txt", "not a packet");
    const std::string word = c.word(h);
    RunResult r = h.Run({"/IMPORT", word});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.err, "");
    const std::string dir = word.ends_with("/") ? word : word + "/";
    const std::string rest =
        "from Test Board (TESTBBS); 3 messages stored, 0 personal, 2 "
        "conferences; renamed to ";
    EXPECT_EQ(r.out,
              Summary(dir + "A.QWK", rest + "A.!WK") + Summary(dir + "b.qwk", rest + "b.!WK"));
    EXPECT_TRUE(fs::exists(h.inbox + "notes.txt"));
  }
}

// Two packets whose names differ only in case are two files on Linux: both are imported.
TEST(NewUserE2e, NamesThatDifferInCaseAreTwoPackets) {
  ImportHome h;
  const std::string upper = h.ZipPacket("A.QWK", SmallBoardPacket("1"));
  const std::string lower = h.ZipPacket("a.qwk", SmallBoardPacket("2"));
  RunResult r = h.Run({"/IMPORT", upper, lower, upper});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "");
  const std::string rest =
      "from Test Board (TESTBBS); 3 messages stored, 0 personal, 2 conferences; renamed to ";
  EXPECT_EQ(r.out, Summary(upper, rest + "A.!WK") + Summary(lower, rest + "a.!W0"));
  EXPECT_EQ(IndexBlocks(h.Base("000.NDX")).size(), 4u);
  EXPECT_FALSE(fs::exists(upper));
  EXPECT_FALSE(fs::exists(lower));
}

// A DOS path on a drive without its variable names the variable to set.
TEST(NewUserE2e, UnmappedDriveNamesTheVariable) {
  ImportHome h;
  WriteSharedState(h.home, "version = 200\nstring 5 = C:\\MAIL\\\nstring 14 = C:\\MAIL\\\n");
  RunResult r = h.Run({"/IMPORT", "C:\\MAIL\\*.QWK"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "braxmoor: cannot open BRAXTXT in C:\\MAIL\\: drive C: has no mapping; set "
            "BRAXMOOR_DRIVE_C\n");
  h.WriteState("");
  r = h.Run({"/IMPORT", "D:\\QWK\\*.QWK"});
  EXPECT_EQ(r.err,
            "braxmoor: /IMPORT: the directory D:\\QWK\\ cannot be used: drive D: has no mapping; "
            "set BRAXMOOR_DRIVE_D\n");
}

// A stray word is a word; a number switch not taken as typed says which value is used.
TEST(NewUserE2e, StrayWordsAndSwitchValuesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"/IMPROT", "x"},
       "braxmoor: unknown switch /IMPROT ignored: did you mean /IMPORT?\n"
       "braxmoor: stray word \"x\" ignored: not a switch, and no such file\n"},
      {{"/IMPROT", "/home/me/qwk/x.QWK"},
       "braxmoor: unknown switch /IMPROT ignored: did you mean /IMPORT?\n"
       "braxmoor: stray word \"/home/me/qwk/x.QWK\" ignored: not a switch, and no such file\n"},
      {{"/FOLDERS", "/AGE"},
       "braxmoor: /AGE has no value: no age limit is used (nothing is removed for its age)\n"},
      {{"/FOLDERS", "/AGE", "ten"},
       "braxmoor: /AGE ten is not a number: no age limit is used (nothing is removed for its "
       "age)\n"},
      {{"/FOLDERS", "/AGE", "40000"},
       "braxmoor: /AGE 40000 is out of range (0-32767): no age limit is used (nothing is "
       "removed for its age)\n"},
      {{"/FOLDERS", "/AGE", "30x"}, "braxmoor: /AGE 30x is not a number: /AGE 30 is used\n"},
      {{"/FOLDERS", "/MAXDAYS", "abc"},
       "braxmoor: /MAXDAYS abc is not a number: /MAXDAYS 7 is used\n"},
      {{"/FOLDERS", "/MAXDAYS", "99999"},
       "braxmoor: /MAXDAYS 99999 is out of range (1-32767): /MAXDAYS 7 is used\n"},
      {{"/FOLDERS", "/MAXDAYS", "0"},
       "braxmoor: /MAXDAYS 0 is out of range (1-32767): /MAXDAYS 7 is used\n"},
      {{"/FOLDERS", "/MINSIZE", "-5", "/BATCH"},
       "braxmoor: /MINSIZE -5 is out of range (0-32767): no size limit is used (no packet is "
       "passed over for its size)\n"},
      {{"/FOLDERS", "/AGE", "30", "/MAXDAYS", "14", "/MINSIZE", "&H10"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ImportHome h;
    WriteFileBytes(h.home + "folders.dat", std::string(50, '\0'));  // no folders yet
    h.WriteState("string 18 = " + h.home + "\n");
    RunResult r = h.Run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    // The empty folder list goes unsaid: only the command line's lines are there.
    EXPECT_EQ(r.err, c.err);
  }
}

// A run that has to wait for another run's lock says so at once, then does its work.
TEST(NewUserE2e, WaitingForTheLockIsSaidAtOnce) {
  ImportHome h;
  const std::string packet = h.ZipPacket("P.QWK", SmallBoardPacket());
  const int fd = ::open(h.settings.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string marker = h.home + "waited";
  // The holder lets go once the waiting run has said so (or after 10 seconds at most).
  std::thread holder([&] {
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
  });
  RunResult r = RunShell(h.home, "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" + std::string(kFixtureClock) +
                                     "' '" + BraxmoorBinary() + "' /IMPORT '" + packet +
                                     "' 2>&1 | { IFS= read -r line; echo \"$line\"; : > waited; "
                                     "cat; }");
  holder.join();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "braxmoor: waiting for another braxmoor run to finish: it holds the lock on the "
            "settings directory " +
                h.settings + "\n");
  EXPECT_NE(r.out.find(kFixtureStamp + ("packet " + packet + ": from Test Board")),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(h.inbox + "P.!WK"));
}

// Without a fixed clock every summary line begins with the date and time the run started.
TEST(NewUserE2e, SummaryLinesCarryTheRunsDateAndTime) {
  ImportHome h;
  const std::string packet = h.ZipPacket("P.QWK", SmallBoardPacket());
  RunResult r = RunBraxmoor(h.home, {"/IMPORT", packet});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9] packet .*\n")))
      << r.out;
}

}  // namespace
}  // namespace brax::test
