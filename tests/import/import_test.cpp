/*
 * Runs ImportPacketMessages against a scratch home that holds a packet's MESSAGES.DAT and .NDX
 * files in work/, then checks what lands in base/ and in the settings file of 10-byte conference
 * records. ImportHome sets up the user name and the known conferences the import reads from the
 * context. Its Record helper addresses the settings file by 1-based record number, so conference c
 * is Record(c + 2), after the personal record. SetUp fixes the clock so the date in stored headers
 * is predictable, which Stored relies on. The cases cover file names, counts, update bits, where
 * the base is appended, buffer limits, the personal index and the list screen.
 */
#include "import/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/message_base.h"
#include "packet/intake_fixture.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax {
namespace {

using test::FixtureMessage;
using test::IndexBlocks;
using test::IndexFile;
using test::IntakeHome;
using test::MessageBlocks;
using test::MessageFile;
using test::PacketMessage;

// Packet and base files are measured in 128-byte blocks, numbered from 1 in index records, so
// block b starts at byte (b - 1) * 128.
constexpr int kBlock = 128;

// A home with one user name and the conference settings file holding conferences 0-5.
struct ImportHome : IntakeHome {
  // The name count and name fill the state slots that recipients are matched against. Setting
  // highest to 5 tells the import that conferences 0-5 are already known.
  explicit ImportHome(const std::string& user = "John Doe") {
    ctx.state.integer(kApiUserNameCount) = 1;
    ctx.state.string(kApiUserName) = user;
    ctx.conferences.highest = 5;
  }
  std::string Db() const { return dir.Read("settings/DATABASE.DAT"); }
  // Returns 1-based record n of the settings file, or a default ConferenceRecord when the file is
  // too short to hold all of it. Record 1 is the personal record and record 2 is conference 0.
  ConferenceRecord Record(int n) const {
    ConferenceRecord r;
    std::string db = Db();
    if (db.size() >= static_cast<size_t>(n) * 10) {
      std::copy_n(db.begin() + (n - 1) * 10, 10, r.bytes.begin());
    }
    return r;
  }
  // Sets or clears the top bit of the record's first byte, which is option bit 0; clearing it
  // stops that conference's messages from being stored. The file is grown first so the record
  // exists, and the byte sits at (conference + 1) * 10 because conference 0 is the second record.
  void SetImportOption(int conference, bool on) {
    EnsureConferenceRecords(ctx, std::max(conference, ctx.conferences.highest));
    std::string db = Db();
    auto& byte = db[static_cast<size_t>(conference + 1) * 10];
    byte = static_cast<char>(on ? (byte | 0x80) : (byte & 0x7F));
    dir.Write("settings/DATABASE.DAT", db);
  }
};

// Message `m` as it must stand in the base: the import date and conference in its header.
std::string Stored(FixtureMessage m, int conference) {
  m.password = std::string("12-12-2026  ");
  m.conference = static_cast<int16_t>(conference);
  return MessageBlocks(m);
}

class ImportTest : public ::testing::Test {
 protected:
  // Fixes the clock whose date the import stamps on stored headers; TearDown removes it so later
  // tests see the real clock.
  void SetUp() override { setenv("BRAXMOOR_CLOCK", "2026-12-12 08:30:05", 1); }
  void TearDown() override { unsetenv("BRAXMOOR_CLOCK"); }
};

// Seven 2-block messages, all headed conference 9, each named by one index file. Only 000.NDX,
// 001.NDX and 1.NDX are taken, so the conference comes from the file name and overrides the
// header's 9. The base then holds the producer block plus three messages, 7 blocks in all.
TEST_F(ImportTest, IndexFileNamesChooseConferenceAndBaseFile) {
  ImportHome h;
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 7; ++i) messages.push_back(PacketMessage(9, std::to_string(i), 2));
  h.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
  // Block numbers of messages 0-6: 2, 4, 6, ...
  const std::vector<std::pair<std::string, int>> files = {
      {"000.NDX", 2}, {"001.NDX", 4},       {"1.NDX", 6},     {"0.NDX", 8},
      {"00.NDX", 10}, {"PERSONAL.NDX", 12}, {"16378.NDX", 14}};
  for (const auto& [name, block] : files) h.dir.Write("work/" + name, IndexFile({block}));
  ImportRun run;
  ImportPacketMessages(h.ctx, run);
  EXPECT_EQ(run.total, 3);

  std::string base = h.dir.Read("base/MESSAGES.DAT");
  ASSERT_EQ(base.size(), 7u * kBlock);
  EXPECT_EQ(base.substr(kBlock, 2 * kBlock), Stored(messages[0], 0));
  EXPECT_EQ(base.substr(3 * kBlock, 2 * kBlock), Stored(messages[1], 1));
  EXPECT_EQ(base.substr(5 * kBlock, 2 * kBlock), Stored(messages[2], 1));
  // Index records name blocks of the new base file; they equal the packet's block numbers here
  // only because the base started empty.
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/000.NDX")), std::vector<int32_t>{2});
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/001.NDX")), std::vector<int32_t>{4});
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/1.NDX")), std::vector<int32_t>{6});
  for (const char* absent : {"0.NDX", "00.NDX", "PERSONAL.NDX", "16378.NDX"}) {
    EXPECT_FALSE(h.dir.Exists(std::string("base/") + absent)) << absent;
  }
  // 001.NDX and 1.NDX both feed conference 1, found one after the other: one load, one save.
  EXPECT_EQ(h.Record(3).NewCount(), 2);
  EXPECT_TRUE(h.Record(3).OptionBit(15));
  EXPECT_EQ(h.Record(2).NewCount(), 1);
  EXPECT_FALSE(h.Record(1).OptionBit(15));  // nothing personal
  // The rejected 16378.NDX must not grow the settings file past the 16379 records that conference
  // 16377 needs.
  EXPECT_LE(h.Db().size(), (16377u + 2) * 10);
}

// A conference above ctx.conferences.highest still gets its record. The file grows to 22 records,
// the personal record plus conferences 0-20, and record 22 takes the new count and the update bit.
TEST_F(ImportTest, ConferenceAboveTheHighestKnownExtendsTheSettingsFile) {
  ImportHome h;  // the control files knew conferences up to 5
  h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(20, "1", 2)}));
  h.dir.Write("work/020.NDX", IndexFile({2}));
  ImportPacketMessages(h.ctx);
  ASSERT_EQ(h.Db().size(), 22u * 10);
  EXPECT_EQ(h.Record(22).NewCount(), 1);
  EXPECT_TRUE(h.Record(22).OptionBit(15));
  EXPECT_EQ(h.Record(7).NewCount(), 0);  // conference 5 untouched
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/020.NDX")), std::vector<int32_t>{2});
}

// Conference 1's count is saved twice, once for each of its files, with conference 2 in between.
// The second save adds only 1.NDX's message, so the record reads 2, not 3.
TEST_F(ImportTest, ConferenceSavedTwiceCountsEachMessageOnce) {
  ImportHome h;
  std::vector<FixtureMessage> messages = {PacketMessage(1, "1", 2), PacketMessage(2, "2", 2),
                                          PacketMessage(1, "3", 3)};
  h.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
  // Sorted by name: 001.NDX (conference 1), 002.NDX (2), 1.NDX (1 again).
  h.dir.Write("work/001.NDX", IndexFile({2}));
  h.dir.Write("work/002.NDX", IndexFile({4}));
  h.dir.Write("work/1.NDX", IndexFile({6}));
  ImportPacketMessages(h.ctx);
  EXPECT_EQ(h.Record(3).NewCount(), 2);
  EXPECT_EQ(h.Record(4).NewCount(), 1);
}

// With option bit 0 cleared for conference 2, the import still sets update bit 15 but stores
// nothing. It creates neither base/MESSAGES.DAT nor base/IMPORT and takes no message.
TEST_F(ImportTest, DisabledConferenceGetsItsUpdateBitOnly) {
  ImportHome h;
  h.SetImportOption(2, false);
  h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(2, "1", 2)}));
  h.dir.Write("work/002.NDX", IndexFile({2}));
  ImportPacketMessages(h.ctx);
  EXPECT_TRUE(h.Record(4).OptionBit(15));
  EXPECT_EQ(h.Record(4).NewCount(), 0);
  EXPECT_FALSE(h.dir.Exists("base/MESSAGES.DAT"));
  EXPECT_FALSE(h.dir.Exists("base/IMPORT"));
  EXPECT_EQ(h.ctx.packet.messages_taken, 0);
}

TEST_F(ImportTest, OneBlockMessageIsTakenButNotStored) {
  ImportHome h;
  h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(1, "1", 1)}, "PRODUCER"));
  h.dir.Write("work/001.NDX", IndexFile({2}));
  ImportRun run;
  ImportPacketMessages(h.ctx, run);
  EXPECT_EQ(h.ctx.packet.messages_taken, 1);
  EXPECT_EQ(run.total, 0);
  EXPECT_EQ(h.dir.Read("base/MESSAGES.DAT"), test::PaddedBlock("PRODUCER"));
  EXPECT_TRUE(h.dir.Exists("base/001.NDX"));
  EXPECT_EQ(h.dir.Read("base/001.NDX"), "");
  EXPECT_EQ(h.Record(3).NewCount(), 0);
  EXPECT_TRUE(h.dir.Exists("base/IMPORT"));
}

TEST_F(ImportTest, IndexBuffersAndCopyBufferBoundaries) {
  ImportHome h;
  // 1001 messages of conference 3 (the write buffer holds 1000), the last one long enough to
  // pass through the 30720-byte copy buffer in several pieces.
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 1000; ++i) messages.push_back(PacketMessage(3, std::to_string(i), 2));
  messages.push_back(PacketMessage(3, "long", 300));
  std::string packet = MessageFile(messages);
  h.dir.Write("work/MESSAGES.DAT", packet);
  std::vector<int32_t> blocks;
  for (int i = 0; i < 1001; ++i) blocks.push_back(2 + 2 * i);
  h.dir.Write("work/003.NDX", IndexFile(blocks));
  ImportPacketMessages(h.ctx);

  std::string base = h.dir.Read("base/MESSAGES.DAT");
  // An empty base receives the producer block and every message, so it ends up exactly as long as
  // the packet.
  ASSERT_EQ(base.size(), packet.size());
  EXPECT_EQ(base.substr(2000 * kBlock + kBlock), Stored(messages[1000], 3));
  // All 1001 records must come out in packet order, including the one past the 1000 the write
  // buffer holds.
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/003.NDX")), blocks);
  EXPECT_EQ(h.Record(5).NewCount(), 1001);
}

// The first name is 33 characters, but the header field takes only 25. Matching ignores case and
// compares the whole field, so the messages to the 25-character prefix and to SYSOP enter
// PERSONAL.NDX, but the one to "sysop x" does not. Existing base indexes that end in a torn record
// are cut back to their last whole record before the new records are appended.
TEST_F(ImportTest, PersonalIndexAndLongUserName) {
  const std::string long_name = "Bartholomew Fitzgerald-Smythe III";  // 33 characters
  ImportHome h(long_name);
  h.ctx.state.integer(kApiUserNameCount) = 2;
  h.ctx.state.string(kApiUserName + 1) = "sysop";
  std::vector<FixtureMessage> messages = {
      PacketMessage(0, "1", 2, long_name.substr(0, 25)), PacketMessage(0, "2", 2, "Someone"),
      PacketMessage(1, "3", 2, "SYSOP"), PacketMessage(1, "4", 2, "sysop x")};
  h.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
  h.dir.Write("work/000.NDX", IndexFile({2, 4}));
  h.dir.Write("work/001.NDX", IndexFile({6, 8}));
  h.dir.Write("base/PERSONAL.NDX", IndexFile({77}) + "xy");  // a torn record at the end
  h.dir.Write("base/001.NDX", IndexFile({99}) + "z");
  ImportPacketMessages(h.ctx);
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/001.NDX")), (std::vector<int32_t>{99, 6, 8}));
  // The four messages land at base blocks 2, 4, 6 and 8 in packet order, so blocks 2 and 6 are the
  // two personal ones.
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/PERSONAL.NDX")), (std::vector<int32_t>{77, 2, 6}));
  EXPECT_TRUE(h.Record(1).OptionBit(15));
  EXPECT_EQ(h.Record(1).NewCount(), 2);
  // The stored user name is rewritten in upper case and cut to 25 characters.
  EXPECT_EQ(h.ctx.state.string(kApiUserName), "BARTHOLOMEW FITZGERALD-SM");
}

// A name count of 150 is far above the names actually set. The import must leave the base
// directory and packet path slots unchanged and must still store the message.
TEST_F(ImportTest, NameCountNeverReachesTheSlotsThatNameFiles) {
  ImportHome h;
  h.ctx.state.integer(kApiUserNameCount) = 150;
  const std::string base_dir = h.ctx.state.string(kApiBaseDir);
  h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(0, "1", 2)}));
  h.dir.Write("work/000.NDX", IndexFile({2}));
  ImportPacketMessages(h.ctx);
  EXPECT_EQ(h.ctx.state.string(kApiBaseDir), base_dir);
  EXPECT_EQ(h.ctx.state.string(kApiPacketMessages), h.work + "MESSAGES.DAT");
  EXPECT_EQ(IndexBlocks(h.dir.Read("base/000.NDX")), std::vector<int32_t>{2});
}

// An empty base file, or one shorter than a block, is started over with the new packet's producer
// block. A longer one keeps its whole blocks, and the new header overwrites the 40 torn bytes. In
// the third case the header lands at byte 3 * 128, which is block 4, and that is the number
// 000.NDX records.
TEST_F(ImportTest, BaseMessageFileStartsAnewOrAfterItsLastWholeBlock) {
  struct Case {
    const char* name;
    std::string existing;
    size_t header_offset;  // where the new header lands
  };
  const std::string old_message = MessageBlocks(PacketMessage(0, "old", 2));
  const std::vector<Case> cases = {
      {"empty", "", kBlock},
      {"shorter than a block", std::string(50, 'x'), kBlock},
      {"torn block at the end", test::PaddedBlock("OLD") + old_message + std::string(40, 'z'),
       3 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    h.dir.Write("base/MESSAGES.DAT", c.existing);
    FixtureMessage m = PacketMessage(0, "new", 3);
    h.dir.Write("work/MESSAGES.DAT", MessageFile({m}, "NEW PRODUCER"));
    h.dir.Write("work/000.NDX", IndexFile({2}));
    ImportPacketMessages(h.ctx);
    std::string base = h.dir.Read("base/MESSAGES.DAT");
    ASSERT_EQ(base.size(), c.header_offset + 3 * kBlock);
    // When the base starts over, its first block is the new packet's producer block.
    if (c.header_offset == kBlock) {
      EXPECT_EQ(base.substr(0, kBlock), test::PaddedBlock("NEW PRODUCER"));
    }
    EXPECT_EQ(base.substr(c.header_offset), Stored(m, 0));
    EXPECT_EQ(IndexBlocks(h.dir.Read("base/000.NDX")),
              std::vector<int32_t>{static_cast<int32_t>(c.header_offset / kBlock + 1)});
  }
}

TEST_F(ImportTest, WithoutCopyBufferOrBaseFileNothingIsTaken) {
  {
    SCOPED_TRACE("no memory for the copy buffer");
    // The third argument sizes the context's memory, which per the trace leaves no room for the
    // copy buffer. State is copied from a normal IntakeHome so only the memory differs, and the
    // conference table is obtained from that memory and cleared before the run.
    test::TestContext tc("", "", 65536 + 30000);
    IntakeHome h;
    Context& ctx = tc.ctx;
    ctx.state = h.ctx.state;
    ctx.conferences.Obtain(ctx.memory);
    ctx.conferences.Clear();
    h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(0, "1", 2)}));
    h.dir.Write("work/000.NDX", IndexFile({2}));
    ImportPacketMessages(ctx);
    // Without the buffer the base file is not created and no message counts as taken.
    EXPECT_FALSE(h.dir.Exists("base/MESSAGES.DAT"));
    EXPECT_EQ(ctx.packet.messages_taken, 0);
  }
  {
    SCOPED_TRACE("base directory missing");
    ImportHome h;
    h.ctx.state.string(kApiBaseDir) = h.dir.At("no/such/dir/");
    h.dir.Write("work/MESSAGES.DAT", MessageFile({PacketMessage(0, "1", 2)}));
    h.dir.Write("work/000.NDX", IndexFile({2}));
    ImportPacketMessages(h.ctx);
    // The packet must not be disposed of when nothing could be stored.
    EXPECT_EQ(h.ctx.packet.messages_taken, 0);
  }
}

// Message 18's index record names block 9999, beyond the packet, so it shows as an invalid header
// while the other 19 messages are stored.
TEST_F(ImportTest, ListScreenShowsStoredMessagesAndInvalidHeaders) {
  ImportHome h;
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 20; ++i) {
    FixtureMessage m = PacketMessage(1, std::to_string(i), 2, "To " + std::to_string(i));
    messages.push_back(m);
  }
  h.dir.Write("work/MESSAGES.DAT", MessageFile(messages));
  std::vector<int32_t> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(i == 18 ? 9999 : 2 + 2 * i);
  h.dir.Write("work/001.NDX", IndexFile(blocks));
  DrawListScreen(h.ctx);
  ImportPacketMessages(h.ctx);
  // The last 14 lines stay: messages 6-17, the invalid record, message 19.
  auto text = [&](int row, int column, int length) {
    std::string out;
    for (int c = column; c < column + length; ++c)
      out += static_cast<char>(h.ctx.screen().at(row, c).ch);
    return out;
  };
  // Rows 9-20 show messages 6-17, that is row - 3, in the 20-character recipient field that starts
  // at column 7.
  for (int row = 9; row <= 20; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(text(row, 7, 20), test::Field("To " + std::to_string(row - 3), 20));
  }
  EXPECT_EQ(text(21, 7, 20), std::string(20, ' '));  // message 9 (no texts loaded: blank)
  EXPECT_EQ(text(22, 7, 20), test::Field("To 19", 20));
  EXPECT_EQ(text(22, 51, 25), test::Field("Subject 19 in 1", 25));
  EXPECT_EQ(text(5, 70, 5), "   19");
  // Message 9's field is 70 characters, columns 7-76: over the frame, which is whole elsewhere.
  EXPECT_EQ(h.ctx.screen().at(21, 76).ch, ' ');
  EXPECT_EQ(h.ctx.screen().at(22, 76).ch, 0xB3);
}

}  // namespace
}  // namespace brax
