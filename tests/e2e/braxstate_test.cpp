// The braxstate tool: the API.$$$ it writes, its dump, and the archiver fields.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "control/shared_state.h"
#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

// The binary path is single-quoted to survive blanks, but args reach the shell as they stand. This
// is why callers escape each $ in API.$$$ and can add redirections.
RunResult Braxstate(const TempDir& dir, const std::string& args) {
  return RunShell(dir.path(), "'" + BraxstateBinary() + "' " + args);
}

TEST(BraxstateTest, WritesTheLayoutTheProgramReads) {
  TempDir dir;
  // WriteSharedState uses braxstate's text form: comments, blank lines, a version line and then
  // "slot n = value" lines. The value of string 1 keeps its two trailing blanks.
  WriteSharedState(dir.path(),
                   "# comment\n\nversion = 201\ninteger 2 = -1\nlong 1 = 70000\n"
                   "switch 2 = 5\nstring 1 = a b  \n");
  // The image is checked twice, once against these fixed bytes and once through LoadSharedState
  // below, so writer and reader must agree on the layout.
  std::string expected("\xC9\x00\x02\x00\x01\x00\x02\x00\x01\x00", 10);
  expected += std::string("\x00\x00\x00\x00\xFF\xFF", 6);
  expected += std::string("\x00\x00\x00\x00\x70\x11\x01\x00", 8);
  expected += std::string("\x00\x00\x05\x00", 4);
  expected += std::string("\x00\x00\x00\x00\x00\x00\x05\x00", 8) + "a b  ";
  EXPECT_EQ(dir.Read("API.$$$"), expected);

  SharedState state;
  ASSERT_TRUE(LoadSharedState(dir.At("API.$$$"), state));
  EXPECT_EQ(state.integers[2], -1);
  EXPECT_EQ(state.longs[1], 70000);
  EXPECT_EQ(state.switches[2], 5);
  EXPECT_EQ(state.strings[1], "a b  ");
}

// Dump followed by write must give back the file byte for byte. This includes a path with a blank,
// a value with a leading blank and an empty string.
TEST(BraxstateTest, DumpWritesBackTheSameFile) {
  TempDir dir;
  WriteSharedState(dir.path(),
                   "version = 200\ninteger 0 = -1\ninteger 98 = 0\nlong 3 = 4096\nswitch 41 = 0\n"
                   "string 14 = /home/me/qwk settings/\nstring 20 =  lead\nstring 30 =\n");
  RunResult dump = Braxstate(dir, "dump API.\\$\\$\\$");
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  dir.Write("again.txt", dump.output);
  ASSERT_EQ(Braxstate(dir, "write again.txt copy.api").exit_code, 0);
  EXPECT_EQ(dir.Read("copy.api"), dir.Read("API.$$$"));
}

// Little-endian words for shared state files built by hand.
std::string Words(std::initializer_list<int> words) {
  std::string out;
  for (int w : words) {
    out += static_cast<char>(w & 0xFF);
    out += static_cast<char>((w >> 8) & 0xFF);
  }
  return out;
}

// These files were built by hand, not by braxstate. Each holds something the text form must still
// carry: unused entry words, control and high bytes, counts of -1, negative lengths and counts
// past the arrays. Each is dumped, written back and compared with the original bytes.
TEST(BraxstateTest, DumpAndWriteGiveBackEveryFile) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Header: version, integers, longs, switches, strings (highest index; switches: how many).
  const std::vector<Case> cases = {
      {"free bytes of string entries", Words({200, -1, -1, 0, 1, 0xBEEF, 2, 0x1234, 0}) + "ab"},
      {"string ending in CR, and one ending in blanks",
       Words({200, -1, -1, 0, 1, 0, 4, 0, 3}) + "abc\r" + "x  "},
      {"LF, NUL, tab, quotes, backslashes and code page 437 letters",
       Words({200, -1, -1, 0, 0, 0, 13}) + std::string("a\nb\0\t\"q\\C:\\\x81\xFF", 13)},
      {"counts of -1 everywhere", Words({200, -1, -1, -1, -1})},
      {"count of 0 with a zero slot", Words({300, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"negative string length and a quote at the start",
       Words({200, 1, -1, 2, 1, 5, -3, 0, -2, 0, -5, 0, 2}) + "\"x"},
      {"counts past the arrays",
       Words({200, 371, -1, 62, -1}) + std::string(2 * 372 + 2 * 62, '\x01')},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("API.$$$", c.bytes);
    // Standard error is thrown away so that any warning stays out of the text that is written
    // back.
    RunResult dump = Braxstate(dir, "dump API.\\$\\$\\$ 2>/dev/null");
    ASSERT_EQ(dump.exit_code, 0) << dump.output;
    dir.Write("again.txt", dump.output);
    RunResult write = Braxstate(dir, "write again.txt copy.api");
    ASSERT_EQ(write.exit_code, 0) << write.output << dump.output;
    // On a mismatch the dump text is printed, to show which field did not survive.
    EXPECT_EQ(dir.Read("copy.api"), c.bytes) << dump.output;
  }
}

// Dump adds a comment above each slot braxmoor reads, for example the one above integer 98.
TEST(BraxstateTest, DumpNamesTheSlotsBraxmoorReads) {
  TempDir dir;
  WriteSharedState(dir.path(), "version = 200\ninteger 98 = 1\nstring 117 = C:\\MAIL\\BBS\\\n");
  RunResult dump = Braxstate(dir, "dump API.\\$\\$\\$");
  ASSERT_EQ(dump.exit_code, 0);
  EXPECT_NE(dump.output.find("# import lock: not 0 stops /IMPORT\ninteger 98 = 1\n"),
            std::string::npos)
      << dump.output;
  // A DOS path stays as it is; a slot braxmoor reads is shown even when it is empty.
  EXPECT_NE(dump.output.find("\nstring 117 = C:\\MAIL\\BBS\\\n"), std::string::npos);
  // Slot 5 is not in the input, yet it is listed with an empty value because braxmoor reads it.
  EXPECT_NE(dump.output.find("# program directory: holds BRAXTXT\nstring 5 = \n"),
            std::string::npos);
}

// Each bad case must exit with 1, print nothing on standard output and leave no file named out.
TEST(BraxstateTest, RefusesWhatBraxmoorWouldIgnore) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string command;
    std::string message;  // expected on standard error; standard output stays empty
  };
  dir.Write("old.txt", "version = 199\nstring 5 = /x/\n");
  dir.Write("none.txt", "string 5 = /x/\n");
  dir.Write("past.txt", "version = 200\ncount integers = 3\ninteger 4 = 1\n");
  dir.Write("quote.txt", "version = 200\nstring 1 = \"a\\qb\"\n");
  dir.Write("hostname", "myhost\n");
  dir.Write("text", std::string(64, 'a'));
  // This file holds more bytes than its header accounts for, so dump refuses it instead of
  // guessing.
  dir.Write("longer", Words({200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "x");
  const std::vector<Case> cases = {
      {"version below 200", "write old.txt out", "below 200"},
      {"no version", "write none.txt out", "no version"},
      {"slot past its count", "write past.txt out", "past the count of integers"},
      {"unknown escape", "write quote.txt out", "line 2"},
      {"short file", "dump hostname", "hostname is not a shared state file"},
      {"text file", "dump text", "text is not a shared state file"},
      {"a byte more than announced", "dump longer", "longer is not a shared state file"},
      {"missing file", "dump nothing", "cannot read nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The quiet run checks the exit code and the empty standard output. The message is looked for
    // in a second run that keeps standard error.
    RunResult quiet = Braxstate(dir, c.command + " 2>/dev/null");
    EXPECT_EQ(quiet.exit_code, 1);
    EXPECT_EQ(quiet.output, "");
    EXPECT_NE(Braxstate(dir, c.command).output.find(c.message), std::string::npos);
    EXPECT_FALSE(dir.Exists("out"));
  }
  // An old version is written on request, and dumped with a warning.
  ASSERT_EQ(Braxstate(dir, "write --any-version old.txt old.api").exit_code, 0);
  RunResult dump = Braxstate(dir, "dump old.api 2>&1 >/dev/null");
  EXPECT_EQ(dump.exit_code, 1);
  EXPECT_NE(dump.output.find("version 199"), std::string::npos);
}

TEST(BraxstateTest, ArchiverFieldAndBadArguments) {
  TempDir dir;
  // The config file is made here, 1891 bytes of NULs, with the type 2 command written into the 50
  // bytes at 1841 and padded with NULs.
  ASSERT_EQ(Braxstate(dir, "archiver CFG 2 'unzip -o %1 -d %2'").exit_code, 0);
  std::string config = dir.Read("CFG");
  ASSERT_EQ(config.size(), 1891u);
  EXPECT_EQ(config.substr(0, 1841), std::string(1841, '\0'));
  std::string field = "unzip -o %1 -d %2";
  field.resize(50, '\0');
  EXPECT_EQ(config.substr(1841, 50), field);
  // Type 1 goes in front without touching type 2.
  ASSERT_EQ(Braxstate(dir, "archiver CFG 1 'arc x %1'").exit_code, 0);
  // Type 1's field lies 50 bytes earlier, at 1791, and writing it leaves type 2's field as it was.
  EXPECT_EQ(dir.Read("CFG").substr(1791, 8), "arc x %1");
  EXPECT_EQ(dir.Read("CFG").substr(1841, 50), field);

  // Usage errors exit with 2, unlike the refusals above, which exit with 1. The cases are no
  // arguments, a verb with nothing after it, archiver type 6 and an unknown verb.
  for (const char* args : {"", "write", "dump", "archiver CFG 6 x", "frobnicate a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Braxstate(dir, args).exit_code, 2);
  }
  // A 51-byte command does not fit the 50-byte field and is refused.
  EXPECT_NE(Braxstate(dir, "archiver CFG 3 " + std::string(51, 'x')).exit_code, 0);
  dir.Write("bad.txt", "integer x = 1\n");
  // A slot that is not a number makes write fail.
  EXPECT_NE(Braxstate(dir, "write bad.txt out").exit_code, 0);
}

// A file that cannot be written is named with the system's reason.
TEST(BraxstateTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  TempDir dir;
  dir.Write("state.txt", "version = 200\n");
  struct Case {
    std::string args;
    std::string file;
  };
  // Each target lies in a directory that does not exist. For folder add, the file named is
  // FOLDERS.DAT.new, not the list itself.
  for (const Case& c : std::vector<Case>{
           {"write state.txt none/API.\\$\\$\\$", "none/API.$$$"},
           {"archiver none/READER.CFG 1 unzip", "none/READER.CFG"},
           {"folder add none/FOLDERS.DAT SAVED Saved", "none/FOLDERS.DAT.new"},
       }) {
    SCOPED_TRACE(c.args);
    const RunResult run = Braxstate(dir, c.args);
    EXPECT_EQ(run.exit_code, 1);
    // The reason given is the system's text for a missing directory.
    EXPECT_EQ(run.err, "braxstate: cannot write " + c.file + ": No such file or directory\n");
  }
}

// braxstate folder, installed: a folder list made by `add` is the layout /FOLDERS reads, and the
// purge works on it.
// A journal path that names no file (the home rather than its settings directory, say) is
// told apart from a damaged journal, and says where the journal lies.
TEST(BraxstateTest, AJournalThatIsNotThereIsSaidSoWithWhereToLook) {
  TempDir dir;
  // Both verbs give the same message and leave standard output empty.
  for (const std::string verb : {"show", "drop"}) {
    SCOPED_TRACE(verb);
    const RunResult run = Braxstate(dir, "journal " + verb + " 'IMPORT.$$$'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "braxstate: no journal IMPORT.$$$: a stopped import leaves IMPORT.$$$ in the "
              "settings directory (string 14 of API.$$$; BBS/ID/ in a home that braxstate init "
              "made)\n");
  }
}

TEST(BraxstateFolderTest, AddListAndPurgeWithoutTheReader) {
  TempDir dir;
  // braxstate runs from an installed prefix. Commands run in home, so the relative folders/ paths
  // resolve there.
  const std::string bin = InstallInto(dir.At("prefix")) + "/bin/";
  const std::string folders = dir.MakeDir("home/folders") + "/";
  auto braxstate = [&](const std::string& args) {
    return RunShell(dir.At("home"), "'" + bin + "braxstate' folder " + args);
  };
  RunResult add = braxstate("add folders/FOLDERS.DAT SAVED 'Saved mail'");
  ASSERT_EQ(add.exit_code, 0) << add.output;
  // The first add reports folder number 1 and makes an empty SAVED.FOL beside the list.
  EXPECT_EQ(add.out,
            "Added folder 1 to folders/FOLDERS.DAT: SAVED  Saved mail\n"
            "Made the empty folder file folders/SAVED.FOL\n");
  ASSERT_EQ(braxstate("add folders/FOLDERS.DAT Old 'Kept for years'").exit_code, 0);
  // The list holds both folders in the order they were added, each name in the case it was given.
  const std::string list =
      FolderList({{"SAVED", "Saved mail", ' '}, {"Old", "Kept for years", ' '}});
  EXPECT_EQ(dir.Read("home/folders/FOLDERS.DAT"), list);
  EXPECT_EQ(dir.Read("home/folders/SAVED.FOL"), FolderHeaderBlock(0));
  EXPECT_EQ(dir.Read("home/folders/Old.FOL"), FolderHeaderBlock(0));

  // SAVED.FOL is replaced with two messages. The purge below keeps the first and removes the
  // second.
  FixtureMessage kept = MakeMessage("1", 2), gone = MakeMessage("2", 3, 226);
  dir.Write("home/folders/SAVED.FOL", FolderFile({kept, gone}));
  RunResult shown = braxstate("list folders/FOLDERS.DAT");
  EXPECT_EQ(shown.exit_code, 0);
  // Each folder is listed with its file and that file's size in blocks. A file holding only the
  // header block shows as empty.
  EXPECT_EQ(shown.out,
            "folders/FOLDERS.DAT: 2 folders\n"
            "1  SAVED  Saved mail  folders/SAVED.FOL (5 blocks of messages)\n"
            "2  Old  Kept for years  folders/Old.FOL (empty)\n");

  // The purge runs braxmoor itself. It needs a shared state with string 5 set to the home, which
  // holds BRAXTXT, and string 18 set to the folder directory.
  WriteSharedState(dir.At("home"), "version = 200\nstring 5 = " + dir.At("home") +
                                       "/\nstring 18 = " + folders + "\n");
  WriteFileBytes(dir.At("home/BRAXTXT"), ReadFileBytes(BuiltBraxtxt()));
  // BRAXMOOR_CLOCK fixes the time that stamps each output line.
  RunResult purge =
      RunBraxmoor(dir.At("home"), {"/FOLDERS"}, {{"BRAXMOOR_CLOCK", "2026-12-01 10:00:00"}});
  EXPECT_EQ(purge.out,
            "2026-12-01 10:00 folder Saved mail: 1 kept, 1 removed\n"
            "2026-12-01 10:00 folder Kept for years: empty\n");
  EXPECT_EQ(purge.err, "");
  // Only the kept message is left in SAVED.FOL.
  EXPECT_EQ(dir.Read("home/folders/SAVED.FOL"), FolderFile({kept}));

  // Refused, the list as it was: a name taken (in any case), a name that is no plain one, a title
  // too long, a file that is not a folder list.
  dir.Write("home/folders/NOISE.DAT", std::string(75, 'x'));
  struct Case {
    const char* args;
    const char* message;
  };
  // Each refusal exits with 1 and names its reason on standard error. A name already taken is
  // caught whatever its case.
  for (const Case& c : std::vector<Case>{
           {"add folders/FOLDERS.DAT saved x", "already lists folder saved"},
           {"add folders/FOLDERS.DAT ../X x", "must be 1 to 8 letters"},
           {"add folders/FOLDERS.DAT TOOLONGNM x", "must be 1 to 8 letters"},
           {"add folders/FOLDERS.DAT NEW 123456789012345678901234567890123456789012",
            "longer than 41 bytes"},
           {"add folders/NOISE.DAT NEW x",
            "folders/NOISE.DAT is not a folder list (it is 75 bytes, not whole records of 50)"},
           {"list folders/NOISE.DAT",
            "folders/NOISE.DAT is not a folder list (it is 75 bytes, not whole records of 50)"},
           {"list folders/NONE.DAT", "cannot read folders/NONE.DAT"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = braxstate(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The refusals changed nothing: the list and NOISE.DAT keep their bytes, and no NEW.FOL was
  // made.
  EXPECT_EQ(dir.Read("home/folders/FOLDERS.DAT"), list);
  EXPECT_EQ(dir.Read("home/folders/NOISE.DAT"), std::string(75, 'x'));
  EXPECT_FALSE(dir.Exists("home/folders/NEW.FOL"));
  // Missing or incomplete arguments are usage errors and exit with 2.
  for (const char* args : {"", "list", "add L N", "remove L N"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(braxstate(args).exit_code, 2);
  }
}

}  // namespace
}  // namespace brax::test
