/*
 * Tests the command-line parser. A table of tails checks every RunOptions field that
 * ParseCommandLine fills, and further cases check the extra /IMPORT words and the words no switch
 * takes, as reported by IgnoredWords. Other tests cover the switch that NearestSwitch suggests for
 * a misspelt one, and the lower-level TakeSwitchValue and TakeSwitchFlag, which cut a switch out
 * of the line in place. Each loop uses SCOPED_TRACE so that a failure names its input.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brax {
namespace {

// One expected result per column; import_mode has no column because it is expected exactly when
// import_spec is non-empty.
struct CommandLineCase {
  const char* tail;
  const char* import_spec;
  const char* pack_name;
  bool kill;
  bool folders;
  bool setup;
  int age;
  int max_days;
  int min_size;
  bool batch;
};

TEST(ParseCommandLineTest, Table) {
  // Switches match in either case, after a colon, a space or nothing (/AGE30). /MAXDAYS keeps its
  // default 7 for 0, negative or non-numeric values, and 70000 wraps to 70000 - 65536 = 4464. &H1F
  // is read as hex 31. /MINSIZE only shows in min_size when /BATCH is also given.
  const CommandLineCase cases[] = {
      {"", "", "", false, false, false, 0, 7, 0, false},
      {"/import c:\\qwk\\*.qwk /kill", "c:\\qwk\\*.qwk", "", true, false, false, 0, 7, 0, false},
      {"/IMPORT:C:\\QWK\\*.QWK", "C:\\QWK\\*.QWK", "", false, false, false, 0, 7, 0, false},
      {"/IMPORT: C:\\QWK\\*.QWK", "C:\\QWK\\*.QWK", "", false, false, false, 0, 7, 0, false},
      {"/IMPORT /KILL", "", "", true, false, false, 0, 7, 0, false},
      {"/IMPORT /home/me/qwk/*.QWK /KILL", "/home/me/qwk/*.QWK", "", true, false, false, 0, 7, 0,
       false},
      // A path that merely starts like a switch name is still a path.
      {"/IMPORT /import/x.qwk", "/import/x.qwk", "", false, false, false, 0, 7, 0, false},
      {"/IMPORT /KILL/READ", "", "", true, false, false, 0, 7, 0, false},
      {"/PACK /AGE30", "", "", false, false, false, 30, 7, 0, false},
      {"/FOLDERS /SETUP", "", "", false, true, true, 0, 7, 0, false},
      {"/PACK MYBBS /IMPORT X.QWK", "X.QWK", "MYBBS", false, false, false, 0, 7, 0, false},
      {"/MINSIZE 20", "", "", false, false, false, 0, 7, 0, false},
      {"/MINSIZE 20 /BATCH", "", "", false, false, false, 0, 7, 20, true},
      {"/MAXDAYS 0", "", "", false, false, false, 0, 7, 0, false},
      {"/MAXDAYS -3", "", "", false, false, false, 0, 7, 0, false},
      {"/MAXDAYS 30", "", "", false, false, false, 0, 30, 0, false},
      {"/MAXDAYS none", "", "", false, false, false, 0, 7, 0, false},
      // A number is kept in 16 bits.
      {"/MAXDAYS 70000", "", "", false, false, false, 0, 4464, 0, false},
      {"/FOLDERS /AGE 30", "", "", false, true, false, 30, 7, 0, false},
      {"/FOLDERS /AGE:&H1F", "", "", false, true, false, 31, 7, 0, false},
      {"/FOLDERS /AGE", "", "", false, true, false, 0, 7, 0, false},
      {"/FAX 1234 /PHONE 555", "", "", false, false, false, 0, 7, 0, false},
      {"/KILL/KILL", "", "", true, false, false, 0, 7, 0, false},
      {" \t/import x.qwk /batch", "x.qwk", "", false, false, false, 0, 7, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    RunOptions o = ParseCommandLine(c.tail);
    EXPECT_EQ(o.import_spec, c.import_spec);
    // An /IMPORT whose next word is a switch takes no value, so import mode stays off.
    EXPECT_EQ(o.import_mode, !std::string(c.import_spec).empty());
    EXPECT_EQ(o.pack_name, c.pack_name);
    EXPECT_EQ(o.kill_packets, c.kill);
    EXPECT_EQ(o.folders, c.folders);
    EXPECT_EQ(o.setup, c.setup);
    EXPECT_EQ(o.age_limit, c.age);
    EXPECT_EQ(o.max_days, c.max_days);
    EXPECT_EQ(o.min_size, c.min_size);
    EXPECT_EQ(o.batch, c.batch);
  }
}

// These switches have no table column; their values are kept as text.
TEST(ParseCommandLineTest, FaxPhoneAndReadAreTaken) {
  RunOptions o = ParseCommandLine("/FAX 1234 /PHONE 555 /READ");
  EXPECT_EQ(o.fax_text, "1234");
  EXPECT_EQ(o.phone_text, "555");
  EXPECT_TRUE(o.read_all);
}

// The words after the /IMPORT value up to the next switch are further packets (a pattern the
// shell expanded); what no switch takes is left for start-up to name.
TEST(ParseCommandLineTest, FurtherImportWordsAndIgnoredWords) {
  // more lists the words after the /IMPORT value up to the next known switch, and ignored is what
  // IgnoredWords reports from o.rest.
  struct Case {
    const char* tail;
    std::vector<std::string> more;
    std::vector<std::string> ignored;
    const char* pack_name;
  };
  // "/KIL" is not a known switch, so it counts as a further packet. /PACK followed by a switch
  // leaves pack_name empty. A misspelt switch and the word after it are both left over.
  const Case cases[] = {
      {"/IMPORT a.qwk b.qwk c.qwk /KILL", {"b.qwk", "c.qwk"}, {}, ""},
      {"/IMPORT /in/a.QWK /in/b.QWK /KIL", {"/in/b.QWK", "/KIL"}, {}, ""},
      {"/PACK /IMPORT a b", {"b"}, {}, ""},
      {"/IMPORT x.qwk", {}, {}, ""},
      {"/IMPROT x /KILL", {}, {"/IMPROT", "x"}, ""},
      {"/KILL/KILL -h /?", {}, {"-h", "/?"}, ""},
      {"/FOLDERS /AGE 30 days", {}, {"days"}, ""},
      {"/PAKC MAIN", {}, {"/PAKC", "MAIN"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    RunOptions o = ParseCommandLine(c.tail);
    EXPECT_EQ(o.more_packets, c.more);
    EXPECT_EQ(IgnoredWords(o.rest), c.ignored);
    EXPECT_EQ(o.pack_name, c.pack_name);
  }
}

// An unknown switch is named with the one it was most likely meant to be: a letter added, dropped,
// changed or two swapped, in either case, after "/" or "-"; nothing when none is that near.
TEST(NearestSwitchTest, NamesTheSwitchMeant) {
  // Three changed letters (/IMPXXX) are too far off, and bare "/", "--" or a one-letter word gets
  // no suggestion.
  const std::pair<const char*, const char*> cases[] = {
      {"/IMPROT", "/IMPORT"}, {"/improt", "/IMPORT"}, {"/IMPOR", "/IMPORT"},
      {"/IMPORTS", "/IMPORT"}, {"/INPROT", "/IMPORT"}, {"/PAKC", "/PACK"},
      {"-pack", "/PACK"},      {"--folders", "/FOLDERS"}, {"/FOLDER", "/FOLDERS"},
      {"/STEUP", "/SETUP"},    {"/KIL", "/KILL"},       {"/MAXDAY", "/MAXDAYS"},
      {"/X", ""},              {"/ZZZZ", ""},           {"/IMPXXX", ""},
      {"-h", ""},              {"/", ""},               {"--", ""},
  };
  for (const auto& [word, meant] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(NearestSwitch(word), meant);
  }
}

// The name is matched in either case. The value is removed along with the switch, leaving the
// space before the next word, but with no value the following space goes too.
TEST(TakeSwitchTest, LeavesTheRestOfTheLine) {
  std::string line = "/IMPORT x.qwk /KILL";
  EXPECT_EQ(TakeSwitchValue(line, "/import"), "x.qwk");
  EXPECT_EQ(line, " /KILL");

  line = "/IMPORT /KILL";
  EXPECT_EQ(TakeSwitchValue(line, "/IMPORT"), "");
  EXPECT_EQ(line, "/KILL");

  line = "/kill x";
  EXPECT_EQ(TakeSwitchValue(line, "/PACK"), "");
  EXPECT_EQ(line, "/kill x");

  // The scan resumes one character after a removed flag, so the second copy stays.
  line = "/KILL/KILL";
  EXPECT_TRUE(TakeSwitchFlag(line, "/KILL"));
  EXPECT_EQ(line, "/KILL");
  // The line is reassigned inside the call; an absent flag returns false.
  EXPECT_FALSE(TakeSwitchFlag(line = "/READ", "/KILL"));
}

}  // namespace
}  // namespace brax
