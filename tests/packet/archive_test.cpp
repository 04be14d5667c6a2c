/*
 * Tests archive type detection, the external program runner and packet unpacking against a
 * temporary reader home. RecordingConsole copies the screen each time the terminal is handed to a
 * command and counts the resumes. This lets a test see what was shown during a run and whether the
 * screen was restored afterwards. RunnerHome builds a Context on that console and a memory pool,
 * and sets the work and configuration directories. It also writes a shell script that saves its
 * arguments, one per line, to args.txt next to itself. Configure writes an archive type's command
 * into READER.CFG, where UnpackPacket looks up the command for the detected type.
 */
#include "packet/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/host.h"
#include "screen/toolkit.h"
#include "support/e2e.h"

namespace brax {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::TempDir;

// A console that keeps the screen as it stood when the terminal was handed to a command.
class RecordingConsole : public Console {
 public:
  void Changed() override {}
  int WaitKey() override { return kKeyEsc; }
  int WaitKeyFor(uint32_t) override { return 0; }
  int PollKey() override { return 0; }
  void Tone(int, int) override {}
  void Bell() override {}
  // This captures the screen as it stands when the command takes the terminal.
  void SuspendForCommand() override { during.push_back(screen_); }
  void ResumeAfterCommand() override { ++resumed; }
  void Close() override {}

  std::vector<TextBuffer> during;
  int resumed = 0;
};

std::string Row(const TextBuffer& screen, int row) {
  std::string text;
  for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(screen.at(row, c).ch);
  return text;
}

// A reader home with a configuration file, a work directory and a script that records the words
// it was started with.
struct RunnerHome {
  // console and memory are declared before ctx, so they are built before ctx takes them.
  RunnerHome() : ctx(console, memory) {
    work = dir.MakeDir("work") + "/";
    ctx.state.string(kApiWorkDir) = work;
    ctx.state.string(kApiConfigDir) = dir.path() + "/";
    ctx.state.string(kApiConfigName) = "READER.CFG";
    // The script writes into its own directory, found from $0, so tests can read args.txt wherever
    // the command runs.
    dir.Write("a.sh", "d=$(dirname \"$0\"); printf '%s\\n' \"$@\" > \"$d/args.txt\"\n");
    script = "sh " + dir.At("a.sh");
  }
  // Writes the 50-byte command field of an archive type.
  void Configure(int type, const std::string& command) {
    std::string bytes = dir.Exists("READER.CFG") ? dir.Read("READER.CFG") : std::string();
    // Each type's field is 50 bytes, with the first at offset 1741. A shorter file is padded with
    // zero bytes up to the end of the field.
    const size_t offset = 1741 + 50 * static_cast<size_t>(type);
    if (bytes.size() < offset + 50) bytes.resize(offset + 50, '\0');
    std::string field = command;
    // The command is padded with blanks to fill the whole field.
    field.resize(50, ' ');
    bytes.replace(offset, 50, field);
    dir.Write("READER.CFG", bytes);
  }
  // The marker tells a program that never ran apart from one that ran with no arguments.
  std::string Args() const { return dir.Exists("args.txt") ? dir.Read("args.txt") : "(not run)"; }

  TempDir dir;
  RecordingConsole console;
  MemoryPool memory;
  Context ctx;
  std::string work, script;
};

TEST(ArchiveTest, TypeFromTheFirstBytes) {
  // A single "P" is enough for type 1. Letter case matters: "zoo 2" and "xx-LH5" give 0, and so
  // does empty input.
  const std::vector<std::pair<std::string, int>> cases = {
      {"PK\x03\x04", 1}, {"P", 1},     {"P-lh5", 1},      {"\x1A\x08", 2}, {"\x60\xEA", 3},
      {"xx-lh5-", 4},    {"ZO-lh", 4}, {"ZOO 2.10", 5},   {"zoo 2", 0},    {"xx-LH5", 0},
      {"ZO", 0},         {"", 0},      {"MZ\x90\x00", 0},
  };
  for (const auto& [bytes, type] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(DetectArchiveType(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              type);
  }
}

TEST(RunnerTest, OptionWordsAreTakenOut) {
  struct Case {
    std::string command;  // after the script
    std::string args;
  };
  const std::vector<Case> cases = {
      {" one /NSA two /INSTALL three /RAM 64 four /DISPLAY five", "one\nA\ntwo\nthree\nfour\n"},
      {" /CLS/CLS x /cga /Cursor_On", "/CLS\nx\n"},
      {" @API$(30) @API(18)", "BOARD\n7\n"},
      {" x /PAUSE /API:9 y", "x\ny\n"},
      // A rest beginning with "/" is no value here, a path included.
      {" /LIST /tmp/keep me", "/tmp/keep\nme\n"},
      {" /API /OUT x", "\n"},
      {" /IN:/OUT a b", "b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunnerHome home;
    home.ctx.state.string(30) = "BOARD";
    home.ctx.state.integer(18) = 7;
    RunExternalProgram(home.ctx, home.script + c.command);
    EXPECT_EQ(home.Args(), c.args);
  }
}

// When nothing but option words is left, or the command is empty, nothing runs and the console is
// never handed over.
TEST(RunnerTest, OnlyOptionWordsRunNothing) {
  RunnerHome home;
  RunExternalProgram(home.ctx, "/CLS /NOCLS /IN x /DISPLAY sh -c 'touch RAN'");
  RunExternalProgram(home.ctx, "");
  EXPECT_TRUE(home.console.during.empty());
  EXPECT_EQ(home.console.resumed, 0);
}

TEST(RunnerTest, ScreenIsShownOrKeptAndRestored) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    RunnerHome home;
    PutText(home.ctx, "Import list", 5, 7, 0x1E);
    home.ctx.screen().cursor = CursorState{10, 20, 6, 7, false};
    // /NOCLS keeps the current screen and hides the cursor during the run. Without it, the screen
    // is cleared, the command is echoed after "DOS: " cut to 74 characters, a 0xC4 rule is drawn
    // on row 2, and the cursor is shown.
    RunExternalProgram(home.ctx, home.script + " run" + (quiet ? " /NOCLS" : ""));
    EXPECT_EQ(home.Args(), "run\n");
    ASSERT_EQ(home.console.during.size(), 1u);
    EXPECT_EQ(home.console.resumed, 1);
    const TextBuffer& during = home.console.during[0];
    if (quiet) {
      EXPECT_EQ(Row(during, 5).substr(6, 11), "Import list");
      EXPECT_FALSE(during.cursor.visible);
    } else {
      std::string echo = "DOS: " + (home.script + " run").substr(0, 74);
      echo.resize(80, ' ');
      EXPECT_EQ(Row(during, 1), echo);
      EXPECT_EQ(Row(during, 2), std::string(80, '\xC4'));
      EXPECT_EQ(Row(during, 5), std::string(80, ' '));
      EXPECT_TRUE(during.cursor.visible);
    }
    // Afterwards the earlier text, attribute and cursor position come back, and the cursor is
    // hidden again.
    const TextBuffer& after = home.ctx.screen();
    EXPECT_EQ(Row(after, 5).substr(6, 11), "Import list");
    EXPECT_EQ(after.at(5, 7).attr, 0x1E);
    EXPECT_EQ(after.cursor.row, 10);
    EXPECT_EQ(after.cursor.column, 20);
    EXPECT_FALSE(after.cursor.visible);
  }
}

TEST(RunnerTest, QuietRunSendsOutputToTheNullDevice) {
  RunnerHome home;
  // The script's name must hold no option word: "/out.sh" would lose "/OUT" and its value.
  home.dir.Write("quiet.sh",
                 "exec 3>&1\nreadlink /proc/self/fd/3 > \"$(dirname \"$0\")/res.txt\"\n");
  RunExternalProgram(home.ctx, "sh " + home.dir.At("quiet.sh") + " /NOCLS");
  EXPECT_EQ(home.dir.Read("res.txt"), "/dev/null\n");
}

TEST(UnpackTest, MarkersAreFilledWithQuotedHostPaths) {
  RunnerHome home;
  // %1 becomes the packet path and %2 the work directory, and a marker used twice is filled twice.
  // The space in "in box" still arrives as a single argument.
  home.Configure(1, home.script + " %1 %2 %3 %1");
  const std::string packet = home.dir.Write("in box/X.QWK", "PK\x03\x04");
  UnpackPacket(home.ctx, packet, home.work);
  EXPECT_EQ(home.Args(), packet + "\n" + home.work + "\n" + packet + "\n");
}

TEST(UnpackTest, NothingRunsWithoutTypeCommandOrFile) {
  RunnerHome home;
  home.Configure(1, home.script + " %1");
  // Neither an unknown type nor a type-2 archive with no configured command runs anything. The
  // same holds for a missing packet and a missing configuration file.
  const std::vector<std::pair<std::string, std::string>> packets = {
      {"unknown.qwk", "MZ not an archive"}, {"arc.qwk", "\x1A arc"}};
  for (const auto& [name, bytes] : packets) {
    SCOPED_TRACE(name);
    UnpackPacket(home.ctx, home.dir.Write(name, bytes), home.work);
  }
  UnpackPacket(home.ctx, home.dir.At("missing.qwk"), home.work);
  home.ctx.state.string(kApiConfigName) = "MISSING.CFG";
  UnpackPacket(home.ctx, home.dir.Write("zip.qwk", "PK"), home.work);
  EXPECT_EQ(home.Args(), "(not run)");
  EXPECT_TRUE(home.console.during.empty());
}

// A real packet: CONTROL.DAT and MESSAGES.DAT zipped (or arj'ed) by the real archiver.
std::string MakeArchive(const TempDir& dir, const std::string& tool) {
  dir.Write("src/CONTROL.DAT", "Board\r\n");
  dir.Write("src/MESSAGES.DAT", std::string(256, 'M'));
  // zip -j stores bare names; zip adds ".zip" to the name "packet", while arj is given the ".qwk"
  // name in full.
  std::string command = tool == "zip" ? "zip -q -j packet CONTROL.DAT MESSAGES.DAT"
                                      : "arj a -e packet.qwk CONTROL.DAT MESSAGES.DAT >/dev/null";
  auto result = RunShell(dir.At("src"), command);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::string name = tool == "zip" ? "src/packet.zip" : "src/packet.qwk";
  return dir.Read(name);
}

void ExpectUnpacked(const TempDir& dir) {
  EXPECT_EQ(dir.Read("work/CONTROL.DAT"), "Board\r\n");
  EXPECT_EQ(dir.Read("work/MESSAGES.DAT"), std::string(256, 'M'));
}

TEST(UnpackTest, RealZipPacketUnpacksWithUnzip) {
  for (const std::string flag : {"", " /NOCLS"}) {
    SCOPED_TRACE(flag);
    RunnerHome home;
    home.Configure(1, "unzip -qq -o %1 -d %2" + flag);
    const std::string packet = home.dir.Write("inbox/BOARD.QWK", MakeArchive(home.dir, "zip"));
    UnpackPacket(home.ctx, packet, home.work);
    ExpectUnpacked(home.dir);
    ASSERT_EQ(home.console.during.size(), 1u);
    EXPECT_EQ(Row(home.console.during[0], 2) == std::string(80, '\xC4'), flag.empty());
  }
}

TEST(UnpackTest, RealArjPacketUnpacksWithArj) {
  // The arj case is skipped when no arj command is found on the path.
  if (RunShell("/", "command -v arj").exit_code != 0) {
    GTEST_SKIP() << "arj is not installed (scripts/ensure-deps.sh installs it)";
  }
  RunnerHome home;
  home.Configure(3, "arj e -y %1 %2 /NOCLS");
  const std::string packet = home.dir.Write("inbox/BOARD.QWK", MakeArchive(home.dir, "arj"));
  UnpackPacket(home.ctx, packet, home.work);
  ExpectUnpacked(home.dir);
}

// No file named PWNED anywhere below `root` or in the current directory.
bool Pwned(const TempDir& dir) {
  for (const auto& f : dir.ListFiles()) {
    if (fs::path(f).filename() == "PWNED") return true;
  }
  // The current directory is checked too, in case a shell command created the file there.
  return fs::exists("PWNED");
}

TEST(UnpackTest, HostileNamesAreOnlyFileNames) {
  // Each name holds shell characters, an @API marker, an option word or % markers. It must reach
  // unzip as a plain path: the packet still unpacks, and no PWNED file appears.
  const std::vector<std::string> names = {
      "inbox/x;touch PWNED;.qwk", "inbox/a$(touch PWNED).qwk",
      "inbox/b`touch PWNED`.qwk", "inbox/q'; touch PWNED; '.qwk",
      "inbox/x@API$(5).qwk",      "home/me/inbox/x.qwk",
      "IN/x /DISPLAY.qwk",        "inbox/%2 %1.qwk",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RunnerHome home;
    home.ctx.state.string(kApiProgramDir) = "EXPANDED";
    home.Configure(1, "unzip -qq -o %1 -d %2 /NOCLS");
    const std::string packet = home.dir.Write(name, MakeArchive(home.dir, "zip"));
    UnpackPacket(home.ctx, packet, home.work);
    ExpectUnpacked(home.dir);
    EXPECT_FALSE(Pwned(home.dir));
  }
}

TEST(UnpackTest, HostileTargetDirectoryIsOnlyADirectory) {
  RunnerHome home;
  home.Configure(1, "unzip -qq -o %1 -d %2 /NOCLS");
  // The directory name holds shell characters and an option word, yet it is passed as one path and
  // the files land inside it.
  const std::string target = home.dir.MakeDir("w;touch PWNED;/IN $(touch PWNED)") + "/";
  const std::string packet = home.dir.Write("inbox/X.QWK", MakeArchive(home.dir, "zip"));
  UnpackPacket(home.ctx, packet, target);
  EXPECT_TRUE(fs::exists(target + "CONTROL.DAT"));
  EXPECT_FALSE(Pwned(home.dir));
}

}  // namespace
}  // namespace brax
