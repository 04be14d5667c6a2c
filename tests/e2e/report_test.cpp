// What the real binary says besides its screens: a line on standard error for each problem, and
// a summary line a packet on standard output, checked against the files the run wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// Two conferences of one packet; `first` numbers the messages, `to_user` of them personal.
PacketFiles Packet(int conference_a, int conference_b, const std::string& first) {
  // Four messages, two a conference, each numbered by `first` followed by 1 to 4 as strings, so
  // "1" gives 11 to 14 and "2" gives 21 to 24; only the first is addressed to John Doe, and the
  // summary test counts each packet's personal messages from this.
  FixtureControl control;
  control.conferences = {{conference_a, "First"}, {conference_b, "Second"}};
  std::vector<FixtureMessage> messages = {PacketMessage(conference_a, first + "1", 2, "John Doe"),
                                          PacketMessage(conference_a, first + "2", 3),
                                          PacketMessage(conference_b, first + "3", 2),
                                          PacketMessage(conference_b, first + "4", 2)};
  // So each packet stores three of its four messages: two in `conference_a` and one in
  // `conference_b`, which is what the summary's "3 messages stored" and "1 message already read"
  // lines rest on.
  messages[3].mark0 = 0x80;  // read: not stored
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// The name of a conference's index file, zero-padded to three digits: conference 3 gives
// "003.NDX", 0 gives "000.NDX".
std::string Ndx(int conference) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.NDX", conference);
  return name;
}

// Each case runs in a fresh home, so one case's files cannot feed the next; `prepare` sets up the
// home and `err` builds the expected standard error from that home's paths.
TEST(RunReportE2e, ProblemsThatLeaveNothingToDoAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(ImportHome&)> prepare;
    std::function<std::string(const ImportHome&)> err;
  };
  // Cases that need nothing beyond the bare home use this, so the run meets the home exactly as
  // ImportHome leaves it.
  auto no_change = [](ImportHome&) {};
  const std::vector<Case> cases = {
      {"unknown switch",
       {"/IMPROT"},
       no_change,
       [](const ImportHome&) { return "braxmoor: unknown switch /IMPROT ignored: did you mean /IMPORT?\n"; }},
      {"misspelt /PACK",
       {"/PAKC", "MAIN"},
       no_change,
       [](const ImportHome&) {
         // The misspelt switch takes no value, so the word after it is left over and gets a line
         // of its own, after the switch's.
         return "braxmoor: unknown switch /PAKC ignored: did you mean /PACK?\n"
                "braxmoor: stray word \"MAIN\" ignored: not a switch, and no such file\n";
       }},
      {"no mode",
       {"/KILL"},
       no_change,
       [](const ImportHome&) {
         return "braxmoor: nothing to do: give /IMPORT, /PACK, /FOLDERS or /SETUP "
                "(braxmoor --help)\n";
       }},
      {"/IMPORT without a value",
       {"/IMPORT", "/KILL"},
       no_change,
       [](const ImportHome&) {
         return "braxmoor: /IMPORT needs a value: the packets to import, as in /IMPORT "
                "'/home/me/qwk/*.QWK'\n";
       }},
      {"/PACK without a value",
       {"/PACK"},
       no_change,
       [](const ImportHome&) {
         return "braxmoor: /PACK needs a value: the id of the board whose base is packed\n";
       }},
      {"missing directory",
       {"/IMPORT", "nodir/*.QWK"},
       no_change,
       [](const ImportHome&) {
         return "braxmoor: /IMPORT: the directory nodir/ does not exist\n";
       }},
      {"no packet",
       {"/IMPORT", "inbox/*.QWK"},
       no_change,
       [](const ImportHome&) { return "braxmoor: /IMPORT: no packet matches inbox/*.QWK\n"; }},
      {"no conference settings",
       {"/PACK", "MAIN"},
       no_change,
       [](const ImportHome& h) {
         // With no DATABASE.DAT written, /PACK stops before looking for the base, and the path in
         // the line is the home's settings file.
         return "braxmoor: /PACK MAIN: no conference settings " + h.settings + "DATABASE.DAT\n";
       }},
      {"no base for /PACK",
       {"/PACK", "MAIN"},
       [](ImportHome& h) { WriteFileBytes(h.settings + "DATABASE.DAT", std::string(20, '\0')); },
       [](const ImportHome& h) {
         // Once a DATABASE.DAT exists, the run gets past the settings check and names the base
         // directory it derived instead.
         return "braxmoor: /PACK MAIN: no message base, the directory " + h.home +
                "bbs/MAIN/DATABASE/ does not exist (string 28 of API.$$$ + BBS/id/DATABASE/)\n";
       }},
      {"pack lock",
       {"/PACK", "MAIN"},
       [](ImportHome& h) { h.WriteState("integer 189 = 1\n"); },
       [](const ImportHome&) {
         // With integer 189 set to 1 in the state, the run names the lock rather than packing.
         return "braxmoor: /PACK MAIN not run: the reader's pack lock is set in API.$$$\n";
       }},
      {"final message",
       {"/IMPORT", "inbox/*.QWK"},
       [](ImportHome& h) { h.WriteState("integer 98 = 1\n"); },
       [](const ImportHome&) { return "braxmoor: " + BuiltMessage(40) + "\n"; }},
      {"no message texts",
       {"/IMPORT", "inbox/*.QWK"},
       [](ImportHome& h) { fs::remove(h.program + "BRAXTXT"); },
       [](const ImportHome& h) {
         // With BRAXTXT removed, the line names the program directory, where the file was looked
         // for.
         return "braxmoor: cannot open BRAXTXT in " + h.program + " (the program directory)\n";
       }},
  };
  // Every case expects exit code 0 and nothing on standard output: the problem is told only on
  // standard error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    c.prepare(h);
    RunResult r = h.Run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err(h));
    EXPECT_EQ(r.out, "");
  }
}

TEST(RunReportE2e, UsageWhenAskedForOrGivenNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-h"}, {"/?"}, {"-help"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    ImportHome h;
    RunResult r = h.Run(args);
    // rfind with a start of 0 only matches at the beginning, so this checks that standard error
    // opens with the usage line.
    EXPECT_EQ(r.err.rfind("usage: braxmoor [switches]\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("  /IMPORT spec "), std::string::npos);
    // A word given on its own is also noted as an unknown switch after the usage text; with no
    // arguments the usage text ends standard error.
    std::string last = args.empty() ? "" : "braxmoor: unknown switch " + args[0] + " ignored\n";
    EXPECT_TRUE(r.err.ends_with("  --help, --version\n" + last)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Each case leaves one packet, P.QWK, in the inbox; the run must pass it over, say why on both
// streams, leave its bytes as they were and write no base.
TEST(RunReportE2e, EachPacketPassedOverSaysWhy) {
  const PacketFiles files = Packet(0, 1, "1");
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // the packet file; none: `files` zipped
    std::vector<std::string> extra_args;
    std::string state;
    std::function<std::string(const ImportHome&, int64_t size)> reason;
  };
  const std::vector<Case> cases = {
      {"empty file",
       "",
       {},
       "",
       [](auto&, int64_t) { return std::string("it is empty (0 bytes)"); }},
      {"not an archive",
       "plain text\r\n",
       {},
       "",
       [](auto&, int64_t) { return std::string("not an archive of a known type"); }},
      {"no command for the type",
       "\x60\xEA rest of an ARJ file",
       {},
       "",
       [](const ImportHome& h, int64_t) {
         return "no unpack command for its archive type 3 (ARJ) in " + h.home + "READER.CFG";
       }},
      {"nothing unpacked",
       "PK but not a zip archive",
       {},
       "",
       [](const ImportHome& h, int64_t) { return "nothing was unpacked from it into " + h.work; }},
      {"below /MINSIZE",
       std::nullopt,
       {"/BATCH", "/MINSIZE", "100"},
       "",
       [](auto&, int64_t size) {
         // The packet is the zipped `files`, smaller than 100 KB, so the reason carries its actual
         // byte count, passed in from `before`.
         return "smaller than /MINSIZE 100 KB (" + std::to_string(size) + " bytes)";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h(c.state);
    std::string packet = h.inbox + "P.QWK";
    if (c.bytes) {
      WriteFileBytes(packet, *c.bytes);
    } else {
      h.ZipPacket("P.QWK", files);
    }
    // Read before the run both to compare afterwards, showing the packet was kept untouched, and
    // to give the /MINSIZE case its size.
    const std::string before = ReadFileBytes(packet);
    std::vector<std::string> args = {"/IMPORT", h.inbox + "*.QWK"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    RunResult r = h.Run(args);
    EXPECT_EQ(r.exit_code, 0);
    const std::string reason = c.reason(h, static_cast<int64_t>(before.size()));
    // The archiver may say something of its own first.
    EXPECT_EQ(OwnLines(r.err), "braxmoor: packet " + packet + " passed over: " + reason + "\n");
    EXPECT_EQ(r.out,
              kFixtureStamp + ("packet " + packet + ": passed over (" + reason + "); kept\n"));
    EXPECT_EQ(ReadFileBytes(packet), before);
    EXPECT_FALSE(fs::exists(h.base + "MESSAGES.DAT"));
  }
}

// One line a packet: what it stored, read back from the base's index files, and its fate.
TEST(RunReportE2e, SummaryOfEachPacketAgreesWithTheBase) {
  // Run once keeping the packets (renamed to .!WK) and once with /KILL deleting them; the
  // summary's last words differ by that fate.
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "/KILL" : "renamed");
    ImportHome h;
    const std::string a = h.ZipPacket("A.QWK", Packet(0, 1, "1"));
    const std::string b = h.ZipPacket("B.QWK", Packet(3, 7, "2"));
    const std::string a_bytes = ReadFileBytes(a), b_bytes = ReadFileBytes(b);
    std::vector<std::string> args = {"/IMPORT", h.inbox + "*.QWK"};
    if (kill) args.push_back("/KILL");
    RunResult r = h.Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.err, "");

    // PERSONAL.NDX holds the blocks of personal messages from every packet, so each packet's own
    // count is found by matching against its conferences.
    std::vector<int32_t> personal = IndexBlocks(h.Base("PERSONAL.NDX"));
    // Builds a packet's expected summary line: its stored blocks are those in the index files of
    // its two conferences, and its personal count is how many PERSONAL.NDX blocks fall among them.
    auto line = [&](const std::string& name, int conference_a, int conference_b) {
      std::vector<int32_t> stored = IndexBlocks(h.Base(Ndx(conference_a)));
      for (int32_t block : IndexBlocks(h.Base(Ndx(conference_b)))) stored.push_back(block);
      size_t mine = 0;
      for (int32_t block : personal) {
        mine += std::find(stored.begin(), stored.end(), block) != stored.end();
      }
      std::string fate = kill ? "deleted" : "renamed to " + name + ".!WK";
      return kFixtureStamp + ("packet " + h.inbox + name + ".QWK: from Test Board (TESTBBS); ") +
             std::to_string(stored.size()) + " messages stored, " + std::to_string(mine) +
             " personal, 2 conferences; 1 message already read was not stored (/READ stores "
             "it); " +
             fate + "\n";
    };
    EXPECT_EQ(r.out, line("A", 0, 1) + line("B", 3, 7));
    // Packet A alone fills conferences 0 and 1: messages 11 and 12 in 000.NDX and 13 in 001.NDX,
    // with 14 read and not stored, making 3.
    EXPECT_EQ(IndexBlocks(h.Base(Ndx(0))).size() + IndexBlocks(h.Base(Ndx(1))).size(), 3u);
    // One personal message a packet: A's 11 and B's 21, both addressed to John Doe.
    EXPECT_EQ(personal.size(), 2u);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    if (!kill) {
      EXPECT_EQ(ReadFileBytes(h.inbox + "A.!WK"), a_bytes);
      EXPECT_EQ(ReadFileBytes(h.inbox + "B.!WK"), b_bytes);
    }
  }
}

// A packet rolled back after its messages were listed (its deletion fails) no longer counts in
// the run's total: the next packet's list screen, logged as its archiver starts, shows what the
// run stored before it.
TEST(RunReportE2e, ARolledBackPacketLeavesTheRunTotalAsBefore) {
  // The test needs strace to inject a failed deletion, so it is skipped rather than failed where
  // strace cannot run.
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  ImportHome h;
  h.ZipPacket("A.QWK", Packet(0, 1, "1"));
  const std::string b = h.ZipPacket("B.QWK", Packet(3, 7, "2"));
  h.ZipPacket("C.QWK", Packet(0, 7, "3"));
  // strace fails with EIO only the unlink calls on B's path, so /KILL cannot delete B and B is
  // rolled back, while A and C are deleted as usual.
  RunResult r = RunShell(
      h.home, "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" +
                  std::string(kFixtureClock) + "' BRAXMOOR_SCREEN_LOG='" + h.screen_log() +
                  "' strace -f -qq -o /dev/null -P '" + b +
                  "' -e trace=unlink -e inject=unlink:error=EIO " + BraxmoorBinary() +
                  " /IMPORT '" + h.inbox + "*.QWK' /KILL");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.out.find("B.QWK: not stored"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(b));
  // The screens as each archiver started: A's with no total yet, B's after A's three messages,
  // C's after B was rolled back.
  std::vector<std::string> totals;
  // Only frames logged for the reason "command" are kept, one as each archiver starts, and the
  // total is read from the same five-character field of each.
  for (const ScreenFrame& f : ReadScreenLog(h.screen_log()).frames) {
    if (f.reason == "command") totals.push_back(f.Text(5, 70, 5));
  }
  // Blank before A, 3 after A's three messages, and still 3 before C because B's three were taken
  // back out of the total.
  EXPECT_EQ(totals, (std::vector<std::string>{"     ", "    3", "    3"}));
  EXPECT_NE(r.out.find("C.QWK: from Test Board (TESTBBS); 3 messages stored"), std::string::npos)
      << r.out;
}

// An unquoted pattern reaches the program as one word a packet, in the shell's order or any
// other: every packet is imported in the order one pattern gives, with the same base.
TEST(RunReportE2e, UnquotedPatternImportsEveryPacket) {
  // The packets are zipped out of name order, C first, so the import order does not follow the
  // order the files were made in.
  auto make_home = [](ImportHome& h) {
    h.ZipPacket("C.QWK", Packet(5, 6, "3"));
    h.ZipPacket("A.QWK", Packet(0, 1, "1"));
    h.ZipPacket("B.QWK", Packet(1, 3, "2"));
  };
  ImportHome quoted;
  make_home(quoted);
  // The quoted pattern run is the reference: its output and base are what each case below must
  // match.
  RunResult expected = quoted.Run({"/IMPORT", quoted.inbox + "*.QWK", "/KILL"});
  ASSERT_EQ(expected.exit_code, 0) << expected.output;
  ASSERT_NE(expected.out.find("C.QWK"), std::string::npos) << expected.out;

  struct Case {
    const char* name;
    std::function<RunResult(const ImportHome&)> run;
  };
  const Case cases[] = {
      {"expanded by the shell",
       [](const ImportHome& h) {
         // Unquoted, the shell expands the pattern into one word a packet; env -i gives the run a
         // bare environment with only PATH and the program's variables.
         return RunShell(h.home, "env -i PATH=\"$PATH\" BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" +
                                     std::string(kFixtureClock) + "' '" + BraxmoorBinary() +
                                     "' /IMPORT " + h.inbox + "*.QWK /KILL");
       }},
      {"words in another order",
       [](const ImportHome& h) {
         // A's word is given in lower case and the words in a different order, yet the output must
         // equal the reference, so the import order and file match cannot depend on the words as
         // given.
         return h.Run(
             {"/IMPORT", h.inbox + "C.QWK", h.inbox + "a.qwk", h.inbox + "B.QWK", "/KILL"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    make_home(h);
    RunResult r = c.run(h);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.err, "");
    std::string out = expected.out;
    // The reference output names the reference home's paths; swapping in this home's path lets the
    // two outputs be compared whole.
    for (size_t at; (at = out.find(quoted.home)) != std::string::npos;) {
      out.replace(at, quoted.home.size(), h.home);
    }
    EXPECT_EQ(r.out, out);
    // /KILL deletes every packet once imported, so an inbox left empty shows none was skipped.
    EXPECT_TRUE(fs::is_empty(h.inbox));
    for (const char* file : {"MESSAGES.DAT", "000.NDX", "001.NDX", "003.NDX", "005.NDX", "006.NDX",
                             "PERSONAL.NDX", "CONTROL.DAT", "IMPORT", "NAMES.DAT"}) {
      SCOPED_TRACE(file);
      // The reference file must not be empty, so a match between two missing files cannot pass.
      EXPECT_FALSE(quoted.Base(file).empty());
      EXPECT_EQ(h.Base(file), quoted.Base(file));
    }
    EXPECT_EQ(h.dir.Read("home/settings/DATABASE.DAT"),
              quoted.dir.Read("home/settings/DATABASE.DAT"));
  }
}

// A base directory that cannot be made (its parent missing, or on a drive that is not mapped):
// the run says which and why, and the packet, whose control file cannot become the base's, is
// not stored and keeps its name.
TEST(RunReportE2e, BaseDirectoryWithoutItsParent) {
  // Each case points string 117 at a base directory that cannot be made; the run must say why, and
  // P.QWK must stay as it was.
  struct Case {
    const char* name;
    std::string base;                                    // string 117; "" for the home's no/such
    std::function<std::string(const ImportHome&)> line;  // the first line on standard error
  };
  const std::vector<Case> cases = {
      {"parent missing", "",
       [](const ImportHome& h) {
         return "braxmoor: cannot create the base directory " + h.home +
                "no/such/BASE/: " + h.home + "no/such/ does not exist\n";
       }},
      {"drive not mapped", "Q:\\BBS\\",
       [](const ImportHome&) {
         return std::string(
             "braxmoor: cannot create the base directory Q:\\BBS\\: drive Q: has no mapping; "
             "set BRAXMOOR_DRIVE_Q\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    // An empty `base` puts the base under the home's no/such/, whose parent no/such/ is never
    // created.
    const std::string base = c.base.empty() ? h.home + "no/such/BASE/" : c.base;
    h.WriteState("string 117 = " + base + "\n");
    h.ZipPacket("P.QWK", Packet(0, 1, "1"));
    const std::string before = ReadFileBytes(h.inbox + "P.QWK");
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(OwnLines(r.err),
              c.line(h) + "braxmoor: Packet not stored: P.QWK, could not write CONTROL.DAT\n");
    EXPECT_EQ(ReadFileBytes(h.inbox + "P.QWK"), before);
    // Nothing of the missing path is created, not even its top directory, so a failed run leaves
    // no partial tree behind.
    EXPECT_FALSE(fs::exists(h.home + "no"));
    EXPECT_EQ(r.out, kFixtureStamp + ("packet " + h.inbox +
                                      "P.QWK: not stored (could not write CONTROL.DAT); kept\n"));
  }
}

}  // namespace
}  // namespace brax::test
