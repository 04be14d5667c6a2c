/*
 * Tests RunLogLine's fixed-column log line and FinalReport. When ctx.final_message is set,
 * FinalReport appends a line to BRAXMOOR.LOG in the home directory, draws the message centred on
 * row 12 in a box and sounds alert tones. The fixture builds a TestContext whose console records
 * to screen.log, which is read back after Close to get the tones.
 */
#include "control/final_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/e2e.h"
#include "support/test_context.h"

namespace brax {
namespace {

// The date, time and a space take 20 characters, and the BBS name is cut or padded to 8 plus a
// space, so the message always starts at index 29.
TEST(RunLogLineTest, Columns) {
  DateTime when{2026, 3, 4, 5, 6, 7};
  struct Case {
    const char* bbs;
    const char* expected;
  };
  const Case cases[] = {
      {"ELEVENCHARS", "03-04-2026 05:06:07 ELEVENCH Locked\r\n"},
      {"AB", "03-04-2026 05:06:07 AB       Locked\r\n"},
      {"", "03-04-2026 05:06:07          Locked\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bbs);
    std::string line = RunLogLine(when, c.bbs, "Locked");
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.substr(29, 6), "Locked");  // column 30 on
  }
}

// A name a packet gave, inside the message, reaches the log without its control characters; the
// reader's code page stays as it is.
TEST(RunLogLineTest, ControlCharactersBecomeQuestionMarks) {
  DateTime when{2026, 3, 4, 5, 6, 7};
  // ESC and BEL become "?", while the byte 0x82 passes unchanged.
  EXPECT_EQ(RunLogLine(when, "A\x1b", "Not stored: \x1b]0;x\x07\x82.QWK"),
            "03-04-2026 05:06:07 A?       Not stored: ?]0;x?\x82.QWK\r\n");
}

class FinalReportTest : public ::testing::Test {
 protected:
  // dir_ is declared before t_, so the temporary directory exists before the console opens its log
  // inside it.
  FinalReportTest() : t_("", dir_.At("screen.log")) {
    t_.ctx.state.strings[kApiHomeDir] = dir_.path() + "/";
    t_.ctx.state.strings[kApiBbsName] = "MYBBS";
    // The colour switch is left at -1 here, and the monochrome test sets it to 0.
    t_.ctx.state.switches[kSwitchColour] = -1;
  }
  // Closes the console before reading its log, so that all recorded tones are present.
  test::ScreenLog Finish() {
    t_.console->Close();
    return test::ReadScreenLog(dir_.At("screen.log"));
  }
  // Collects characters from the screen grid, one cell per column.
  std::string RowText(int row, int column, int length) {
    std::string s;
    for (int c = column; c < column + length; ++c)
      s += static_cast<char>(t_.ctx.screen().at(row, c).ch);
    return s;
  }
  test::TempDir dir_;
  test::TestContext t_;
};

TEST_F(FinalReportTest, NoFinalMessageDoesNothing) {
  FinalReport(t_.ctx);
  test::ScreenLog log = Finish();
  EXPECT_TRUE(log.tones.empty());
  EXPECT_FALSE(dir_.Exists("BRAXMOOR.LOG"));
  // 0x07 is the attribute the cell keeps when nothing was drawn.
  EXPECT_EQ(t_.ctx.screen().at(12, 31).attr, 0x07);
}

TEST_F(FinalReportTest, LogScreenAndFivePairs) {
  ::setenv("BRAXMOOR_CLOCK", "2026-03-04 05:06:07", 1);
  // A 20-character message starts at column (80 - 20) / 2 + 1 = 31, and a 78-character one at (80
  // - 78) / 2 + 1 = 2.
  t_.ctx.final_message = std::string(20, 'M');
  dir_.Write("BRAXMOOR.LOG", "earlier line\r\n");
  FinalReport(t_.ctx);
  // Two calls append two lines after the existing text and sound their tones twice.
  FinalReport(t_.ctx);
  ::unsetenv("BRAXMOOR_CLOCK");
  const std::string line = "03-04-2026 05:06:07 MYBBS    " + std::string(20, 'M') + "\r\n";
  EXPECT_EQ(dir_.Read("BRAXMOOR.LOG"), "earlier line\r\n" + line + line);

  EXPECT_EQ(RowText(12, 31, 20), std::string(20, 'M'));
  EXPECT_EQ(t_.ctx.screen().at(12, 30).ch, ' ');
  EXPECT_EQ(t_.ctx.screen().at(12, 31).attr, 0x4E);
  EXPECT_EQ(t_.ctx.screen().at(1, 1).attr, 0x70);
  EXPECT_EQ(t_.ctx.screen().at(15, 77).attr, 0x08);  // shadow on a colour display
  test::ScreenLog log = Finish();
  std::vector<std::pair<int, int>> pairs;
  // Each call sounds five pairs of 2000/2 and 500/4, so two calls give 20 tones, and the first ten
  // are compared.
  for (int i = 0; i < 10; ++i) pairs.push_back(i % 2 == 0 ? std::pair{2000, 2} : std::pair{500, 4});
  EXPECT_EQ(log.tones.size(), 20u);
  log.tones.resize(10);
  EXPECT_EQ(log.tones, pairs);
}

TEST_F(FinalReportTest, ShortAlertMonochromeAndLongMessage) {
  // A short alert sounds a single tone instead of five pairs.
  t_.ctx.state.switches[kSwitchShortAlert] = 1;
  t_.ctx.state.switches[kSwitchColour] = 0;
  t_.ctx.final_message = std::string(78, 'L');
  FinalReport(t_.ctx);
  EXPECT_EQ(RowText(12, 2, 78), std::string(78, 'L'));
  EXPECT_EQ(t_.ctx.screen().at(11, 10).attr, 0x0F);
  EXPECT_EQ(t_.ctx.screen().at(15, 77).attr, 0x70);  // no shadow in monochrome
  test::ScreenLog log = Finish();
  EXPECT_EQ(log.tones, (std::vector<std::pair<int, int>>{{2000, 2}}));
}

TEST_F(FinalReportTest, UnwritableLogStillShowsAndSounds) {
  if (::geteuid() == 0) {
    // root writes anywhere: point the home directory at a path that cannot exist instead.
    t_.ctx.state.strings[kApiHomeDir] = dir_.path() + "/missing/dir/";
  } else {
    ::chmod(dir_.path().c_str(), 0555);
  }
  t_.ctx.final_message = "Stopped";
  FinalReport(t_.ctx);
  ::chmod(dir_.path().c_str(), 0755);
  // No directory is created for the log.
  EXPECT_FALSE(dir_.Exists("missing"));
  EXPECT_EQ(RowText(12, 37, 7), "Stopped");
  // The full five pairs still sound when the log cannot be written.
  EXPECT_EQ(Finish().tones.size(), 10u);
}

}  // namespace
}  // namespace brax
