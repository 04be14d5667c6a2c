// /SETUP on the real binary: the conference settings editor driven by a key script, its screens
// read from the screen log and its writes checked in DATABASE.DAT byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

// One 10-byte conference record.
std::string Record(uint8_t bits0, uint8_t bits1, int16_t setting, int16_t keep_days,
                   int32_t count) {
  std::string r;
  r.push_back(static_cast<char>(bits0));
  r.push_back(static_cast<char>(bits1));
  for (int v : {int{setting}, int{keep_days}}) {
    r.push_back(static_cast<char>(v & 0xFF));
    r.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  for (int i = 0; i < 4; ++i)
    r.push_back(static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF));
  return r;
}
const std::string kPersonalDefault = Record(0, 0, 0, 9999, 0);
const std::string kConferenceDefault = Record(0xC0, 0, 0, 7, 0);

class SetupE2e : public ::testing::Test {
 protected:
  SetupE2e() : home_("string 10 = TESTBBS\n") {}

  // The base's CONTROL.DAT listing `numbers`, each named "Conf N".
  void WriteBaseControl(const std::vector<int>& numbers) {
    FixtureControl control;
    for (int n : numbers) control.conferences.push_back({n, "Conf " + std::to_string(n)});
    home_.dir.MakeDir("home/bbs/TESTBBS");
    WriteFileBytes(home_.base + "CONTROL.DAT", ControlFile(control));
  }
  std::string Database() const { return ReadFileBytes(home_.settings + "DATABASE.DAT"); }
  void WriteDatabase(const std::string& bytes) const {
    WriteFileBytes(home_.settings + "DATABASE.DAT", bytes);
  }
  // Runs /SETUP with the key script; returns the frames logged at each wait for a key.
  std::vector<ScreenFrame> Setup(const std::string& keys,
                                 std::vector<std::string> args = {"/SETUP"},
                                 std::map<std::string, std::string> env = {}) {
    std::filesystem::remove(home_.screen_log());
    env["BRAXMOOR_KEYS"] = keys;
    RunResult r = home_.Run(args, env);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<ScreenFrame> frames;
    if (!std::filesystem::exists(home_.screen_log())) return frames;
    for (auto& f : ReadScreenLog(home_.screen_log()).frames) {
      if (f.reason == "key") frames.push_back(f);
    }
    return frames;
  }
  static std::string Label(const ScreenFrame& f, int row) { return f.Text(row, 4, 18); }

  ImportHome home_;
};

TEST_F(SetupE2e, TwentyConferencesPageByFourteen) {
  std::vector<int> numbers;
  for (int n = 1; n <= 20; ++n) numbers.push_back(n);
  WriteBaseControl(numbers);
  auto frames = Setup("PgDn PgDn Esc");
  ASSERT_EQ(frames.size(), 3u);

  // First page: lines 0-13; the cursor waits on field 1 of the personal line.
  const ScreenFrame& first = frames[0];
  EXPECT_EQ(Label(first, 6), "      Personal msg");  // the label cut to 18
  EXPECT_EQ(Label(first, 7), "    1 Conf 1      ");
  EXPECT_EQ(Label(first, 19), "   13 Conf 13     ");
  EXPECT_EQ(first.Text(6, 30, 3), "Yes");  // the personal line's field 0 always reads set
  EXPECT_EQ(first.Attr(6, 30), 0x0F);
  EXPECT_EQ(first.Text(6, 41, 3), "No ");
  EXPECT_EQ(first.Attr(6, 41), 0x70);  // the field waiting for a key
  EXPECT_EQ(first.Text(6, 65, 4), "9999");
  EXPECT_EQ(first.Text(6, 71, 8), "       0");
  EXPECT_EQ(first.Text(7, 41, 3), "Yes");
  EXPECT_EQ(first.Attr(7, 41), 0x0B);
  EXPECT_EQ(first.Text(7, 52, 3), "No ");
  EXPECT_EQ(first.Attr(7, 52), 0x03);
  EXPECT_EQ(first.Text(7, 65, 4), "   7");
  EXPECT_EQ(first.Attr(7, 65), 0x0E);
  EXPECT_EQ(first.Text(1, 1, 1), "┌");
  EXPECT_EQ(first.Attr(1, 1), 0x1F);
  EXPECT_EQ(first.Text(2, 3, 33), "TESTBBS" + std::string(20, ' ') + "Import");
  EXPECT_EQ(first.Text(3, 3, 34), " Conference settings       option ");
  EXPECT_EQ(first.Attr(21, 1), 0x4E);
  EXPECT_EQ(first.Attr(22, 2), 0x4F);
  const std::string keys_line = first.Text(22, 43, 36);
  const size_t f1 = keys_line.find("F1");
  ASSERT_NE(f1, std::string::npos);
  EXPECT_EQ(first.Attr(22, 43 + static_cast<int>(f1)), 0x0F);

  // PgDn: lines 14-20 and blank rows 13-19.
  const ScreenFrame& second = frames[1];
  EXPECT_EQ(Label(second, 6), "   14 Conf 14     ");
  EXPECT_EQ(Label(second, 12), "   20 Conf 20     ");
  for (int row = 13; row <= 19; ++row) {
    EXPECT_EQ(second.Row(row), std::string(80, ' '));
    EXPECT_EQ(second.Attr(row, 40), 0x07);
  }
  EXPECT_EQ(second.Attr(6, 41), 0x70);  // the cursor kept its window line

  // First line 28 is past the end: the page shows lines 6-19.
  const ScreenFrame& third = frames[2];
  EXPECT_EQ(Label(third, 6), "    6 Conf 6      ");
  EXPECT_EQ(Label(third, 19), "   19 Conf 19     ");

  std::string expected = kPersonalDefault;
  for (int n = 0; n <= 20; ++n) expected += kConferenceDefault;
  EXPECT_EQ(Database(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(home_.base));
}

TEST_F(SetupE2e, HomeAndTheWrapArounds) {
  WriteBaseControl({1, 2, 3});
  WriteDatabase(kPersonalDefault + std::string(4, '\0') + std::string(6, '\0') +
                kConferenceDefault + kConferenceDefault + kConferenceDefault);
  const std::string before = Database();
  // Each key, then where the editor waits next: window line (row - 6) and field column.
  struct Step {
    const char* key;
    int row, column;
  };
  const std::vector<Step> steps = {
      {"", 6, 41},      // start: the personal line's field 0 is passed over to field 1
      {"Left", 6, 71},  // field 0 passed over leftwards to field 4
      {"Enter", 7, 30}, {"Up", 6, 41},    {"Up", 9, 41},    {"Left", 9, 30},
      {"Down", 7, 30},  // wrapped to the personal line, passed over downwards
      {"Up", 6, 41},    {"Up", 9, 41},    {"Right", 9, 52}, {"Right", 9, 65},
      {"Enter", 9, 71}, {"Enter", 6, 41},  // field 4 of the last line wraps to line 0
      {"End", 9, 41},   {"Home", 7, 41},
  };
  std::string keys;
  for (const Step& s : steps) keys += std::string(s.key) + " ";
  auto frames = Setup(keys + "Esc");
  ASSERT_EQ(frames.size(), steps.size());  // one wait a key
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "after step " << i << " " << steps[i].key);
    EXPECT_EQ(frames[i].Attr(steps[i].row, steps[i].column), 0x70);
    int editing = 0;  // exactly one field of the page is being edited
    for (int row = 6; row <= 9; ++row) {
      for (int column : {30, 41, 52, 65, 71}) editing += frames[i].Attr(row, column) == 0x70;
    }
    EXPECT_EQ(editing, 1);
  }
  EXPECT_EQ(Database(), before);
}

TEST_F(SetupE2e, KeepDaysOfZeroAndEditedNumbers) {
  WriteBaseControl({0, 1});
  WriteDatabase(kPersonalDefault + Record(0xC0, 0, 0, 0, 12) + Record(0x40, 0, 5, 30, 7));
  auto frames = Setup("Down Space Right Right 5 Enter 4 2 Enter Esc");
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(frames[0].Text(7, 65, 4), "   -");
  EXPECT_EQ(frames[0].Text(7, 71, 8), "      12");
  EXPECT_EQ(frames[0].Text(7, 4, 18), "      Conf 0      ");  // conference 0 has no number
  EXPECT_EQ(frames[0].Text(8, 30, 3), "No ");
  EXPECT_EQ(frames[1].Text(7, 41, 3), "Yes");
  EXPECT_EQ(frames[2].Text(7, 41, 3), "No ");   // Space flipped the purge-read bit once
  EXPECT_EQ(frames[4].Text(7, 65, 4), "0   ");  // offered for editing as "0"
  EXPECT_EQ(frames[4].Attr(7, 65), 0x70);
  EXPECT_EQ(frames[4].Attr(7, 68), 0x70);
  EXPECT_EQ(frames[6].Text(7, 65, 4), "   5");
  EXPECT_EQ(frames[6].Attr(7, 65), 0x0E);
  EXPECT_EQ(frames[6].Text(7, 71, 8), "12      ");
  EXPECT_EQ(frames[9].Text(7, 71, 8), "      42");
  EXPECT_EQ(frames[9].Attr(8, 30), 0x70);  // Enter on field 4 went on to the next line
  EXPECT_EQ(Database(), kPersonalDefault + Record(0x80, 0, 0, 5, 42) + Record(0x40, 0, 5, 30, 7));
}

TEST_F(SetupE2e, CopySettingsFromThePersonalLine) {
  WriteBaseControl({0, 3, 5, 9, 10, 12});
  std::string database = Record(0x20, 0x01, 0x1234, 30, 99);
  for (int k = 0; k <= 12; ++k) database += Record(0xC0, 0, 0, 7, 100 + k);
  WriteDatabase(database);
  auto frames = Setup("AltC 0 Enter 9 Enter y Esc");
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_NE(frames[1].Text(9, 12, 50).find("Personal msgs"), std::string::npos);
  EXPECT_EQ(frames[1].Text(9, 12, 50).find("   Personal"), std::string::npos);
  EXPECT_EQ(frames[1].Attr(12, 58), 0x0F);
  EXPECT_EQ(frames[1].Attr(7, 10), 0x70);
  EXPECT_EQ(frames[1].Attr(8, 71), 0x08);  // the dialog's shadow
  EXPECT_EQ(frames[2].Text(12, 58, 5), "0    ");
  EXPECT_EQ(frames[3].Attr(14, 58), 0x0F);
  EXPECT_EQ(frames[5].Text(16, 12, 6), "Change");
  EXPECT_EQ(frames[6].Row(12), frames[0].Row(12));  // screen restored after the dialog

  std::string expected = Record(0x20, 0x01, 0x1234, 30, 99);
  for (int k = 0; k <= 12; ++k) {
    const bool copied = k == 0 || k == 3 || k == 5 || k == 9;  // 7 is not listed
    expected += copied ? Record(0x20, 0x01, 0x1234, 30, 100 + k) : Record(0xC0, 0, 0, 7, 100 + k);
  }
  EXPECT_EQ(Database(), expected);
}

TEST_F(SetupE2e, ClearCountsOnlyForAValidConfirmedRange) {
  WriteBaseControl({3, 4, 5});
  std::string database = kPersonalDefault;
  for (int k = 0; k <= 5; ++k) database += Record(0xC0, 0, 0, 7, 50 + k);
  WriteDatabase(database);
  struct RangeCase {
    const char* keys;
    bool asked, cleared;
  };
  const std::vector<RangeCase> cases = {
      {"AltZ 5 Enter 3 Enter Esc", false, false},  // to below from
      {"AltZ 3 Enter Enter Esc", false, false},    // empty answer
      {"AltZ Esc Esc", false, false},
      {"AltZ - 1 Enter 5 Enter y Esc", false, false},
      {"AltZ 4 Enter 5 Enter n Esc", true, false},
      {"AltZ 4 Enter 9 Enter Y Esc", true, true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteDatabase(database);
    const auto frames = Setup(c.keys);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1].Text(7, 12, 26), "┤Clear new-message counts├");
    EXPECT_EQ(frames[1].Text(9, 12, 4), "    ");  // no source line for Alt+Z
    int questions = 0;
    for (const auto& f : frames) questions += f.Text(16, 12, 6) == "Change";
    EXPECT_EQ(questions, c.asked ? 1 : 0);
    EXPECT_EQ(frames.back().Row(12), frames[0].Row(12));
    std::string expected = database;
    if (c.cleared) {
      expected = kPersonalDefault;
      for (int k = 0; k <= 5; ++k) expected += Record(0xC0, 0, 0, 7, k >= 4 ? 0 : 50 + k);
    }
    EXPECT_EQ(Database(), expected);
  }
}

TEST_F(SetupE2e, HelpAndLinesBeyondTheFile) {
  WriteBaseControl({0, 1, 2});
  WriteFileBytes(home_.home + "BRAXMOOR.HLP", "First help line\r\nSecond\r\n");
  WriteDatabase(kPersonalDefault + Record(0x80, 0, 0, 14, 3));  // conferences 1 and 2 missing
  auto frames = Setup("F1 Esc Esc");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].Text(4, 7, 15), "First help line");
  EXPECT_EQ(frames[2].Row(7), frames[0].Row(7));
  EXPECT_EQ(frames[0].Text(8, 65, 4), "   7");  // a new conference record's values
  EXPECT_EQ(Database(),
            kPersonalDefault + Record(0x80, 0, 0, 14, 3) + kConferenceDefault + kConferenceDefault);
}

// The shipped help names the settings file's directory on a line of its own, whole.
TEST_F(SetupE2e, TheShippedHelpShowsTheSettingsDirectoryWhole) {
  WriteBaseControl({0});
  WriteFileBytes(home_.home + "BRAXMOOR.HLP", ReadFileBytes(BuiltHelpFile()));
  Setup("F1 Esc Esc");
  std::string help;  // the viewer's screen, which looks for keys without waiting
  for (const ScreenFrame& f : ReadScreenLog(home_.screen_log()).frames) {
    if (f.reason != "poll") continue;
    for (int row = 1; row <= 25; ++row) help += f.Row(row) + "\n";
    break;
  }
  EXPECT_NE(help.find("kept in the file DATABASE.DAT in the directory"), std::string::npos)
      << help;
  EXPECT_NE(help.find("  " + home_.settings + " "), std::string::npos) << help;
}

TEST_F(SetupE2e, LastOfFourteenConferencesCanBeReached) {
  std::vector<int> numbers;
  for (int n = 1; n <= 14; ++n) numbers.push_back(n);
  WriteBaseControl(numbers);
  auto frames = Setup("PgDn Space Esc");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(Label(frames[1], 6), "   14 Conf 14     ");
  for (int row = 7; row <= 19; ++row) EXPECT_EQ(frames[1].Row(row), std::string(80, ' '));
  std::string expected = kPersonalDefault;
  for (int n = 0; n <= 14; ++n) expected += n == 14 ? Record(0x80, 0, 0, 7, 0) : kConferenceDefault;
  EXPECT_EQ(Database(), expected);
}

TEST_F(SetupE2e, CtrlPgUpOntoThePersonalLinePassesItsFirstField) {
  std::vector<int> numbers;
  for (int n = 1; n <= 20; ++n) numbers.push_back(n);
  WriteBaseControl(numbers);
  // Field 0 of line 14, then back to the first page where window line 0 is the personal line.
  auto frames = Setup("PgDn Left CtrlPgUp Esc");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].Attr(6, 30), 0x70);
  EXPECT_EQ(Label(frames[3], 6), "      Personal msg");
  EXPECT_EQ(frames[3].Attr(6, 41), 0x70);
}

TEST_F(SetupE2e, ValuesWiderThanTheirFieldsSurviveAVisit) {
  WriteBaseControl({0, 5});
  WriteDatabase(kPersonalDefault + Record(0xC0, 0, 0, 10000, 123456789));
  auto frames = Setup("Down Right Right Enter Enter Esc");
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[0].Text(7, 65, 15), "10000 123456789");
  EXPECT_EQ(frames[3].Text(7, 65, 4), "1000");  // offered cut to the field
  // Conference 5's record lies past the end: the records between are new ones, not zeros.
  EXPECT_EQ(Database(), kPersonalDefault + Record(0xC0, 0, 0, 10000, 123456789) +
                            kConferenceDefault + kConferenceDefault + kConferenceDefault +
                            kConferenceDefault + kConferenceDefault);
}

TEST_F(SetupE2e, NoMemoryForTheConferenceTableDoesNothing) {
  WriteBaseControl({0, 1});
  auto frames = Setup("Space Esc", {"/SETUP"}, {{"BRAXMOOR_MEMORY", "20000"}});
  EXPECT_TRUE(frames.empty());
  EXPECT_FALSE(std::filesystem::exists(home_.settings + "DATABASE.DAT"));
}

TEST_F(SetupE2e, BatchCreatesOnlyAMissingFile) {
  WriteBaseControl({0, 2});
  auto frames = Setup("", {"/SETUP", "/BATCH"});
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(Database(),
            kPersonalDefault + kConferenceDefault + kConferenceDefault + kConferenceDefault);

  const std::string database = kPersonalDefault + Record(0, 0, 0, 1, 2);  // shorter than the list
  WriteDatabase(database);
  struct stat before_stat {};
  stat((home_.settings + "DATABASE.DAT").c_str(), &before_stat);
  const std::vector<std::string> files_before = home_.dir.ListFiles();
  std::vector<std::string> bytes_before;
  for (const auto& f : files_before) {
    if (f.find("screen.log") == std::string::npos) bytes_before.push_back(home_.dir.Read(f));
  }
  frames = Setup("Space Esc", {"/SETUP", "/BATCH"});
  EXPECT_TRUE(frames.empty());
  std::vector<std::string> bytes_after;
  for (const auto& f : home_.dir.ListFiles()) {
    if (f.find("screen.log") == std::string::npos) bytes_after.push_back(home_.dir.Read(f));
  }
  EXPECT_EQ(bytes_after, bytes_before);
  EXPECT_EQ(Database(), database);
  struct stat after_stat {};
  stat((home_.settings + "DATABASE.DAT").c_str(), &after_stat);
  EXPECT_EQ(after_stat.st_mtim.tv_nsec, before_stat.st_mtim.tv_nsec);
  EXPECT_EQ(after_stat.st_mtim.tv_sec, before_stat.st_mtim.tv_sec);
}

// The board's name heads the table; a name of up to 26 characters, such as the demo's, ends
// before the column headings it is written over.
TEST(SetupTitleE2e, ABoardNameOfUsualLengthLeavesTheColumnHeadingsWhole) {
  ImportHome h("string 10 = Harbour Light BBS\n");
  const RunResult r = h.Run({"/SETUP"}, {{"BRAXMOOR_KEYS", "Esc"}});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const ScreenLog log = ReadScreenLog(h.screen_log());
  ASSERT_FALSE(log.frames.empty());
  const ScreenFrame& f = log.frames.front();
  EXPECT_EQ(f.Text(2, 3, 27), "Harbour Light BBS" + std::string(10, ' '));
  EXPECT_EQ(f.Text(2, 30, 6), "Import");
}

}  // namespace
}  // namespace brax::test
