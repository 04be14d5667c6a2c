// Archiver commands judged and run as the shell would: ">NUL" anywhere, a program path with an
// escaped blank or in quotes, and a relative PATH entry for the program's own arj or nomarch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// A script at `relative` inside `dir`, its directories made.
void MakeExecutable(const TempDir& dir, const std::string& relative, const std::string& script) {
  fs::permissions(dir.Write(relative, script), fs::perms::owner_exec, fs::perm_options::add);
}

// ">NUL" before the command's last words is the null device too: no file named NUL is left.
TEST(ArchiverWordsE2e, NulAnywhereInTheCommandIsTheNullDevice) {
  for (const char* command :
       {"unzip -o %1 >NUL -d %2", "unzip -o %1 -d %2 >nul 2>NUL", "unzip -o %1 -d %2 > NUL"}) {
    SCOPED_TRACE(command);
    ImportHome h;
    h.SetArchiver(command);
    const std::string packet = h.ZipPacket("P.QWK", SmallBoardPacket());
    RunResult r = h.Run({"/IMPORT", packet});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("3 messages stored"), std::string::npos) << r.out;
    for (const std::string& dir : {h.home, h.work, h.inbox}) {
      EXPECT_FALSE(fs::exists(dir + "NUL")) << dir;
      EXPECT_FALSE(fs::exists(dir + "nul")) << dir;
    }
  }
}

// A program path with an escaped blank, or in quotes, is the user's program, which runs; a DOS
// program the shell cannot start still leaves the unpacking to braxmoor. (Single quotes are in
// the unit table: the fixture writes the command inside them.)
TEST(ArchiverWordsE2e, EscapedAndQuotedProgramPathsRunAsTheShellWould) {
  struct Case {
    const char* command;
    bool own_program_runs;
  };
  const std::vector<Case> cases = {
      {"my\\ tools/unz %1 %2", true},
      {"\"my tools\"/unz %1 %2", true},
      {"'PKUNZIP.EXE' -o %1 %2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ImportHome h;
    MakeExecutable(h.dir, "home/my tools/unz",
                   "#!/bin/sh\ntouch \"" + h.home + "RAN\"\nexec unzip -o -qq \"$1\" -d \"$2\"\n");
    h.SetArchiver(c.command);
    const std::string packet = h.ZipPacket("P.QWK", SmallBoardPacket());
    RunResult r = h.Run({"/IMPORT", packet});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(fs::exists(h.home + "RAN"), c.own_program_runs);
    EXPECT_NE(r.out.find("3 messages stored"), std::string::npos) << r.out;
  }
}

// The program's own ARJ unpacking finds arj through a relative PATH entry, which counts from
// the directory braxmoor was started in, though arj runs in another.
TEST(ArchiverWordsE2e, RelativePathEntryFindsArj) {
  ImportHome h;
  h.SetArchiver("ARJ.EXE e %1 %2", 3);
  const std::string stage = h.dir.MakeDir("stage") + "/";
  for (const auto& [name, bytes] : SmallBoardPacket()) WriteFileBytes(stage + name, bytes);
  // A stand-in for arj: "arj e -y PACKET" leaves the packet's files in its directory.
  MakeExecutable(h.dir, "home/tools/arj", "#!/bin/sh\ncp \"" + stage + "\"* .\n");
  WriteFileBytes(h.inbox + "P.QWK", std::string("\x60\xEA", 2) + "an arj packet");
  RunResult r = h.Run({"/IMPORT", "inbox/P.QWK"}, {{"PATH", "tools:/usr/bin:/bin"}});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kFixtureStamp + std::string("packet inbox/P.QWK: from Test Board (TESTBBS); ") +
                       "3 messages stored, 0 personal, 2 conferences; renamed to P.!WK\n");
}

}  // namespace
}  // namespace brax::test
