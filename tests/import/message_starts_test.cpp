#include "import/message_starts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax {
namespace {

constexpr int64_t kBlock = 128;

// The same answers while marks are added and once the starts are frozen.
TEST(MessageStartsTest, NextStartAndBytesPastIt) {
  for (const bool frozen : {false, true}) {
    SCOPED_TRACE(frozen ? "frozen" : "marking");
    MessageStarts starts;
    EXPECT_TRUE(starts.Mark(1));
    EXPECT_TRUE(starts.Mark(70));
    EXPECT_TRUE(starts.Mark(200));
    EXPECT_FALSE(starts.Mark(70));
    EXPECT_FALSE(starts.Mark(-1));
    EXPECT_FALSE(starts.Mark(MessageStarts::kBlocks));
    if (frozen) starts.Freeze();
    EXPECT_EQ(starts.NextAfter(-1, 1000), 1);
    EXPECT_EQ(starts.NextAfter(1, 1000), 70);
    EXPECT_EQ(starts.NextAfter(69, 71), 70);
    EXPECT_EQ(starts.NextAfter(70, 200), -1);
    EXPECT_EQ(starts.NextAfter(70, 201), 200);
    EXPECT_EQ(starts.NextAfter(200, 100000), -1);
    // Ending at the next start takes nothing past it; running 3 blocks over takes 3 blocks.
    EXPECT_EQ(starts.BytesPastNextStart(1 * kBlock, 69 * kBlock), 0);
    EXPECT_EQ(starts.BytesPastNextStart(1 * kBlock, 72 * kBlock), 3 * kBlock);
    EXPECT_EQ(starts.BytesPastNextStart(200 * kBlock, 5000 * kBlock), 0);
  }
}

// Blocks 2-4 hold a message of 1 block and one of 2; block 5 starts the last, of 6 blocks
// (to the file's end at block 10).
TEST(MessageStartsTest, RepeatedMessagesCountUpToTheNextStart) {
  const std::string file = std::string(10 * kBlock, ' ');
  const int64_t index_bytes = 2 * 5;  // a base and a personal index record for each
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<int32_t>>> indexes;
    int64_t repeated;
  } cases[] = {
      {"each record its own message", {{"000.NDX", {2, 3, 5}}}, 0},
      {"one message named three times",
       {{"000.NDX", {2, 3, 5, 5, 5}}},
       2 * (6 * kBlock + index_bytes)},
      {"named again in another conference",
       {{"000.NDX", {2, 3, 5}}, {"007.NDX", {3}}},
       2 * kBlock + index_bytes},
      {"the personal index is not the import's",
       {{"000.NDX", {2, 3, 5}}, {"PERSONAL.NDX", {5}}},
       0},
      {"records outside the file and the producer block",
       {{"000.NDX", {2, 3, 5}}, {"001.NDX", {0, 1, 11, 100000}}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.Write("MESSAGES.DAT", file);
    for (const auto& [name, blocks] : c.indexes) dir.Write(name, test::IndexFile(blocks));
    EXPECT_EQ(RepeatedMessageBytes(dir.path() + "/"), c.repeated);
  }
}

}  // namespace
}  // namespace brax
