// The braxstate tool: the API.$$$ it writes, its dump, and the archiver fields.
#include <gtest/gtest.h>

#include "control/shared_state.h"
#include "support/e2e.h"

namespace brax::test {
namespace {

RunResult Braxstate(const TempDir& dir, const std::string& args) {
  return RunShell(dir.path(), "'" + BraxstateBinary() + "' " + args);
}

TEST(BraxstateTest, WritesTheLayoutTheProgramReads) {
  TempDir dir;
  WriteSharedState(dir.path(),
                   "# comment\n\nversion = 201\ninteger 2 = -1\nlong 1 = 70000\n"
                   "switch 2 = 5\nstring 1 = a b  \n");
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

TEST(BraxstateTest, DumpWritesBackTheSameFile) {
  TempDir dir;
  WriteSharedState(dir.path(),
                   "integer 0 = -1\ninteger 98 = 0\nlong 3 = 4096\nswitch 41 = 0\n"
                   "string 14 = /home/me/qwk settings/\nstring 20 =  lead\nstring 30 =\n");
  RunResult dump = Braxstate(dir, "dump API.\\$\\$\\$");
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  dir.Write("again.txt", dump.output);
  ASSERT_EQ(Braxstate(dir, "write again.txt copy.api").exit_code, 0);
  EXPECT_EQ(dir.Read("copy.api"), dir.Read("API.$$$"));
}

TEST(BraxstateTest, ArchiverFieldAndBadArguments) {
  TempDir dir;
  ASSERT_EQ(Braxstate(dir, "archiver CFG 2 'unzip -o %1 -d %2'").exit_code, 0);
  std::string config = dir.Read("CFG");
  ASSERT_EQ(config.size(), 1891u);
  EXPECT_EQ(config.substr(0, 1841), std::string(1841, '\0'));
  std::string field = "unzip -o %1 -d %2";
  field.resize(50, '\0');
  EXPECT_EQ(config.substr(1841, 50), field);
  // Type 1 goes in front without touching type 2.
  ASSERT_EQ(Braxstate(dir, "archiver CFG 1 'arc x %1'").exit_code, 0);
  EXPECT_EQ(dir.Read("CFG").substr(1791, 8), "arc x %1");
  EXPECT_EQ(dir.Read("CFG").substr(1841, 50), field);

  for (const char* args : {"", "write", "dump", "archiver CFG 6 x", "frobnicate a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Braxstate(dir, args).exit_code, 2);
  }
  EXPECT_NE(Braxstate(dir, "archiver CFG 3 " + std::string(51, 'x')).exit_code, 0);
  dir.Write("bad.txt", "integer x = 1\n");
  EXPECT_NE(Braxstate(dir, "write bad.txt out").exit_code, 0);
}

}  // namespace
}  // namespace brax::test
