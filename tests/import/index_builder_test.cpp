/*
 * Runs BuildPacketIndexes over packets written by Built, which names each message by its 1-based
 * position and points the context's packet path at the file. The builder walks the headers block
 * by block and appends one record per message, holding its block number and a conference byte, to
 * a work/NNN.NDX file for that conference. The tests check file names, record order, how a bad
 * block count ends the walk and what is returned, that the screen comes back unchanged, and that a
 * symlink at an index name is not written through.
 */
#include "import/index_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packet/intake_fixture.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax {
namespace {

using test::FixtureMessage;
using test::IntakeHome;
using test::MessageFile;
using test::PacketMessage;

// Builds the indexes of a packet of messages in the given conferences, `blocks` each.
struct Built {
  IntakeHome home;
  explicit Built(const std::vector<std::pair<int, int>>& conference_blocks) {
    std::vector<FixtureMessage> messages;
    for (const auto& [conference, blocks] : conference_blocks) {
      messages.push_back(PacketMessage(conference, std::to_string(messages.size() + 1), blocks));
    }
    home.ctx.state.string(kApiPacketMessages) =
        home.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
  }
  std::string Index(const std::string& name) const { return home.dir.Read("work/" + name); }
  std::vector<std::string> IndexFiles() const {
    std::vector<std::string> out;
    for (const auto& f : home.dir.ListFiles()) {
      if (f.ends_with(".NDX")) out.push_back(f);
    }
    return out;
  }
};

TEST(IndexBuilderTest, ConferencesInTurnAppendToTheirFiles) {
  // After the producer block, messages of 2, 3, 2 and 2 blocks start at blocks 2, 4, 7 and 9.
  // Conference 5's message between them does not split 003.NDX.
  Built b({{3, 2}, {3, 3}, {5, 2}, {3, 2}});
  // The screen is copied before the run so that every cell's character and attribute can be
  // compared afterwards.
  TextBuffer before = b.home.ctx.screen();
  BuildPacketIndexes(b.home.ctx);
  EXPECT_EQ(b.IndexFiles(), (std::vector<std::string>{"work/003.NDX", "work/005.NDX"}));
  EXPECT_EQ(b.Index("003.NDX"),
            test::IndexRecord(2, 3) + test::IndexRecord(4, 3) + test::IndexRecord(9, 3));
  EXPECT_EQ(b.Index("005.NDX"), test::IndexRecord(7, 5));
  // The window is gone again.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(b.home.ctx.screen().at(row, column).ch, before.at(row, column).ch);
      ASSERT_EQ(b.home.ctx.screen().at(row, column).attr, before.at(row, column).attr);
    }
  }
}

TEST(IndexBuilderTest, FileNamesAndConferenceBytes) {
  // Names are zero-padded to at least three digits. Conferences 300 and 1000 get their full number
  // in the name but a conference byte of 0 in the record.
  Built b({{0, 2}, {42, 2}, {300, 2}, {1000, 2}});
  BuildPacketIndexes(b.home.ctx);
  EXPECT_EQ(b.Index("000.NDX"), test::IndexRecord(2, 0));
  EXPECT_EQ(b.Index("042.NDX"), test::IndexRecord(4, 42));
  EXPECT_EQ(b.Index("300.NDX"), test::IndexRecord(6, 0));
  EXPECT_EQ(b.Index("1000.NDX"), test::IndexRecord(8, 0));
}

// A header without text is a message like any other; a count of 0, below 0 or not a number ends
// the walk there, and the bytes from that header on are given back as not read.
TEST(IndexBuilderTest, OneBlockMessagesAreIndexedAndABadCountEndsTheWalk) {
  struct Case {
    std::string count;  // the raw field of the second message ("" for its real count of 1)
    std::string index;
    int64_t unread;
  };
  // The messages start at blocks 2, 4, 5 and 6 of a 7-block file. A bad count in the second header
  // keeps only the first record and returns the bytes from block 4 to the end: (7 - 3) * 128 = 4 *
  // 128.
  const std::vector<Case> cases = {
      {"", test::IndexRecord(2, 1) + test::IndexRecord(4, 1) + test::IndexRecord(5, 1) +
               test::IndexRecord(6, 1),
       0},
      {"0", test::IndexRecord(2, 1), 4 * 128},
      {"-3", test::IndexRecord(2, 1), 4 * 128},
      {"ABCDEF", test::IndexRecord(2, 1), 4 * 128},
      {"      ", test::IndexRecord(2, 1), 4 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    IntakeHome h;
    std::vector<FixtureMessage> messages = {PacketMessage(1, "1", 2), PacketMessage(1, "2", 1),
                                            PacketMessage(1, "3", 1), PacketMessage(1, "4", 2)};
    messages[1].block_count_text = c.count;
    h.ctx.state.string(kApiPacketMessages) =
        h.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
    EXPECT_EQ(BuildPacketIndexes(h.ctx), c.unread);
    EXPECT_EQ(h.dir.Read("work/001.NDX"), c.index);
  }
}

TEST(IndexBuilderTest, FourHundredAndOneRecordsInOneRun) {
  // 401 consecutive messages of conference 7 must all reach one file, in order, at blocks 2, 4,
  // ..., 802.
  std::vector<std::pair<int, int>> messages(401, {7, 2});
  Built b(messages);
  BuildPacketIndexes(b.home.ctx);
  std::vector<int32_t> expected;
  for (int i = 0; i < 401; ++i) expected.push_back(2 + 2 * i);
  EXPECT_EQ(test::IndexBlocks(b.Index("007.NDX")), expected);
}

// A symlink already at work/002.NDX points to a file that does not exist. The builder must not
// create that target, and afterwards the name reads as a file holding just the new record.
TEST(IndexBuilderTest, LinkLeftUnderAnIndexNameIsNotFollowed) {
  Built b({{2, 2}});
  std::string outside = b.home.dir.At("outside.bin");
  ASSERT_EQ(symlink(outside.c_str(), b.home.dir.At("work/002.NDX").c_str()), 0);
  BuildPacketIndexes(b.home.ctx);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(b.Index("002.NDX"), test::IndexRecord(2, 2));
}

}  // namespace
}  // namespace brax
