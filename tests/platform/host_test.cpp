/*
 * Tests the host layer: a clock that can be pinned through the environment, timer ticks, running
 * commands through a shell or a program directly, quoting and null-device rewriting of command
 * text, deciding whether a command word can be started, the resident datagram and the VGA switch.
 * CommandTest clears COMSPEC and runs each test inside a fresh temporary directory, then returns
 * to the old working directory, so relative files written by commands land where dir_ reads them.
 * Environment changes go through ScopedEnvironment and are undone when it goes out of scope.
 */
#include "platform/host.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform_fixture.h"

namespace brax {
namespace {

TEST(Clock, FixedClockFromEnvironment) {
  test::ScopedEnvironment env;
  env.Set("BRAXMOOR_CLOCK", "2026-03-07 09:05:01");
  DateTime t = Now();
  // The pinned value is given as year-month-day, while FormatDate prints month-day-year, as
  // 03-07-2026 shows.
  EXPECT_EQ(FormatDate(t), "03-07-2026");
  EXPECT_EQ(FormatTime(t), "09:05:01");
  env.Set("BRAXMOOR_CLOCK", "not a time");
  EXPECT_GE(Now().year, 2020);  // falls back to the system clock
}

TEST(Clock, TimerTicksCountForward) {
  uint32_t a = TimerTicks();
  usleep(120 * 1000);  // a little over two ticks
  uint32_t passed = TimerTicks() - a;
  EXPECT_GE(passed, 2u);
  // Elapsed ticks are only bounded loosely from both sides, so a slow scheduler does not fail the
  // test.
  EXPECT_LE(passed, 60u);
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Unset("COMSPEC");
    // The old directory is kept for TearDown; changing into dir_ makes relative output such as
    // out.txt land in the temporary directory.
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }
  test::TempDir dir_;
  test::ScopedEnvironment env_;
  char old_cwd_[4096];
};

TEST_F(CommandTest, ShellQuoteKeepsHostileNamesOneInertWord) {
  // Each name carries a shell metacharacter, quote, blank, newline, glob or redirection, and the
  // empty name and the name made only of single quotes cover the edge cases.
  const std::string names[] = {
      "a;rm -rf x.qwk", "it's.qwk",  "$(touch pwned).qwk",
      "`touch pwned`",  "a b  c",    "\"quoted\"",
      "back\\slash",    "new\nline", "*.*",
      "x>NUL",          "",          "'''",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // printf %s prints its argument unchanged with no newline, so out.txt matches the name only if
    // the quoted name reached printf as one literal word.
    ASSERT_EQ(RunCommandInterpreter("printf %s " + ShellQuote(name) + " >out.txt").exit_status, 0);
    EXPECT_EQ(dir_.Read("out.txt"), name);
  }
  // Had a substitution run, a file named pwned would exist, or pwned).qwk if the word had been
  // split.
  EXPECT_FALSE(dir_.Exists("pwned"));
  EXPECT_FALSE(dir_.Exists("pwned).qwk"));
  // A name that starts with '-' cannot pass for an option.
  ASSERT_EQ(RunCommandInterpreter("printf %s " + ShellQuote("-rf.qwk") + " >out.txt").exit_status,
            0);
  // The leading-dash name comes back prefixed with ./, so the program sees a path rather than an
  // option.
  EXPECT_EQ(dir_.Read("out.txt"), "./-rf.qwk");
}

TEST_F(CommandTest, InterpreterStatusAndNulSuffix) {
  struct Case {
    std::string command;
    int exit_status;
    int signal;
  };
  // A normal exit gives its code and signal 0, and an unknown program gives 127 but still counts
  // as started. A command killed by SIGTERM gives exit_status -1 and the signal number.
  const Case cases[] = {
      {"exit 3", 3, 0},
      {"true", 0, 0},
      {"echo hidden >NUL", 0, 0},
      {"echo hidden >nul", 0, 0},
      {"exit 127", 127, 0},
      {"no-such-program-here", 127, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"exit 2 >NUL", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandStatus status = RunCommandInterpreter(c.command);
    EXPECT_TRUE(status.started);
    EXPECT_EQ(status.exit_status, c.exit_status);
    EXPECT_EQ(status.signal, c.signal);
  }
  // The >NUL and >nul redirections left no file behind.
  EXPECT_TRUE(dir_.ListFiles().empty());
  env_.Set("COMSPEC", dir_.path() + "/no-such-shell");
  // A COMSPEC naming a missing file makes started false, which is distinct from a shell that
  // starts and then fails.
  EXPECT_FALSE(RunCommandInterpreter("true").started);
}

// ">NUL" anywhere in a command is the null device, as on DOS: no file named NUL is left, and
// quoted text or a longer name stays as it is.
TEST_F(CommandTest, NulAnywhereIsTheNullDevice) {
  const struct {
    const char* command;
    const char* shell_gets;
  } cases[] = {
      {"unzip -o x >NUL -d y", "unzip -o x >/dev/null -d y"},
      {"a 2>NUL && b >>nul", "a 2>/dev/null && b >>/dev/null"},
      {"a > NUL;b", "a > /dev/null;b"},
      {"a >NUL.TXT", "a >NUL.TXT"},
      {"a >NULL", "a >NULL"},
      {"echo '>NUL' \">NUL\" \\>NUL", "echo '>NUL' \">NUL\" \\>NUL"},
      {"a >NUL", "a >/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(NullDeviceRedirects(c.command), c.shell_gets);
  }
  ASSERT_EQ(RunCommandInterpreter("echo hidden >NUL; echo shown >out.txt").exit_status, 0);
  EXPECT_EQ(dir_.Read("out.txt"), "shown\n");
  EXPECT_FALSE(dir_.Exists("NUL"));
}

// A relative PATH entry counts from the current directory and gives an absolute path, which
// stays right when the program is then run from another directory.
TEST_F(CommandTest, RelativePathEntryGivesAnAbsoluteProgram) {
  dir_.Write("tools/arj", "#!/bin/sh\n");
  std::filesystem::permissions(dir_.At("tools/arj"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // tools is a relative entry, resolved against the working directory that SetUp made dir_.
  env_.Set("PATH", "tools:/usr/bin:/bin");
  EXPECT_EQ(FindProgramOnPath("arj"), dir_.path() + "/tools/arj");
  // Run from / with the absolute path, the script is still found.
  EXPECT_EQ(RunProgram({FindProgramOnPath("arj")}, "/", 1 << 20), 0);
}

// The first word ends at the first blank the shell does not take as quoted or escaped.
TEST(FirstCommandWord, EndsAtTheFirstBlankOutsideQuotes) {
  const struct {
    const char* command;
    const char* word;
  } cases[] = {
      {"unzip -o %1 -d %2", "unzip"},
      {" \tunzip", "unzip"},
      {"my\\ tools/unz -o", "my\\ tools/unz"},
      {"\"my tools/unz\" -o", "\"my tools/unz\""},
      {"'a b'c d", "'a b'c"},
      {"\"a\\\" b\" c", "\"a\\\" b\""},
      {"'a\\' b", "'a\\'"},
      {"unz\\", "unz\\"},
      {"\"open quote", "\"open quote"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(FirstCommandWord(c.command), c.word);
  }
}

TEST_F(CommandTest, WhatTheDefaultShellCanStart) {
  dir_.Write("script.sh", "#!/bin/sh\n");
  std::filesystem::permissions(dir_.At("script.sh"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  dir_.Write("plain.txt", "not a program");
  dir_.Write("my tools/unz", "#!/bin/sh\n");
  std::filesystem::permissions(dir_.At("my tools/unz"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // Builtins, dot, assignments and a word with an expansion count as runnable, and quoted or
  // escaped paths are checked after unquoting. DOS-style names, a non-executable file, missing
  // paths and the upper-case UNZIP do not count.
  const struct {
    const char* word;
    bool runnable;
  } cases[] = {
      {"unzip", true},
      {"cd", true},
      {".", true},
      {"/bin/sh", true},
      {"./script.sh", true},
      {"$HOME/unzip", true},
      {"'PKUNZIP.EXE'", false},
      {"\"./script.sh\"", true},
      {"'./scr'ipt.sh", true},
      {"./no\\ such", false},
      {"my\\ tools/unz", true},
      {"'my tools/unz'", true},
      {"\"my tools\"/unz", true},
      {"my\\ tools/none", false},
      {"X=1", true},
      {"PKUNZIP.EXE", false},
      {"PKUNZIP", false},
      {"C:\\UTIL\\ARJ.EXE", false},
      {"./plain.txt", false},
      {"/no/such/unzip", false},
      {"UNZIP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(CanRunCommandWord(c.word), c.runnable);
  }
  // COMSPEC unset or set to /bin/sh counts as the default interpreter, while a COMSPEC naming
  // another program does not.
  EXPECT_TRUE(UsesDefaultCommandInterpreter());
  env_.Set("COMSPEC", "/bin/sh");
  EXPECT_TRUE(UsesDefaultCommandInterpreter());
  env_.Set("COMSPEC", dir_.At("script.sh"));
  EXPECT_FALSE(UsesDefaultCommandInterpreter());
}

TEST_F(CommandTest, ProgramsRunWithoutAShellAndWithinTheSizeLimit) {
  const std::string shell = FindProgramOnPath("sh");
  ASSERT_FALSE(shell.empty());
  // Words reach the program as they are; the working directory is the one given.
  EXPECT_EQ(
      RunProgram({shell, "-c", "printf %s \"$1\" >out.txt", "sh", "a;b $(x)"}, dir_.path(), 1000),
      0);
  EXPECT_EQ(dir_.Read("out.txt"), "a;b $(x)");
  // Output past the 1000-byte limit makes RunProgram return non-zero and stops the file at the
  // limit.
  EXPECT_NE(RunProgram({shell, "-c", "head -c 5000 /dev/zero >big.bin"}, dir_.path(), 1000), 0);
  EXPECT_LE(std::filesystem::file_size(dir_.At("big.bin")), 1000u);
  // A program that cannot be started gives -1, which is set apart from a non-zero exit.
  EXPECT_EQ(RunProgram({dir_.At("no-such-program")}, dir_.path(), 1000), -1);
}

TEST(ResidentLink, DatagramCarriesWordsTextAndNul) {
  test::TempDir dir;
  std::string path = dir.path() + "/resident.sock";
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The final byte of sun_path stays zero from the {} initialisation, so the path remains
  // terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  test::ScopedEnvironment env;
  env.Set("BRAXMOOR_RESIDENT", path);
  SendResidentDatagram(0xFF01, 0x1234, "/STOP");
  char buf[64];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // Each word is sent low byte first, so 0xFF01 gives 01 FF and 0x1234 gives 34 12; then come the
  // text and a terminating NUL, ten bytes in all.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), std::string("\x01\xFF\x34\x12/STOP\0", 10));
  env.Unset("BRAXMOOR_RESIDENT");
  SendResidentDatagram(0xFF01, 0, "/STOP");
  // Without BRAXMOOR_RESIDENT nothing is sent, so the non-blocking recv finds no datagram and
  // fails.
  EXPECT_LT(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 0);
  close(fd);
}

TEST(Vga, OnlyWhenAskedFor) {
  test::ScopedEnvironment env;
  env.Unset("BRAXMOOR_VGA");
  EXPECT_FALSE(IsVgaDisplay());
  env.Set("BRAXMOOR_VGA", "1");
  EXPECT_TRUE(IsVgaDisplay());
  env.Set("BRAXMOOR_VGA", "yes");
  // Only the value "1" turns VGA on; "yes" does not.
  EXPECT_FALSE(IsVgaDisplay());
}

}  // namespace
}  // namespace brax
