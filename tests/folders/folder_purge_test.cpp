/*
 * Tests the folder purge, which rewrites each listed folder file without its deleted, too-old or
 * malformed entries and shows kept and removed counts per folder on screen. Each test builds a
 * folder list and folder files in a temporary directory, runs the purge under a fixed clock, and
 * checks file bytes, screen cells and the run report. Small helpers that pick an action from a
 * file's size and the free space, and that build paths and display names, are checked with tables.
 */
#include "folders/folder_purge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "folders/folder_files.h"
#include "screen/toolkit.h"
#include "support/e2e.h"
#include "support/qwk_fixture.h"
#include "support/test_context.h"

namespace brax {
namespace {

using test::FixtureFolder;
using test::FixtureMessage;
using test::MakeMessage;

// Builds a fixture message that carries the given date in place of its default one.
FixtureMessage Dated(const std::string& number, int blocks, const std::string& date,
                     uint8_t active = kFlagActive) {
  FixtureMessage m = MakeMessage(number, blocks, active);
  m.date = date;
  return m;
}

class FolderPurgeTest : public ::testing::Test {
 protected:
  // Today is 03-01-26 for the program: two-digit years count from 1900 on both sides.
  void SetUp() override { setenv("BRAXMOOR_CLOCK", "2026-03-01 09:30:00", 1); }
  // The clock override is removed so it cannot leak into other tests.
  void TearDown() override { unsetenv("BRAXMOOR_CLOCK"); }

  // Runs the purge over folders F1.. holding the given files (empty text: no file).
  void Run(const std::vector<std::string>& files, int16_t age_limit = 0,
           const std::string& keys = "") {
    // Folder i is named F<i+1> with description "Folder <i+1>", so its row shows "Folder 1" and so
    // on.
    std::vector<FixtureFolder> list;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F" + std::to_string(i + 1);
      list.push_back({name, "Folder " + std::to_string(i + 1), ' '});
      if (!files[i].empty()) dir_.Write(name + ".FOL", files[i]);
    }
    dir_.Write("FOLDERS.DAT", test::FolderList(list));
    RunWithList(age_limit, keys);
  }
  void RunWithList(int16_t age_limit = 0, const std::string& keys = "",
                   std::optional<uint64_t> memory = std::nullopt) {
    // A fresh context per run starts with its own screen, report and key queue; `memory` limits
    // the pool when it is given.
    tc_ = std::make_unique<test::TestContext>(keys, "", memory);
    Context& ctx = tc_->ctx;
    LoadMessageTexts(test::BuiltBraxtxt(), tc_->memory, ctx.texts, ctx.state);
    ctx.state.strings[kApiFolderDir] = dir_.path() + "/";
    ctx.state.switches[kSwitchColour] = -1;
    ctx.options.folders = true;
    ctx.options.age_limit = age_limit;
    RunFolderPurge(ctx);
  }
  std::string ScreenText(int row, int column, int length) {
    return ReadText(tc_->ctx, row, column, length);
  }

  test::TempDir dir_;
  std::unique_ptr<test::TestContext> tc_;
};

// The kept count is at column 54 and the removed count 15 columns later, at 69; the 4-block
// deleted message is gone and the header block now counts the 2 kept messages.
TEST_F(FolderPurgeTest, DeletedMessageGoesAndTheFileIsRewrittenWithTheKeptCount) {
  FixtureMessage m1 = MakeMessage("1", 1), m2 = MakeMessage("2", 4, kFlagDeleted),
                 m3 = MakeMessage("3", 2);
  Run({test::FolderFile({m1, m2, m3})});
  EXPECT_EQ(dir_.Read("F1.FOL"),
            test::FolderHeaderBlock(2) + test::MessageBlocks(m1) + test::MessageBlocks(m3));
  EXPECT_EQ(ScreenText(6, 54, 20), "    2" + std::string(10, ' ') + "    1");
  EXPECT_EQ(ScreenText(6, 7, 12), "Folder 1....");
  EXPECT_EQ(tc_->ctx.screen().at(6, 7).attr, 0x4F);
  EXPECT_EQ(tc_->ctx.screen().at(6, 20).attr, 0x4E);
  EXPECT_FALSE(dir_.Exists("TEMP.$$$"));
}

TEST_F(FolderPurgeTest, FolderWithNothingRemovedIsLeftByteForByte) {
  // Its first block holds what the reader put there, not what a rewrite would put.
  std::string file = test::FolderFile({MakeMessage("1", 3), MakeMessage("2", 2, kFlagActiveOther)});
  // Changing a byte in the first block shows the file was never rewritten, since a rewrite would
  // produce a fresh header block.
  file[5] = 'x';
  Run({file});
  EXPECT_EQ(dir_.Read("F1.FOL"), file);
  EXPECT_EQ(ScreenText(6, 54, 20), "    2               ");
}

TEST_F(FolderPurgeTest, AgeLimitDecidesByTheMessageDate) {
  // 30 days, 29 days before 03-01-26, and one day after it.
  FixtureMessage old30 = Dated("1", 2, "01-30-26"), young29 = Dated("2", 2, "01-31-26"),
                 future = Dated("3", 1, "03-02-26");
  // The date 01-30-26 is 30 days before the clock's 03-01-26. A limit of 30 drops only it; 31, 0
  // and a negative limit keep all three. The future date is always kept.
  struct Case {
    int16_t age_limit;
    std::vector<FixtureMessage> kept;
  } cases[] = {{30, {young29, future}},
               {0, {old30, young29, future}},
               {-5, {old30, young29, future}},
               {31, {old30, young29, future}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age_limit);
    std::string original = test::FolderFile({old30, young29, future});
    dir_.Write("F1.FOL", original);
    Run({original}, c.age_limit);
    std::string expected = original;
    // When nothing is dropped, the file must stay byte for byte as it was.
    if (c.kept.size() < 3) {
      expected = test::FolderHeaderBlock(static_cast<int16_t>(c.kept.size()));
      for (const FixtureMessage& m : c.kept) expected += test::MessageBlocks(m);
    }
    EXPECT_EQ(dir_.Read("F1.FOL"), expected);
  }
}

TEST_F(FolderPurgeTest, StrayBlocksAreDroppedWithoutACountAndACutShortMessageIsKept) {
  FixtureMessage m1 = MakeMessage("1", 2), m2 = MakeMessage("2", 1, kFlagDeleted),
                 m3 = MakeMessage("3", 3);
  // Three headers that fail in different ways: zero flags with status 'A', a blank block count,
  // and a letter status.
  FixtureMessage stray = MakeMessage("9", 1, 0);
  stray.status = 'A';
  FixtureMessage blank_count = MakeMessage("8", 1);
  blank_count.block_count_text = "      ";
  FixtureMessage letter_status = MakeMessage("7", 1);
  letter_status.status = 'Q';
  FixtureMessage truncated = MakeMessage("6", 9);
  std::string file = test::FolderFile({m1}) + test::HeaderBlock(stray) +
                     test::HeaderBlock(blank_count) + test::HeaderBlock(letter_status) +
                     test::MessageBlocks(m2) + test::MessageBlocks(m3) +
                     test::MessageBlocks(truncated).substr(0, 3 * 128 + 60);
  Run({file});
  // The last message holds 2 text blocks and 60 bytes of the 8 it claims: kept, blank-filled to
  // whole blocks, its header counting the four blocks it now has.
  FixtureMessage held = truncated;
  // Header, two text blocks and 60 bytes: four blocks once the last is padded with 68 spaces to
  // 128.
  held.blocks = 4;
  EXPECT_EQ(dir_.Read("F1.FOL"), test::FolderHeaderBlock(3) + test::MessageBlocks(m1) +
                                     test::MessageBlocks(m3) + test::HeaderBlock(held) +
                                     test::MessageBlocks(truncated).substr(128, 2 * 128 + 60) +
                                     std::string(68, ' '));
  // Only the deleted message counts as removed; the three rejected headers are not counted.
  EXPECT_EQ(ScreenText(6, 54, 20), "    3" + std::string(10, ' ') + "    1");
}

TEST_F(FolderPurgeTest, EmptyAndMissingFoldersKeepBlankCounts) {
  // A header-only file and a missing file both leave both count fields blank; neither is rewritten
  // nor created.
  Run({test::FolderHeaderBlock(0), ""});
  EXPECT_EQ(ScreenText(6, 54, 20), std::string(20, ' '));
  EXPECT_EQ(ScreenText(7, 54, 20), std::string(20, ' '));
  EXPECT_EQ(dir_.Read("F1.FOL"), test::FolderHeaderBlock(0));
  EXPECT_FALSE(dir_.Exists("F2.FOL"));
}

TEST_F(FolderPurgeTest, TwentyFoldersScrollAndTheLastStandsOnRow22) {
  std::vector<std::string> files(20, test::FolderFile({MakeMessage("1", 1)}));
  Run(files);
  // Twenty folders over rows 6 to 22 scroll by three: folder 4 lands on row 6 and folder 20 on row
  // 22, while the heading on row 4 stays.
  EXPECT_EQ(ScreenText(22, 7, 10), "Folder 20.");
  EXPECT_EQ(ScreenText(21, 7, 10), "Folder 19.");
  EXPECT_EQ(ScreenText(6, 7, 10), "Folder 4..");
  EXPECT_EQ(ScreenText(22, 54, 5), "    1");
  EXPECT_EQ(ScreenText(4, 7, 6), "Folder");
}

TEST_F(FolderPurgeTest, EscOnTheThirdOfFiveFoldersLeavesItWhole) {
  // Each message of one text stretch gives one turn; the fifth turn is the third folder's first.
  std::string two = test::FolderFile({MakeMessage("1", 2), MakeMessage("2", 2, kFlagDeleted)});
  Run({two, two, two, two, two}, 0, "a b c d Esc");
  std::string purged = test::FolderHeaderBlock(1) + test::MessageBlocks(MakeMessage("1", 2));
  EXPECT_EQ(dir_.Read("F1.FOL"), purged);
  EXPECT_EQ(dir_.Read("F2.FOL"), purged);
  // F3 was being purged when Esc came, so it keeps its bytes; F4 and F5 are never reached, and no
  // row for F4 appears on row 9.
  EXPECT_EQ(dir_.Read("F3.FOL"), two);
  EXPECT_EQ(dir_.Read("F4.FOL"), two);
  EXPECT_FALSE(dir_.Exists("TEMP.$$$"));
  EXPECT_EQ(ScreenText(9, 7, 30), std::string(30, ' '));
}

TEST_F(FolderPurgeTest, WorkFileThatCannotBeMadeLeavesTheFolderAndSaysSo) {
  // A directory holding the work file's name makes the work file impossible to create.
  dir_.MakeDir("TEMP.$$$");
  std::string file = test::FolderFile({MakeMessage("1", 2, kFlagDeleted)});
  Run({file});
  EXPECT_EQ(dir_.Read("F1.FOL"), file);
  EXPECT_EQ(ScreenText(6, 54, 2), "  ");
  EXPECT_EQ(ScreenText(6, 56, 15), "Could not purge");
  EXPECT_EQ(tc_->ctx.report.summary(),
            std::vector<std::string>{
                "folder Folder 1: its new copy could not be written; left as it was"});
}

TEST_F(FolderPurgeTest, NoListOrNoFoldersShowsOnlyTheHeadings) {
  // With no folder list at all, only the headings are drawn and nothing is purged.
  RunWithList();
  EXPECT_EQ(ScreenText(4, 7, 6), "Folder");
  // A folder count of -1 is reported as a list of no folders and the folder file is left alone.
  dir_.Write("FOLDERS.DAT", test::FolderList({{"F1", "One", ' '}}, -1));
  dir_.Write("F1.FOL", test::FolderFile({MakeMessage("1", 2, kFlagDeleted)}));
  RunWithList();
  EXPECT_EQ(ScreenText(6, 7, 3), "   ");
  EXPECT_EQ(dir_.Read("F1.FOL"), test::FolderFile({MakeMessage("1", 2, kFlagDeleted)}));
  EXPECT_EQ(tc_->ctx.report.problems(),
            std::vector<std::string>{"/FOLDERS: the folder list " + dir_.path() +
                                     "/FOLDERS.DAT lists no folders"});
  // A list with no folders yet is a new user's: nothing is said.
  dir_.Write("FOLDERS.DAT", test::FolderList({}));
  RunWithList();
  EXPECT_EQ(ScreenText(6, 7, 3), "   ");
  EXPECT_EQ(dir_.Read("F1.FOL"), test::FolderFile({MakeMessage("1", 2, kFlagDeleted)}));
  EXPECT_EQ(tc_->ctx.report.problems(), std::vector<std::string>{});
  // Room for one buffer only.
  dir_.Write("FOLDERS.DAT", test::FolderList({{"F1", "One", ' '}}));
  // 60000 bytes of memory leave the folder unpurged and its row unwritten.
  RunWithList(0, "", 60000);
  EXPECT_EQ(ScreenText(6, 7, 3), "   ");
  EXPECT_EQ(dir_.Read("F1.FOL"), test::FolderFile({MakeMessage("1", 2, kFlagDeleted)}));
}

TEST(FolderFilesTest, ActionBySizeAndFreeSpace) {
  struct Case {
    int64_t size, free_space;
    FolderAction action;
  } cases[] = {
      {-1, 1000, FolderAction::kLeave},      {128, 1000, FolderAction::kLeave},
      {129, 1000, FolderAction::kPurge},     {999, 1000, FolderAction::kPurge},
      {1000, 1000, FolderAction::kTooLarge}, {5000, 1000, FolderAction::kTooLarge},
      {128, 100, FolderAction::kTooLarge},   {-1, 0, FolderAction::kLeave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.free_space));
    EXPECT_EQ(FolderActionFor(c.size, c.free_space), c.action);
  }
}

TEST(FolderFilesTest, NamesAndDisplayNames) {
  struct Case {
    std::string file_name, description, path, display;
  } cases[] = {
      {"ABCDE   ", "Saved mail" + std::string(31, ' '), "D:\\F\\ABCDE.FOL", "Saved mail"},
      {std::string("ABCDE\0\0\0", 8), std::string(41, '\0'), "D:\\F\\ABCDE.FOL", "ABCDE"},
      {"ABCDE   ", std::string(20, ' ') + std::string(21, '\0'), "D:\\F\\ABCDE.FOL", "ABCDE"},
      {"X", std::string(41, 'd'), "D:\\F\\X.FOL", std::string(41, 'd')},
      {"..\\AUTO ", "", "", "..\\AUTO"},
      {"C:CONFIG", "", "", "C:CONFIG"},
      {"        ", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    FolderRecord record{c.file_name, c.description};
    EXPECT_EQ(FolderFilePath("D:\\F\\", record), c.path);
    EXPECT_EQ(FolderDisplayName(record), c.display);
  }
}

}  // namespace
}  // namespace brax
