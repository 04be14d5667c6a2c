/*
 * Checks the console layer without a terminal: key names turning into key codes, code page 437
 * glyph conversion both ways, and the scripted console that answers from a key list and appends
 * each shown frame to a screen log. The log tests read the file back and count its lines, relying
 * on every frame taking 52 lines.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/key_script.h"
#include "platform/screen_log.h"
#include "platform_fixture.h"

namespace brax {
namespace {

// Extended keys are negative codes, names are case-blind, one character stands for itself, "#"
// with a decimal gives a raw code, one UTF-8 character gives its code page 437 byte, and anything
// else, F11 included, gives 0.
TEST(KeyCodeFromName, NamesCharactersAndRawCodes) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"Enter", 13},
      {"Esc", 27},
      {"Tab", 9},
      {"ShiftTab", -15},
      {"Backspace", 8},
      {"Ins", -82},
      {"Del", -83},
      {"Home", -71},
      {"End", -79},
      {"PgUp", -73},
      {"PgDn", -81},
      {"CtrlPgUp", -132},
      {"CtrlPgDn", -118},
      {"Up", -72},
      {"Down", -80},
      {"Left", -75},
      {"Right", -77},
      {"F1", -59},
      {"F2", -60},
      {"F10", -68},
      {"AltC", -46},
      {"AltZ", -44},
      {"Space", 32},
      {"enter", 13},
      {"x", 'x'},
      {"X", 'X'},
      {"#", '#'},
      {"1", '1'},
      {"#-72", -72},
      {"#200", 200},
      {"#0", 0},
      {"\xC3\xA9", 0x82},
      {"F11", 0},
      {"F0", 0},
      {"Bogus", 0},
      {"#x", 0},
      {"", 0},
      {"xy", 0},
      {"\xE2\x94\x80", 0xC4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyCodeFromName(c.name), c.code);
  }
}

TEST(ParseKeyScript, SplitsOnBlanksAndSkipsUnknownNames) {
  // "Bogus" maps to 0 and is dropped, so four known names give four codes.
  EXPECT_EQ(ParseKeyScript("  Enter\tx  Bogus #-72\nF3 "), (std::vector<int>{13, 'x', -72, -61}));
  EXPECT_TRUE(ParseKeyScript("").empty());
  EXPECT_TRUE(ParseKeyScript("   ").empty());
}

TEST(Cp437, ControlRangeAndHighHalfShowTheirGlyphs) {
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(0x0D), U'\u266A');
  EXPECT_EQ(Cp437ToUnicode(0x1F), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  EXPECT_EQ(Cp437ToUtf8(std::string("\xDA\xC4\xBF", 3)), "\u250C\u2500\u2510");
  // Every byte but 0x00 and 0xFF shows a glyph of its own; the reverse lookup finds it again.
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    if (byte == 0x20) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte);
  }
}

class ScreenLogTest : public ::testing::Test {
 protected:
  // mkstemp makes a unique empty file; only its name is kept, and TearDown removes it.
  void SetUp() override {
    char name[] = "/tmp/braxlogXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::stringstream s(Contents());
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }
  std::string path_;
};

TEST_F(ScreenLogTest, FrameHoldsGlyphsAndAttributesOfEveryCell) {
  auto console = OpenScriptedConsole("", path_);
  TextBuffer& screen = console->screen();
  screen.at(1, 1) = {0x0D, 0x4E};
  screen.at(1, 2) = {0x00, 0x07};
  screen.at(1, 80) = {0xC9, 0xF0};
  screen.at(25, 80) = {'Z', 0x1F};
  console->Close();
  std::vector<std::string> lines = Lines();
  // A frame is a header, 25 glyph rows, "--- attributes" and 25 rows of two hex digits per cell: 1
  // + 25 + 1 + 25 = 52 lines.
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "--- frame 1 exit");
  // Byte 0x00 shows as a blank, so row 1 is the note glyph, 78 blanks and the corner glyph.
  EXPECT_EQ(lines[1], "\u266A" + std::string(78, ' ') + "\u2554");
  EXPECT_EQ(lines[25], std::string(79, ' ') + "Z");
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(lines[row], std::string(80, ' '));
  EXPECT_EQ(lines[26], "--- attributes");
  std::string attrs = "4E";
  for (int column = 2; column < 80; ++column) attrs += "07";
  EXPECT_EQ(lines[27], attrs + "F0");
  // The last four digits of row 25 are column 79's default 07 and column 80's 1F.
  EXPECT_EQ(lines[51].substr(156), "071F");
  for (int row = 28; row <= 51; ++row) EXPECT_EQ(lines[row].size(), 160u);
}

TEST_F(ScreenLogTest, ScriptFeedsWaitsThenEscTimeOutAndNothing) {
  auto console = OpenScriptedConsole("Enter x Up", path_);
  // Script keys serve polls, timed waits and waits alike; once spent, PollKey gives 0, WaitKey
  // gives Esc and WaitKeyFor gives 0. Each call logs a frame naming its kind, and only the first
  // Close logs the exit frame.
  EXPECT_EQ(console->PollKey(), kKeyEnter);
  EXPECT_EQ(console->WaitKeyFor(180), 'x');
  EXPECT_EQ(console->WaitKey(), kKeyUp);
  EXPECT_EQ(console->PollKey(), 0);
  EXPECT_EQ(console->WaitKey(), kKeyEsc);
  EXPECT_EQ(console->WaitKeyFor(5), 0);
  console->Tone(2000, 2);
  console->Close();
  console->Close();
  std::vector<std::string> headers;
  for (const std::string& line : Lines()) {
    if (line.rfind("--- frame", 0) == 0 || line.rfind("tone", 0) == 0) headers.push_back(line);
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"--- frame 1 poll", "--- frame 2 timed", "--- frame 3 key",
                                      "--- frame 4 key", "--- frame 5 timed", "tone 2000 2",
                                      "--- frame 6 exit"}));
}

TEST_F(ScreenLogTest, LogIsAppendedNotReplaced) {
  OpenScriptedConsole("", path_)->Close();
  OpenScriptedConsole("", path_)->Close();
  // Two sessions of one exit frame each: 2 × 52 lines.
  EXPECT_EQ(Lines().size(), 104u);
}

TEST_F(ScreenLogTest, EnvironmentKeysMakeTheConsoleHeadless) {
  test::ScopedEnvironment env;
  // With these two variables set, OpenConsole gives a scripted console; the bell takes one line,
  // and the count of three frames plus that line shows Changed adds no frame here. kKeyF1 - 1 is
  // F2's code, -60.
  env.Set("BRAXMOOR_KEYS", "F2 AltZ");
  env.Set("BRAXMOOR_SCREEN_LOG", path_);
  auto console = OpenConsole();
  console->Changed();
  console->Bell();
  EXPECT_EQ(console->WaitKey(), kKeyF1 - 1);
  EXPECT_EQ(console->WaitKeyFor(18), kKeyAltZ);
  console->Close();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u * 52 + 1);
  EXPECT_EQ(lines[0], "bell");
  EXPECT_EQ(lines[1], "--- frame 1 key");
}

TEST(ScriptedConsole, WithoutLogWritesNothingAndStillAnswers) {
  // An empty log path writes no file, yet the script key and the closing Esc still come.
  auto console = OpenScriptedConsole("F1", "");
  EXPECT_EQ(console->WaitKey(), kKeyF1);
  EXPECT_EQ(console->WaitKey(), kKeyEsc);
  console->Close();
}

}  // namespace
}  // namespace brax
