/*
 * Tests the base packer on a temporary BBS/ID/DATABASE tree under a fixed clock. The tests cover
 * PackBase itself and the helpers beside it: the per-message keep decision, the free-space check,
 * index file names and finishing a pack that was stopped. PackTest sets BRAXMOOR_CLOCK in SetUp
 * and clears it in TearDown. Each test writes MESSAGES.DAT and SET/DATABASE.DAT from fixture
 * messages and conference records. RunPack then builds a fresh TestContext, loads the message
 * texts, points the home and settings directories at the tree and calls PackBase. The checks read
 * back the base files and the screen the pack drew.
 */
#include "maint/pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/dates.h"
#include "screen/toolkit.h"
#include "support/e2e.h"
#include "support/qwk_fixture.h"
#include "support/test_context.h"

namespace brax {
namespace {

using test::FixtureMessage;
using test::MakeMessage;

// Today is 03-01-26; import dates "MM-DD-2026" count from the same two-digit year.
constexpr const char* kClock = "2026-03-01 09:30:00";
// The "ID" part matches the pack name that RunPack sets, so the packer works in this directory.
constexpr const char* kBase = "BBS/ID/DATABASE/";

// The import date is stored in the header's password field, and the decision test below sets it
// the same way.
FixtureMessage Stored(const std::string& number, int16_t conference, int blocks,
                      const std::string& import_date, uint8_t active = kFlagActive) {
  FixtureMessage m = MakeMessage(number, blocks, active);
  m.conference = conference;
  m.password = import_date;
  m.to = "ALL";
  m.from = "SENDER " + number;
  return m;
}

// Only the options byte and the keep days vary; the other fields of the record are zero.
std::string Record(uint8_t options0, int16_t keep_days) {
  return test::ConferenceRecordBytes(options0, 0, 0, keep_days, 0);
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument overwrites any clock value already set, so each test starts from the same
    // day.
    setenv("BRAXMOOR_CLOCK", kClock, 1);
    dir_.MakeDir(kBase);
    dir_.MakeDir("SET");
  }
  void TearDown() override { unsetenv("BRAXMOOR_CLOCK"); }

  std::string Base(const std::string& name) { return std::string(kBase) + name; }
  void WriteBase(const std::vector<FixtureMessage>& messages) {
    dir_.Write(Base("MESSAGES.DAT"), test::MessageFile(messages, "PRODUCER"));
  }
  // Personal record keep 9999; conferences 0-7 with purge-read and the given keep days.
  void WriteDatabase(int16_t keep_days = 30) {
    // The first record is the personal one; conference records follow in number order, 0 to 7.
    std::string db = Record(0x00, 9999);
    for (int c = 0; c <= 7; ++c) db += Record(0xC0, keep_days);
    dir_.Write("SET/DATABASE.DAT", db);
  }
  // A new context on each run means a second RunPack starts with no state left from the first. The
  // optional size caps the memory pool.
  void RunPack(std::optional<uint64_t> memory = std::nullopt) {
    tc_ = std::make_unique<test::TestContext>("", "", memory);
    Context& ctx = tc_->ctx;
    LoadMessageTexts(test::BuiltBraxtxt(), tc_->memory, ctx.texts, ctx.state);
    ctx.state.strings[kApiHomeDir] = dir_.path() + "/";
    ctx.state.strings[kApiSettingsDir] = dir_.path() + "/SET/";
    ctx.state.switches[kSwitchColour] = -1;
    ctx.options.pack_name = "ID";
    // This limit applies to conferences that have no record, such as conference 12 below.
    ctx.options.max_days = 7;
    PackBase(ctx);
  }
  std::vector<std::string> BaseFiles() {
    std::vector<std::string> names;
    for (const std::string& f : dir_.ListFiles()) {
      // rfind with position 0 is a starts-with test; the names come back relative to kBase.
      if (f.rfind(kBase, 0) == 0) names.push_back(f.substr(std::string(kBase).size()));
    }
    return names;
  }
  std::string ScreenText(int row, int column, int length) {
    return ReadText(tc_->ctx, row, column, length);
  }

  test::TempDir dir_;
  std::unique_ptr<test::TestContext> tc_;
};

TEST_F(PackTest, RewritesTheBaseAndRebuildsEveryIndex) {
  // Blocks are counted per message, header included, and the first message starts at block 2. Kept
  // in order: m1 (conf 7) at 2, m3 (conf 3) at 4, m5 (conf 7) at 6, m7 (conf 7) at 7, m9 (conf 12)
  // at 9, m10 (conf 0) at 11. This gives the expected index files.
  FixtureMessage m1 = Stored("1", 7, 2, "02-27-2026");
  FixtureMessage m2 = Stored("2", 7, 3, "02-27-2026", kFlagDeleted);
  FixtureMessage m3 = Stored("3", 3, 2, "01-01-2026");  // old, but personal: keep 9999
  m3.to = "JOHN SMITH";
  FixtureMessage m4 = Stored("4", 3, 1, "02-28-2026");  // read, purge-read on
  m4.mark0 = 0x80;
  FixtureMessage m5 = Stored("5", 7, 1, "01-01-2025", kFlagActiveOther);  // 227 always stays
  m5.to = "john smith";
  FixtureMessage m6 = Stored("6", 7, 2, "01-29-2026");   // 31 days: goes
  FixtureMessage m7 = Stored("7", 7, 2, "01-30-2026");   // 30 days: stays
  // From 02-21 to today is 8 days, over the 7-day limit; m9, at 7 days, stays.
  FixtureMessage m8 = Stored("8", 12, 2, "02-21-2026");  // no record: 7 days of /MAXDAYS
  FixtureMessage m9 = Stored("9", 12, 2, "02-22-2026");
  FixtureMessage m10 = Stored("10", 0, 3, "01-01-80  ");  // left alone whatever its age
  WriteBase({m1, m2, m3, m4, m5, m6, m7, m8, m9, m10});
  WriteDatabase();
  dir_.Write(Base("NAMES.DAT"), "1 \r\nJOHN SMITH               \r\n");
  dir_.Write(Base("005.NDX"), test::IndexFile({2}));
  dir_.Write(Base("007.NDX"), test::IndexFile({2, 5}));
  dir_.Write(Base("PERSONAL.NDX"), test::IndexFile({7}));
  // BOOKMARK.DAT, and 005.NDX whose conference keeps no message, are absent from the listing after
  // the pack.
  dir_.Write(Base("BOOKMARK.DAT"), "marks");
  dir_.Write(Base("LASTREAD.DAT"), "old");
  dir_.Write(Base("CONTROL.DAT"), "control");
  RunPack();

  EXPECT_EQ(dir_.Read(Base("MESSAGES.DAT")),
            test::MessageFile({m1, m3, m5, m7, m9, m10}, "PRODUCER"));
  EXPECT_EQ(dir_.Read(Base("007.NDX")), test::IndexFile({2, 6, 7}));
  EXPECT_EQ(dir_.Read(Base("003.NDX")), test::IndexFile({4}));
  EXPECT_EQ(dir_.Read(Base("012.NDX")), test::IndexFile({9}));
  EXPECT_EQ(dir_.Read(Base("000.NDX")), test::IndexFile({11}));
  // m3 and m5 both count as personal, because the names match regardless of letter case.
  EXPECT_EQ(dir_.Read(Base("PERSONAL.NDX")), test::IndexFile({4, 6}));
  // LASTREAD.DAT is rewritten with the fixed clock's date and time.
  EXPECT_EQ(dir_.Read(Base("LASTREAD.DAT")), "03-01-2026 09:30:00\r\n");
  EXPECT_EQ(BaseFiles(), (std::vector<std::string>{"000.NDX", "003.NDX", "007.NDX", "012.NDX",
                                                   "CONTROL.DAT", "LASTREAD.DAT", "MESSAGES.DAT",
                                                   "NAMES.DAT", "PERSONAL.NDX"}));

  // Every message has its line: kept ones in 0x1B, the others in 0x1E.
  EXPECT_EQ(ScreenText(9, 7, 20), "ALL                 ");
  EXPECT_EQ(ScreenText(9, 29, 8), "SENDER 1");
  EXPECT_EQ(ScreenText(9, 51, 25), "Subject 1                ");
  EXPECT_EQ(tc_->ctx.screen().at(9, 7).attr, 0x1B);
  // Row 9 holds m1, which is kept; row 10 holds m2, which is deleted.
  EXPECT_EQ(tc_->ctx.screen().at(10, 7).attr, 0x1E);
  EXPECT_EQ(ScreenText(18, 29, 9), "SENDER 10");
  // The count of kept messages, 6, is right-aligned in the five columns starting at column 70.
  EXPECT_EQ(ScreenText(5, 70, 5), "    6");
  EXPECT_EQ(ScreenText(5, 36, 5), "0    ");
  EXPECT_EQ(ScreenText(5, 15, 2), "ID");
}

// Packing an already-packed base must leave the same file names with the same bytes.
TEST_F(PackTest, SecondPackChangesNothing) {
  WriteBase({Stored("1", 1, 2, "02-27-2026"), Stored("2", 1, 2, "02-27-2026", kFlagDeleted),
             Stored("3", 2, 4, "02-20-2026")});
  WriteDatabase();
  RunPack();
  auto first = dir_.ListFiles();
  std::vector<std::string> contents;
  for (const auto& f : first) contents.push_back(dir_.Read(f));
  RunPack();
  ASSERT_EQ(dir_.ListFiles(), first);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(dir_.Read(first[i]), contents[i]) << first[i];
}

// There are three ways to end with no message: keep days of 0 with no personal names, every
// message deleted, or a file holding only the producer block. In each, only NAMES.DAT survives.
TEST_F(PackTest, NothingRetainedDeletesTheMessageFileIndexesAndMarks) {
  struct Case {
    std::string name;
    std::string messages;
  } cases[] = {
      {"keep days 0", test::MessageFile({Stored("1", 1, 2, "03-01-2026")}, "P")},
      {"all deleted", test::MessageFile({Stored("1", 1, 2, "03-01-2026", kFlagDeleted)}, "P")},
      {"one block", test::PaddedBlock("P")},
  };
  // The cases share one directory, so each case rewrites every file it checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write(Base("MESSAGES.DAT"), c.messages);
    WriteDatabase(0);
    dir_.Write(Base("001.NDX"), test::IndexFile({2}));
    dir_.Write(Base("PERSONAL.NDX"), test::IndexFile({2}));
    dir_.Write(Base("LASTREAD.DAT"), "x");
    dir_.Write(Base("BOOKMARK.DAT"), "x");
    dir_.Write(Base("NAMES.DAT"), "0 \r\n");
    RunPack();
    EXPECT_EQ(BaseFiles(), std::vector<std::string>{"NAMES.DAT"});
  }
}

TEST_F(PackTest, StrayBlocksAreDroppedAndACutShortMessageKeepsWhatItHolds) {
  FixtureMessage m1 = Stored("1", 1, 2, "02-27-2026"), m2 = Stored("2", 1, 3, "02-27-2026");
  FixtureMessage stray = Stored("x", 1, 1, "02-27-2026", 0);
  stray.status = 'A';
  FixtureMessage letter = Stored("y", 1, 1, "02-27-2026");
  letter.status = 'Q';
  FixtureMessage blanks = Stored("z", 1, 1, "02-27-2026");
  blanks.block_count_text = "      ";
  FixtureMessage truncated = Stored("t", 1, 6, "02-27-2026");
  // The three header blocks with a bad status, a bad letter or a blank block count are dropped.
  // They also get no line on the screen, so row 12 stays blank after m1, m2 and the cut-short
  // message.
  dir_.Write(Base("MESSAGES.DAT"), test::MessageFile({m1}, "P") + test::HeaderBlock(stray) +
                                       test::HeaderBlock(letter) + test::HeaderBlock(blanks) +
                                       test::MessageBlocks(m2) +
                                       test::MessageBlocks(truncated).substr(0, 2 * 128 + 7));
  WriteDatabase();
  RunPack();
  // The last message holds a text block and 7 bytes of the five it claims: it keeps them, its
  // last block filled with blanks, and its header counts the three blocks it now has.
  FixtureMessage held = truncated;
  held.blocks = 3;
  EXPECT_EQ(dir_.Read(Base("MESSAGES.DAT")),
            test::MessageFile({m1, m2}, "P") + test::HeaderBlock(held) +
                test::MessageBlocks(truncated).substr(128, 128 + 7) + std::string(121, ' '));
  // m1 (2 blocks) starts at 2, m2 (3 blocks) at 4, and the cut-short message at 7.
  EXPECT_EQ(dir_.Read(Base("001.NDX")), test::IndexFile({2, 4, 7}));
  EXPECT_EQ(ScreenText(11, 7, 3), truncated.to.substr(0, 3));
  EXPECT_EQ(ScreenText(12, 7, 3), "   ");
}

TEST_F(PackTest, ManyMessagesScrollTheListAndFillIndexBatches) {
  std::vector<FixtureMessage> messages;
  std::vector<int32_t> blocks;
  for (int i = 0; i < 2500; ++i) {
    messages.push_back(Stored(std::to_string(i), 4, 1 + i % 3, "02-27-2026"));
    // Each start is the previous start plus the previous message's size 1 + (i - 1) % 3, beginning
    // at block 2.
    blocks.push_back(static_cast<int32_t>(blocks.empty() ? 2 : blocks.back() + 1 + (i - 1) % 3));
  }
  WriteBase(messages);
  WriteDatabase();
  RunPack();
  EXPECT_EQ(dir_.Read(Base("004.NDX")), test::IndexFile(blocks));
  EXPECT_EQ(ScreenText(22, 29, 11), "SENDER 2499");
  // The list rows 9 to 22 hold 14 lines, so after scrolling they show messages 2486 to 2499.
  EXPECT_EQ(ScreenText(9, 29, 11), "SENDER 2486");
  EXPECT_EQ(ScreenText(5, 70, 5), " 2500");
}

TEST_F(PackTest, WithoutMemoryOrConferenceSettingsTheBaseIsUntouched) {
  std::string base = test::MessageFile({Stored("1", 1, 2, "01-01-2020")}, "P");
  dir_.Write(Base("MESSAGES.DAT"), base);
  dir_.Write(Base("001.NDX"), test::IndexFile({2}));
  RunPack();  // no DATABASE.DAT
  WriteDatabase();
  // A pool capped at this size is too small for the pack, and the base stays as it was; no final
  // message is set.
  RunPack(2 * 49152 - 1);
  EXPECT_EQ(dir_.Read(Base("MESSAGES.DAT")), base);
  EXPECT_EQ(BaseFiles(), (std::vector<std::string>{"001.NDX", "MESSAGES.DAT"}));
  EXPECT_TRUE(tc_->ctx.final_message.empty());
  EXPECT_EQ(tc_->ctx.report.summary(),
            std::vector<std::string>{"pack ID: not packed, the base is as it was"});
}

// The journal PACK.$$$ records the old MESSAGES.DAT size after KEEP, then the files whose staged
// ".ND$" and ".DA$" copies replace them. END closes the list.
TEST_F(PackTest, AStoppedPackIsCompletedUnlessTheBaseChangedSince) {
  FixtureMessage m1 = Stored("1", 1, 2, "02-27-2026");
  const std::string old_base = test::MessageFile({m1, Stored("2", 1, 2, "", kFlagDeleted)}, "P");
  const std::string packed = test::MessageFile({m1}, "P");
  const std::string appended = old_base + test::MessageBlocks(Stored("3", 1, 2, "03-01-2026"));
  // Without its end mark: cut short as it was written, or written by an earlier version.
  const std::string unmarked =
      "KEEP " + std::to_string(old_base.size()) + "\r\n001.NDX\r\nLASTREAD.DAT\r\n";
  // With the journal whole and the base still at its recorded size, the pack is completed. The
  // staged files take their places, and files not listed, such as 009.NDX and BOOKMARK.DAT, are
  // removed.
  const std::string journal = unmarked + "END\r\n";
  // The pack is dropped when the base grew or the journal lacks END before the rename. Then the
  // staged files go, and the existing files stay.
  const std::vector<std::string> dropped = {"001.NDX", "009.NDX", "BOOKMARK.DAT", "MESSAGES.DAT"};
  const std::vector<std::string> completed = {"001.NDX", "LASTREAD.DAT", "MESSAGES.DAT"};
  struct Case {
    std::string name;
    std::string messages_dat;
    bool renamed;  // stopped after the new message file took its name
    std::string journal;
    std::string expected_messages;
    std::vector<std::string> expected_files;
  } cases[] = {
      {"stopped before the rename", old_base, false, journal, packed, completed},
      {"stopped after the rename", packed, true, journal, packed, completed},
      {"an import ran in between", appended, false, journal, appended, dropped},
      {"the journal was cut short", old_base, false, unmarked, old_base, dropped},
      {"the journal was cut short inside its list", old_base, false,
       "KEEP " + std::to_string(old_base.size()) + "\r\n001.NDX\r\n", old_base, dropped},
      {"an earlier version's journal after the rename", packed, true, unmarked, packed, completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous case are removed so each case starts from its own set.
    for (const std::string& f : BaseFiles()) std::remove(dir_.At(Base(f)).c_str());
    dir_.Write(Base("MESSAGES.DAT"), c.messages_dat);
    if (!c.renamed) dir_.Write(Base("MESSAGES.$$$"), packed);
    dir_.Write(Base("001.ND$"), test::IndexFile({2}));
    dir_.Write(Base("001.NDX"), test::IndexFile({2, 4}));
    dir_.Write(Base("009.NDX"), test::IndexFile({6}));
    dir_.Write(Base("LASTREAD.DA$"), "03-01-2026 09:30:00\r\n");
    dir_.Write(Base("BOOKMARK.DAT"), "x");
    dir_.Write(Base("PACK.$$$"), c.journal);
    FinishInterruptedPack(dir_.At(kBase));
    EXPECT_EQ(dir_.Read(Base("MESSAGES.DAT")), c.expected_messages);
    EXPECT_EQ(BaseFiles(), c.expected_files);
    EXPECT_EQ(dir_.Read(Base("001.NDX")),
              test::IndexFile(c.expected_messages == packed ? std::vector<int32_t>{2}
                                                            : std::vector<int32_t>{2, 4}));
  }
}

TEST(PackDecisionTest, FlagsMarksAndDates) {
  SharedState state;
  ConferenceRecord conference, personal;
  // The keep days sit in bytes 4 and 5, low byte first: 30, 0 gives 30, and 0x0F, 0x27 gives
  // 0x270F, which is 9999.
  conference.bytes = {0xC0, 0, 0, 0, 30, 0, 0, 0, 0, 0};     // purge-read, keep 30
  personal.bytes = {0x00, 0, 0, 0, 0x0F, 0x27, 0, 0, 0, 0};  // keep 9999
  ConferenceRecord no_purge_read = conference;
  no_purge_read.bytes[0] = 0x80;
  ConferenceRecord keep0 = conference;
  keep0.bytes[4] = 0;
  const std::vector<std::string> names = {"JOHN SMITH               "};
  // Today is turned into the same day number that the import dates are compared against.
  const int16_t today = DayNumber("03-01-26", state).day;
  struct Case {
    std::string name;
    uint8_t flag;
    std::string to, import_date;
    uint8_t mark;
    const ConferenceRecord* settings;
    bool stays, personal;
  } cases[] = {
      {"deleted", 226, "ALL", "03-01-2026", 0, &conference, false, false},
      {"deleted personal", 226, "JOHN SMITH", "03-01-2026", 0, &conference, false, false},
      {"other kind with keep 0", 227, "ALL", "01-01-1990", 0x80, &keep0, true, false},
      {"keep 0", 225, "ALL", "03-01-2026", 0, &keep0, false, false},
      {"keep 0 but personal", 225, "John Smith", "03-01-2026", 0, &keep0, true, true},
      {"read, purge-read", 225, "ALL", "03-01-2026", 0x80, &conference, false, false},
      {"read, no purge-read, old", 225, "ALL", "01-01-2020", 0x80, &no_purge_read, true, false},
      {"30 days", 225, "ALL", "01-30-2026", 0, &conference, true, false},
      {"31 days", 225, "ALL", "01-29-2026", 0, &conference, false, false},
      {"01-01-80", 225, "ALL", "01-01-80  ", 0, &conference, true, false},
      // Day 0 (1961) lies after a today of 03-01-26 (1926): not a date never ages here.
      {"no date", 225, "ALL", "            ", 0, &conference, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureMessage m = MakeMessage("1", 1, c.flag);
    m.to = c.to;
    m.password = c.import_date;
    m.mark0 = c.mark;
    MessageHeader header;
    std::string bytes = test::HeaderBlock(m);
    std::copy(bytes.begin(), bytes.end(), header.bytes.begin());
    // The names list holds the user's name padded to 25 columns, and "John Smith" still counts as
    // personal against it.
    PackDecision d = DecidePackMessage(header, *c.settings, personal, names, today, state);
    EXPECT_EQ(d.stays, c.stays);
    EXPECT_EQ(d.personal, c.personal);
  }
}

// Twice the total is compared with the free space: 1500 needs more than 3000, so 3001 packs and
// 2999 is too little.
TEST(PackSpaceTest, TwiceTheBaseMustFitInTheFreeSpace) {
  struct Case {
    int64_t size, total, free_space;
    PackSpace space;
  } cases[] = {
      {1000, 1500, 3001, PackSpace::kPack},
      {1000, 1500, 3000, PackSpace::kNone},
      {1000, 1500, 2999, PackSpace::kTooLittle},
      {0, 50, 1000, PackSpace::kNone},
      {-1, -1, 1000, PackSpace::kNone},
      {-1, 99, 100, PackSpace::kTooLittle},
      {int64_t{3} << 32, int64_t{3} << 32, int64_t{7} << 32, PackSpace::kPack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " of " + std::to_string(c.free_space));
    EXPECT_EQ(PackSpaceFor(c.size, c.total, c.free_space), c.space);
  }
}

TEST(PackNamesTest, ConferenceIndexNames) {
  // The number is zero-padded to three digits; 1234 needs four and keeps them all.
  EXPECT_EQ(ConferenceIndexName(0), "000.NDX");
  EXPECT_EQ(ConferenceIndexName(7), "007.NDX");
  EXPECT_EQ(ConferenceIndexName(42), "042.NDX");
  EXPECT_EQ(ConferenceIndexName(123), "123.NDX");
  EXPECT_EQ(ConferenceIndexName(1234), "1234.NDX");
}

}  // namespace
}  // namespace brax
