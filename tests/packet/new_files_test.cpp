/*
 * Checks two intake steps against files laid out in a fresh IntakeHome. The first is
 * MergeNewFilesList, which adds the packet's new-files list in the work directory to the one in
 * the base directory. The second is LoadReadBitmap with BitmapReadMark, which find a read bitmap
 * near the end of the packet file and say whether a number is marked. The bitmap tests set
 * conferences.highest and sorted_last_index before each load, because PacketWithBitmap uses the
 * same two values to place the length word. Results are read back through the shared state's
 * bitmap entries and ctx.read_bitmap.
 */
#include "packet/new_files.h"

#include <gtest/gtest.h>

#include "packet/intake_fixture.h"

namespace brax {
namespace {

using test::IntakeHome;

TEST(NewFilesTest, PacketListIsAppendedToTheBase) {
  struct Case {
    std::string packet;
    std::string base_before;  // "-" when the base has no file
    std::string base_after;
  };
  // The packet's first line is kept only when the base file is missing or empty. Every other line
  // is written with CR LF, so an LF-only end is turned into CR LF and trailing 0x1A bytes are
  // dropped. A packet ending in a line end adds one empty line, and an empty packet changes
  // nothing.
  const std::vector<Case> cases = {
      {"HEAD\r\nA.ZIP\r\nB.ZIP\r\n", "-", "HEAD\r\nA.ZIP\r\nB.ZIP\r\n\r\n"},
      {"HEAD\r\nA.ZIP\r\nB.ZIP\r\n", "OLD\r\n", "OLD\r\nA.ZIP\r\nB.ZIP\r\n\r\n"},
      {"HEAD\r\nA.ZIP\r\nB.ZIP", "OLD\r\n", "OLD\r\nA.ZIP\r\nB.ZIP\r\n"},
      {"HEAD\r\nA.ZIP\nB.ZIP\x1A", "", "HEAD\r\nA.ZIP\r\nB.ZIP\r\n"},
      {"", "OLD\r\n", "OLD\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    IntakeHome home;
    home.dir.Write("work/NEWFILES.DAT", c.packet);
    if (c.base_before != "-") home.dir.Write("base/NEWFILES.DAT", c.base_before);
    MergeNewFilesList(home.ctx);
    EXPECT_EQ(home.dir.Read("base/NEWFILES.DAT"), c.base_after);
  }
}

TEST(NewFilesTest, NoPacketListLeavesTheBaseAlone) {
  IntakeHome home;
  MergeNewFilesList(home.ctx);
  EXPECT_FALSE(home.dir.Exists("base/NEWFILES.DAT"));
}

// A packet file of `body` bytes followed by the area and trailer for bitmap start `start`.
std::string PacketWithBitmap(int32_t start, int highest, int last_index, int16_t length,
                             const std::string& bitmap, const char* letters = "QMK") {
  // Filler before `start` makes the area begin at 1-based position `start`. The length word
  // follows 269 + (highest / 8 + 1) + (2 * last_index + 10) bytes later: for start 4096, highest
  // 20 and last_index 9 that is 269 + 3 + 28 = 300, which puts it at 4396.
  std::string packet(static_cast<size_t>(start - 1), 'P');
  packet += std::string(static_cast<size_t>(269 + (highest / 8 + 1) + (2 * last_index + 10)), 'a');
  // Length word low byte first, then the bitmap, then an eight-byte trailer: three letters, the
  // start as four little-endian bytes, and a NUL.
  packet += static_cast<char>(length & 0xFF);
  packet += static_cast<char>((length >> 8) & 0xFF);
  packet += bitmap;
  packet += letters;
  for (int i = 0; i < 4; ++i) packet += static_cast<char>((start >> (8 * i)) & 0xFF);
  packet += '\0';
  return packet;
}

struct BitmapCase {
  std::string name;
  std::string packet;
  int16_t length;  // API integer 180 afterwards
  int32_t start;   // API long 3 afterwards
};

TEST(ReadBitmapTest, TrailerAndLengthDecideTheBitmap) {
  std::string at_4396 = PacketWithBitmap(4096, 20, 9, 3, std::string("\x05\x00\x80", 3));
  ASSERT_EQ(at_4396.substr(4396 - 1, 2), std::string("\x03\x00", 2));
  std::string beyond = PacketWithBitmap(10, 20, 9, 3, "abc");
  // The start field is the four bytes before the closing NUL, so size - 5 overwrites exactly it.
  beyond.replace(beyond.size() - 5, 4, std::string("\x00\x00\x01\x00", 4));  // B = 65536
  // Lower-case letters reject the trailer, leaving start 0. A length word of 2, a negative start
  // or a start past the file still leave the start recorded but load no bitmap.
  const std::vector<BitmapCase> cases = {
      {"example at 4396", at_4396, 3, 4096},
      {"lower-case qmk", PacketWithBitmap(4096, 20, 9, 3, "abc", "qmk"), 0, 0},
      {"length word 2", PacketWithBitmap(100, 20, 9, 2, "ab"), 0, 100},
      {"negative start", std::string("xxxxQMK\xFF\xFF\xFF\xFF", 11) + '\0', 0, -1},
      {"position beyond the file", beyond, 0, 65536},
      {"shorter than a trailer", "QMK\x01", 0, 0},
  };
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntakeHome home;
    home.ctx.conferences.highest = 20;
    home.ctx.conferences.sorted_last_index = 9;
    home.ctx.packet.path = home.dir.Write("X.QWK", c.packet);
    LoadReadBitmap(home.ctx);
    EXPECT_EQ(home.ctx.state.integer(kApiBitmapLength), c.length);
    EXPECT_EQ(home.ctx.state.long_value(kApiBitmapStart), c.start);
    EXPECT_EQ(home.ctx.state.integer(kApiBitmapMemory) != 0, c.length != 0);
    EXPECT_EQ(home.ctx.read_bitmap.size(), static_cast<size_t>(c.length));
  }
}

TEST(ReadBitmapTest, MarksCountFromTheLowestBit) {
  IntakeHome home;
  home.ctx.conferences.highest = 20;
  home.ctx.conferences.sorted_last_index = 9;
  home.ctx.packet.path =
      home.dir.Write("X.QWK", PacketWithBitmap(4096, 20, 9, 3, std::string("\x05\x00\x80", 3)));
  LoadReadBitmap(home.ctx);
  ASSERT_EQ(home.ctx.state.integer(kApiBitmapLength), 3);
  // Mark m is bit (m - 1) % 8 of byte (m - 1) / 8, counting from the lowest bit. So 0x05 marks 1
  // and 3, 0x80 in the third byte marks 24, and 25 lies past the three bytes.
  const std::vector<std::pair<int32_t, bool>> marks = {{1, true},  {2, false},  {3, true},
                                                       {9, false}, {24, true},  {25, false},
                                                       {0, false}, {-1, false}, {70000, false}};
  for (const auto& [m, marked] : marks) {
    SCOPED_TRACE(m);
    EXPECT_EQ(BitmapReadMark(home.ctx, m), marked);
  }
}

TEST(ReadBitmapTest, PacketWithoutBitmapNeverInheritsOne) {
  IntakeHome home;
  home.ctx.conferences.highest = 20;
  home.ctx.conferences.sorted_last_index = 9;
  home.ctx.packet.path = home.dir.Write("A.QWK", PacketWithBitmap(200, 20, 9, 3, "\xFF\xFF\xFF"));
  LoadReadBitmap(home.ctx);
  ASSERT_TRUE(BitmapReadMark(home.ctx, 1));
  // Each load must clear the bitmap the previous packet left, whether the new file has no QMK
  // trailer or is too short to hold one.
  for (const std::string& next :
       {std::string("PK plain packet without trailer"), std::string("QM")}) {
    SCOPED_TRACE(next);
    home.ctx.packet.path = home.dir.Write("B.QWK", next);
    LoadReadBitmap(home.ctx);
    EXPECT_FALSE(BitmapReadMark(home.ctx, 1));
    EXPECT_EQ(home.ctx.state.integer(kApiBitmapMemory), 0);
    EXPECT_EQ(home.ctx.state.integer(kApiBitmapLength), 0);
  }
}

TEST(ReadBitmapTest, NoMemoryMeansNoBitmap) {
  test::TempDir dir;
  test::TestContext tc("", "", 2);
  // The length word sits where highest 0 and last index 0 would place it, yet this context still
  // yields no bitmap.
  tc.ctx.packet.path = dir.Write("X.QWK", PacketWithBitmap(50, 0, 0, 3, "abc"));
  LoadReadBitmap(tc.ctx);
  EXPECT_EQ(tc.ctx.state.integer(kApiBitmapLength), 0);
  EXPECT_EQ(tc.ctx.state.integer(kApiBitmapMemory), 0);
  EXPECT_FALSE(BitmapReadMark(tc.ctx, 1));
}

}  // namespace
}  // namespace brax
