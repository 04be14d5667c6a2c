/*
 * Tests the packet format helpers. These are conversion between whole numbers and four-byte
 * Microsoft Binary Format values, the index record that carries one, and access to and checks on
 * the 128-byte message header. MBF cases are tables of bytes checked in both directions, plus an
 * exhaustive round trip of every integer the format holds exactly. Header tests start from
 * space-filled or zeroed blocks and set single bytes through the kHdr offsets.
 */
#include "packet/qwk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brax {
namespace {

using Bytes = std::array<uint8_t, 4>;

TEST(MbfTest, KnownBytesBothWays) {
  struct Case {
    Bytes mbf;
    int32_t value;
  };
  // Byte 3 is the exponent biased by 128, and the top bit of byte 2 is the sign; the rest is a
  // mantissa with an implied leading 1. For example, 1000 is 0.11111010 in binary times 2^10
  // (exponent 0x8A), which gives 1111101000.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},         {{0x00, 0x00, 0x00, 0x81}, 1},
      {{0x00, 0x00, 0x00, 0x82}, 2},         {{0x00, 0x00, 0x40, 0x82}, 3},
      {{0x00, 0x00, 0x00, 0x88}, 128},       {{0x00, 0x80, 0x00, 0x89}, 257},
      {{0x00, 0x00, 0x7A, 0x8A}, 1000},      {{0x00, 0xFF, 0x7F, 0x90}, 65535},
      {{0xFF, 0xFF, 0x7F, 0x98}, 16777215},  {{0x00, 0x00, 0xC0, 0x82}, -3},
      {{0x00, 0x00, 0x80, 0x81}, -1},        {{0xFF, 0xFF, 0xFF, 0x98}, -16777215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MbfToLong(c.mbf.data()), c.value);
    EXPECT_EQ(LongToMbf(c.value), c.mbf);
  }
}

TEST(MbfTest, FractionsTruncateTowardZero) {
  struct Case {
    Bytes mbf;
    int32_t value;
  };
  // Only the whole part survives. With exponent 0x82 there are two integer bits, so 0x60 (mantissa
  // 0.111) is 3.5 and becomes 3; the sign is applied afterwards, giving -3.
  const Case cases[] = {
      {{0x00, 0x00, 0x60, 0x82}, 3},   // 3.5
      {{0x00, 0x00, 0xE0, 0x82}, -3},  // -3.5
      {{0x00, 0x00, 0x00, 0x80}, 0},   // 0.5
      {{0x00, 0x00, 0x80, 0x80}, 0},   // -0.5
      {{0xFF, 0xFF, 0xFF, 0x00}, 0},   // exponent 0 means zero whatever the rest holds
      {{0x12, 0x34, 0x56, 0x00}, 0},
      {{0xFF, 0xFF, 0x7F, 0x81}, 1},   // 1.99999988
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mbf[2]) << " " << int(c.mbf[3]));
    EXPECT_EQ(MbfToLong(c.mbf.data()), c.value);
  }
}

TEST(MbfTest, RoundTripEveryWholeNumberBelowTwoToTheTwentyFour) {
  // Covers every n with |n| < 2^24, about 33.5 million values. The loop stops at the first failure
  // so that one bad value is reported once.
  constexpr int32_t kLimit = 1 << 24;
  int32_t first_failure = 0;
  bool failed = false;
  for (int32_t n = -kLimit + 1; n < kLimit; ++n) {
    Bytes mbf = LongToMbf(n);
    if (MbfToLong(mbf.data()) != n) {
      first_failure = n;
      failed = true;
      break;
    }
  }
  EXPECT_FALSE(failed) << "first failure at " << first_failure;
}

TEST(MbfTest, OutOfRangeSaturatesWithinFourBytes) {
  // Values beyond the exact range saturate to the largest exact magnitude.
  struct Case {
    int32_t value;
    int32_t back;
  };
  // Beyond 16777215 (2^24 - 1), the largest magnitude the 24-bit mantissa holds exactly, values
  // clamp to it and keep their sign.
  const Case cases[] = {
      {1 << 24, 16777215},
      {std::numeric_limits<int32_t>::max(), 16777215},
      {-(1 << 24), -16777215},
      {std::numeric_limits<int32_t>::min(), -16777215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes mbf = LongToMbf(c.value);
    EXPECT_EQ(MbfToLong(mbf.data()), c.back);
  }
  // A large exponent reads as the saturated value; the bytes after the four are never read.
  std::vector<uint8_t> guarded = {0x00, 0x00, 0x00, 0xFF};
  // Asks the vector to drop spare capacity, so that the four bytes end its storage.
  guarded.shrink_to_fit();
  EXPECT_EQ(MbfToLong(guarded.data()), 16777215);
  guarded[2] = 0x80;
  EXPECT_EQ(MbfToLong(guarded.data()), -16777215);
  // Exponent 0x99 is one step above 0x98, the exponent of 16777215, so it too reads as the
  // saturated value.
  guarded[3] = 0x99;
  EXPECT_EQ(MbfToLong(guarded.data()), -16777215);
}

TEST(IndexRecordTest, BlockNumberThenConferenceByte) {
  // The block number in MBF (2 is exponent 0x82 with a zero mantissa), followed by the conference
  // byte, which defaults to 0.
  EXPECT_EQ(MakeIndexRecord(2), (std::array<uint8_t, 5>{0x00, 0x00, 0x00, 0x82, 0x00}));
  EXPECT_EQ(MakeIndexRecord(1000, 7), (std::array<uint8_t, 5>{0x00, 0x00, 0x7A, 0x8A, 7}));
}

MessageHeader BlankHeader() {
  MessageHeader h;
  h.bytes.fill(' ');
  return h;
}

TEST(MessageHeaderTest, TextFieldsAreCutOrBlankFilled) {
  MessageHeader h;  // zero bytes, so filling shows
  h.SetField(kHdrTo, 25, "SYSOP");
  EXPECT_EQ(h.Field(kHdrTo, 25), "SYSOP" + std::string(20, ' '));
  h.SetField(kHdrSubject, 25, std::string(30, 'x'));
  EXPECT_EQ(h.Field(kHdrSubject, 25), std::string(25, 'x'));
  EXPECT_EQ(h.bytes[kHdrSubject + 25], 0);  // the next field is untouched
  EXPECT_EQ(h.bytes[kHdrTo - 1], 0);
  // A field reaching past the block is kept inside it.
  h.SetField(126, 10, "ABCDEF");
  EXPECT_EQ(h.Field(126, 10), "AB");
}

TEST(MessageHeaderTest, BlockCountReadsLikeTheNumberReader) {
  struct Case {
    std::string field;
    int32_t count;
    bool valid;
  };
  // Leading spaces are skipped and digits are read up to the first other byte, so "12x" gives 12.
  // A blank, non-numeric or negative count makes the header invalid even with kFlagActive set.
  const Case cases[] = {
      {"     3", 3, true}, {"3     ", 3, true}, {"      ", 0, false},
      {"ABCDEF", 0, false}, {"12x   ", 12, true}, {"    -2", -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    MessageHeader h = BlankHeader();
    h.SetField(kHdrBlocks, 6, c.field);
    h.bytes[kHdrActive] = kFlagActive;
    EXPECT_EQ(h.BlockCount(), c.count);
    EXPECT_EQ(IsValidHeader(h), c.valid);
  }
}

TEST(MessageHeaderTest, ConferenceIsSixteenBitLittleEndian) {
  MessageHeader h;
  // Stored low byte first. -1 writes 0xFF 0xFF and reads back as -1, so the pair is read as
  // signed; the byte at kHdrMarks stays zero.
  h.SetConference(0x1234);
  EXPECT_EQ(h.bytes[kHdrConference], 0x34);
  EXPECT_EQ(h.bytes[kHdrConference + 1], 0x12);
  EXPECT_EQ(h.Conference(), 0x1234);
  h.SetConference(-1);
  EXPECT_EQ(h.bytes[kHdrConference], 0xFF);
  EXPECT_EQ(h.bytes[kHdrConference + 1], 0xFF);
  EXPECT_EQ(h.Conference(), -1);
  EXPECT_EQ(h.bytes[kHdrMarks], 0);
}

TEST(MessageHeaderTest, ValidHeaderNeedsCountAndFlag) {
  for (int flag = 0; flag < 256; ++flag) {
    SCOPED_TRACE(flag);
    MessageHeader h = BlankHeader();
    h.SetField(kHdrBlocks, 6, "1");
    h.bytes[kHdrActive] = static_cast<uint8_t>(flag);
    // Of all 256 flag values, only 225, 226 and 227 pass, given a count of 1.
    bool expected = flag == 225 || flag == 226 || flag == 227;
    EXPECT_EQ(IsValidHeader(h), expected);
    EXPECT_EQ(h.ActiveFlag(), flag);
  }
}

TEST(MessageHeaderTest, RecognitionUsesStatusCharactersAndFlag) {
  // Every status character with every header flag is recognised, block count or not.
  for (char status : std::string(" -*+~`%^!#$")) {
    for (uint8_t flag : {kFlagActive, kFlagDeleted, kFlagActiveOther}) {
      SCOPED_TRACE(testing::Message() << "'" << status << "' " << int(flag));
      MessageHeader h = BlankHeader();
      h.bytes[kHdrStatus] = static_cast<uint8_t>(status);
      h.bytes[kHdrActive] = flag;
      EXPECT_TRUE(IsRecognisedHeader(h));
      EXPECT_EQ(h.StatusCharacter(), static_cast<uint8_t>(status));
    }
  }
  // Every other character is refused, as is a status character under a wrong flag.
  for (int c = 0; c < 256; ++c) {
    if (std::string_view(" -*+~`%^!#$").find(static_cast<char>(c)) != std::string_view::npos) {
      continue;
    }
    SCOPED_TRACE(c);
    MessageHeader h = BlankHeader();
    h.bytes[kHdrStatus] = static_cast<uint8_t>(c);
    h.bytes[kHdrActive] = kFlagActive;
    EXPECT_FALSE(IsRecognisedHeader(h));
  }
  MessageHeader h = BlankHeader();
  h.bytes[kHdrActive] = 0;
  EXPECT_FALSE(IsRecognisedHeader(h));
  h.bytes[kHdrActive] = 228;
  EXPECT_FALSE(IsRecognisedHeader(h));
}

TEST(MessageHeaderTest, RecognitionWithACustomSet) {
  MessageHeader h = BlankHeader();
  h.bytes[kHdrActive] = kFlagActiveOther;
  h.bytes[kHdrStatus] = 'A';
  // A custom set replaces the default one rather than adding to it: 'A' passes only with "AB", ' '
  // then fails, and an empty set refuses everything.
  EXPECT_FALSE(IsRecognisedHeader(h));
  EXPECT_TRUE(IsRecognisedHeader(h, "AB"));
  h.bytes[kHdrStatus] = ' ';
  EXPECT_FALSE(IsRecognisedHeader(h, "AB"));
  EXPECT_FALSE(IsRecognisedHeader(h, ""));
  // The raw-block form gives the same answers.
  EXPECT_TRUE(IsRecognisedHeaderBlock(h.bytes.data()));
  EXPECT_FALSE(IsRecognisedHeaderBlock(h.bytes.data(), "AB"));
}

}  // namespace
}  // namespace brax
