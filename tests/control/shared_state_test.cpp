/*
 * Checks LoadSharedState, which reads an API.$$$ image into the arrays of SharedState. The header
 * is five words: the version, then the highest index of integers and longs, the number of switches
 * (numbered from 1) and the highest string index. Then come integer words, longs as two words
 * each, switch words, string entries of an unused word and a length, and finally every string's
 * bytes in entry order. StateBytes builds such an image field by field, little-endian, and each
 * test writes it to a temporary directory before loading it.
 */
#include "control/shared_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/e2e.h"

namespace brax {
namespace {

// Builds an API.$$$ image field by field.
class StateBytes {
 public:
  // Low byte first. A negative value keeps its low 16 bits in two's complement, so Word(-1) writes
  // two 0xFF bytes.
  StateBytes& Word(int v) {
    bytes_ += static_cast<char>(v & 0xFF);
    bytes_ += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  // Low half first. Each half is masked to 16 bits, so a negative long still gives two words of
  // two bytes each.
  StateBytes& Long(int32_t v) {
    Word(v & 0xFFFF);
    return Word((v >> 16) & 0xFFFF);
  }
  // With Head(200, 2, 3, 41, 2), the header is followed by 3 integer words, 4 longs, 41 switch
  // words and 3 string entries.
  StateBytes& Head(int version, int i, int l, int s, int t) {
    return Word(version).Word(i).Word(l).Word(s).Word(t);
  }
  // The junk word is one the loader skips, as the 0x1234 and 0xFFFF entries below show. The text
  // itself comes later, through Text.
  StateBytes& Entry(int length, int junk = 0) { return Word(junk).Word(length); }
  StateBytes& Text(const std::string& t) {
    bytes_ += t;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class SharedStateTest : public ::testing::Test {
 protected:
  // Each call overwrites the same API.$$$, so a test can load several images one after another.
  bool Load(const StateBytes& image) {
    test::WriteFileBytes(dir_.At("API.$$$"), image.bytes());
    return LoadSharedState(dir_.At("API.$$$"), state_);
  }
  test::TempDir dir_;
  SharedState state_;
};

TEST_F(SharedStateTest, VersionGate) {
  // Versions below 200 are refused, and so is -1.
  for (int version : {199, 200, 1000, -1}) {
    SCOPED_TRACE(version);
    // The state is cleared so that values from an earlier accepted image cannot make a later one
    // look loaded.
    state_ = SharedState{};
    StateBytes image;
    image.Head(version, 0, 0, 0, 0).Word(5).Long(6).Entry(0);
    EXPECT_EQ(Load(image), version >= 200);
  }
  EXPECT_FALSE(LoadSharedState(dir_.At("MISSING.$$$"), state_));
  StateBytes one_byte;
  one_byte.Text("\xC8");
  // A single byte cannot hold even the version word, so the load fails just as it does for a
  // missing file.
  EXPECT_FALSE(Load(one_byte));
}

TEST_F(SharedStateTest, ReadsEveryArrayInOrder) {
  StateBytes image;
  image.Head(200, 2, 3, 41, 2).Word(-1).Word(0).Word(77).Long(0).Long(0).Long(0).Long(-4096);
  // Switch 4 gets -1 and switch 41, the last of the 41 switch words, gets 9.
  for (int s = 1; s <= 41; ++s) image.Word(s == 41 ? 9 : (s == 4 ? -1 : 0));
  // With lengths 3, 0 and 5, the nine bytes split as "abc", "" and "ab c ", and one trailing blank
  // is never read.
  image.Entry(3, 0x1234).Entry(0, 0xFFFF).Entry(5).Text("abcab c  ");
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(state_.integers[0], -1);
  EXPECT_EQ(state_.integers[2], 77);
  EXPECT_EQ(state_.integers[3], 0);
  EXPECT_EQ(state_.longs[3], -4096);
  EXPECT_EQ(state_.switches[4], -1);
  EXPECT_EQ(state_.switches[41], 9);
  EXPECT_EQ(state_.strings[0], "abc");
  EXPECT_EQ(state_.strings[1], "");
  EXPECT_EQ(state_.strings[2], "ab c ");  // the length counts, not the bytes left
  EXPECT_EQ(state_.strings[3], "");
}

TEST_F(SharedStateTest, SmallestFileLeavesTheRestZero) {
  StateBytes image;
  // The smallest accepted image: with every count 0 there is still one integer, one long, no
  // switch and one string entry.
  image.Head(200, 0, 0, 0, 0).Word(12).Long(34).Entry(2).Text("xy");
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(state_.integers[0], 12);
  EXPECT_EQ(state_.integers[1], 0);
  EXPECT_EQ(state_.longs[0], 34);
  EXPECT_EQ(state_.switches[1], 0);
  EXPECT_EQ(state_.switches[41], 0);
  EXPECT_EQ(state_.strings[0], "xy");
  EXPECT_EQ(state_.strings[1], "");
}

TEST_F(SharedStateTest, CountsPastTheArraysSkipTheExcess) {
  StateBytes image;
  // Every count runs past the array ends. The excess must still be stepped over, or every later
  // field would be read from the wrong place, as the checks on longs, switches and string 200
  // show.
  image.Head(200, 372, 11, 63, 201);
  for (int k = 0; k <= 372; ++k) image.Word(k);
  for (int k = 0; k <= 11; ++k) image.Long(1000 + k);
  for (int k = 1; k <= 63; ++k) image.Word(-k);
  // Entries 0 to 199 have length 1, entry 200 has length 3 and entry 201 has length 4. These
  // lengths match the Text calls that follow.
  for (int k = 0; k <= 201; ++k) image.Entry(k == 200 ? 3 : (k == 201 ? 4 : 1));
  for (int k = 0; k < 200; ++k) image.Text("s");
  image.Text("END").Text("MORE");
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(state_.integers[370], 370);
  EXPECT_EQ(state_.longs[10], 1010);
  EXPECT_EQ(state_.switches[61], -61);
  EXPECT_EQ(state_.strings[0], "s");
  EXPECT_EQ(state_.strings[199], "s");
  EXPECT_EQ(state_.strings[200], "END");
}

TEST_F(SharedStateTest, TruncatedFileKeepsWhatIsThere) {
  StateBytes image;
  // Five integers are announced but only two words follow. Those two are kept, the rest stay zero
  // and the load still succeeds.
  image.Head(200, 5, 0, 0, 0).Word(1).Word(2);
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(state_.integers[0], 1);
  EXPECT_EQ(state_.integers[1], 2);
  EXPECT_EQ(state_.integers[2], 0);
  EXPECT_EQ(state_.longs[0], 0);

  state_ = SharedState{};
  StateBytes short_text;
  // Entry 1 asks for 10 bytes but only "cd" is left, so it takes what remains.
  short_text.Head(200, 0, 0, 0, 1).Word(0).Long(0).Entry(2).Entry(10).Text("abcd");
  ASSERT_TRUE(Load(short_text));
  EXPECT_EQ(state_.strings[0], "ab");
  EXPECT_EQ(state_.strings[1], "cd");
}

TEST_F(SharedStateTest, NegativeCountsAndLengthsReadNothing) {
  StateBytes image;
  // Negative counts read no integer, long or switch words, so the next bytes are already string
  // entries. Entry 0 has length -2 and reads nothing, and entry 1 takes "ok".
  image.Head(200, -1, -5, -3, 1).Entry(-2).Entry(2).Text("ok");
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(state_.integers[0], 0);
  EXPECT_EQ(state_.strings[0], "");
  EXPECT_EQ(state_.strings[1], "ok");
}

}  // namespace
}  // namespace brax
