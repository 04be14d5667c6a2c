/*
 * Tests a streaming copier that reads a file in buffer-sized loads from a given start, hands out
 * one 128-byte block at a time, and writes chosen blocks to an output in whole buffers. The tests
 * drive it through Refill, TakeBlock, PutBlock, CarryText and FinalFlush, in that order, as a copy
 * loop would. They check refill timing at buffer edges, short final loads and round trips of mixed
 * message sizes. They also check write-behind on a second thread, write failures, and buffer
 * allocation from a limited memory pool.
 */
#include "folders/block_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "control/text.h"
#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax {
namespace {

using test::FixtureMessage;
using test::TempDir;

// Streams `in.dat` (from byte `start`) into `out.dat`, keeping every message whole.
class BlockStreamTest : public ::testing::Test {
 protected:
  // Write-behind is started after the buffers are obtained and before either stream is attached;
  // the input is positioned at `start` before StartInput so the first load begins there.
  void Open(const std::string& bytes, int64_t start, bool write_behind = false) {
    dir_.Write("in.dat", bytes);
    ASSERT_EQ(input_.Open(dir_.At("in.dat"), FileAccess::kRead), kDosOk);
    ASSERT_EQ(output_.Create(dir_.At("out.dat")), kDosOk);
    ASSERT_TRUE(streams_.Obtain(memory_));
    if (write_behind) streams_.StartWriteBehind(memory_);
    input_.Seek(start);
    streams_.StartInput(input_);
    streams_.StartOutput(output_);
  }
  // Closing first is what makes every flushed byte readable from disk.
  std::string Output() {
    output_.Close();
    return dir_.Read("out.dat");
  }

  TempDir dir_;
  MemoryPool memory_;
  DosFile input_, output_;
  BlockStreams streams_;
};

// A 128-byte 'P' block is skipped by the start offset, so the first load is exactly one buffer of
// 'x'. After skipping all but the last block, the last block is taken and the file is exhausted,
// so only then does a refill report end of data.
TEST_F(BlockStreamTest, InputOfExactlyOneBufferEndsOnTheNextRefill) {
  Open(std::string(128, 'P') + std::string(BlockStreams::kBufferSize, 'x'), 128);
  streams_.Refill();
  EXPECT_FALSE(streams_.end_of_data());
  streams_.Skip(BlockStreams::kBufferSize - 128);
  streams_.Refill();  // read position still below the fill: nothing read
  EXPECT_FALSE(streams_.end_of_data());
  streams_.TakeBlock();
  EXPECT_EQ(streams_.header().bytes[0], 'x');
  streams_.Refill();
  EXPECT_TRUE(streams_.end_of_data());
}

// One header is taken and put 384 times; nothing reaches the file until the 384th block fills the
// buffer, which is then written as one full buffer.
TEST_F(BlockStreamTest, ExactlyOneBufferOfBlocksIsWrittenAtOnce) {
  Open(std::string(128, 'a'), 0);
  streams_.Refill();
  streams_.TakeBlock();
  for (int i = 0; i < 383; ++i) streams_.PutBlock();
  EXPECT_EQ(output_.Length(), 0);
  streams_.PutBlock();
  EXPECT_EQ(output_.Length(), BlockStreams::kBufferSize);
  streams_.FinalFlush();
  EXPECT_EQ(Output().size(), BlockStreams::kBufferSize);
  EXPECT_FALSE(streams_.write_failed());
}

// With zero text bytes, CarryText still calls its callback once and moves the read position no
// further than the 128 bytes of the taken header.
TEST_F(BlockStreamTest, OneBlockMessageCarriesNothingInOneTurn) {
  Open(test::MessageFile({test::MakeMessage("1", 1), test::MakeMessage("2", 1)}), 128);
  streams_.Refill();
  streams_.TakeBlock();
  int turns = 0;
  streams_.CarryText(0, true, [&] { ++turns; });
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(streams_.read_position(), 128u);
  streams_.FinalFlush();
  EXPECT_EQ(Output(), "");
}

// Copies every message whose number is not a multiple of `drop_every` (0 keeps all); returns
// the headers met.
int CopyMessages(BlockStreams& streams, int drop_every) {
  // Each turn takes a header block, puts it only if the message is kept, then carries the
  // remaining (BlockCount - 1) × 128 text bytes. For example, a 3-block message carries 256 bytes,
  // copying them only when kept. An invalid header ends the copy with -1.
  int headers = 0;
  while (true) {
    streams.Refill();
    if (streams.end_of_data()) break;
    streams.TakeBlock();
    if (!IsValidHeader(streams.header())) return -1;
    ++headers;
    bool keep = drop_every == 0 || ReadNumber(streams.header().FieldView(kHdrNumber, 7)) %
                                           drop_every != 0;
    if (keep) streams.PutBlock();
    streams.CarryText(int64_t{streams.header().BlockCount() - 1} * 128, keep);
  }
  streams.FinalFlush();
  return headers;
}

TEST_F(BlockStreamTest, MixedMessagesRoundTripWhenEveryBlockIsKept) {
  std::vector<FixtureMessage> messages;
  // Block counts of 383, 384, 385, 767 and 900 make messages end just before, on, and past buffer
  // edges.
  const int sizes[] = {1, 2, 384, 383, 385, 1, 900, 3, 767, 2};
  for (int i = 0; i < 10; ++i) {
    messages.push_back(test::MakeMessage(std::to_string(i), sizes[i]));
  }
  std::string file = test::MessageFile(messages);
  Open(file, 128);
  EXPECT_EQ(CopyMessages(streams_, 0), 10);
  EXPECT_EQ(Output(), file.substr(128));
}

// Written behind on the second thread: several times the three buffers, with messages dropped,
// give exactly the bytes written in line.
TEST_F(BlockStreamTest, WriteBehindGivesTheSameBytesAsWritingInLine) {
  std::vector<FixtureMessage> messages, kept;
  for (int i = 1; i <= 900; ++i) {
    // Block counts from 1 to 29 vary with i, and every third message is dropped, so kept and
    // dropped stretches cross buffer edges at many offsets.
    FixtureMessage m = test::MakeMessage(std::to_string(i), 1 + (i * 37) % 29);
    if (i % 3 != 0) kept.push_back(m);
    messages.push_back(std::move(m));
  }
  std::string file = test::MessageFile(messages);
  ASSERT_GT(file.size(), 4u * BlockStreams::kBehindBufferSize);
  Open(file, 128, true);
  EXPECT_EQ(CopyMessages(streams_, 3), 900);
  EXPECT_FALSE(streams_.write_failed());
  EXPECT_EQ(Output(), test::MessageFile(kept).substr(128));
}

// The output is reopened read-only, so its writes fail; the failure shows only after the final
// flush inside CopyMessages.
TEST_F(BlockStreamTest, WriteBehindReportsAFailedWriteOnlyOnceItIsDone) {
  std::string file = test::MessageFile({test::MakeMessage("1", 2000)});
  Open(file, 128, true);
  output_.Close();
  ASSERT_EQ(output_.Open(dir_.At("out.dat"), FileAccess::kRead), kDosOk);
  streams_.StartOutput(output_);
  EXPECT_EQ(CopyMessages(streams_, 0), 1);
  EXPECT_TRUE(streams_.write_failed());
  // The next output starts clean.
  DosFile other;
  ASSERT_EQ(other.Create(dir_.At("other.dat")), kDosOk);
  // Attaching a new output clears the earlier failure flag, so one block put and flushed gives
  // exactly 128 bytes.
  streams_.StartOutput(other);
  streams_.PutBlock();
  streams_.FinalFlush();
  EXPECT_FALSE(streams_.write_failed());
  EXPECT_EQ(other.Length(), 128);
}

TEST_F(BlockStreamTest, ShortLastLoadPassesOnNoStaleBytes) {
  // A message claiming 5 blocks of which only 2 are in the file, after a full first load.
  std::string file = std::string(128, 'P') + std::string(BlockStreams::kBufferSize, 's');
  file += test::MessageBlocks(test::MakeMessage("1", 5)).substr(0, 3 * 128);
  Open(file, 128);
  streams_.Refill();
  streams_.Skip(BlockStreams::kBufferSize);
  streams_.Refill();
  streams_.TakeBlock();
  // The offset counts the skipped first block, the whole first load and the header just taken.
  EXPECT_EQ(streams_.input_offset(), 128 + BlockStreams::kBufferSize + 128);
  streams_.PutBlock();
  // 512 text bytes are asked for but only 256 remain, so carrying stops at end of data, and the
  // output must hold none of the 's' bytes left in the buffer from the earlier load.
  streams_.CarryText(4 * 128, true);
  EXPECT_TRUE(streams_.end_of_data());
  streams_.FinalFlush();
  EXPECT_EQ(Output(), file.substr(128 + BlockStreams::kBufferSize));
}

TEST(BlockStreamObtainTest, WritesInLineWhenTheWriteBehindBuffersAreRefused) {
  TempDir dir;
  // The pool fits the two main buffers and two behind-buffers, which the test expects to be
  // refused without holding any memory.
  MemoryPool memory(2 * BlockStreams::kBufferSize + 2 * BlockStreams::kBehindBufferSize);
  BlockStreams streams;
  ASSERT_TRUE(streams.Obtain(memory));
  const uint64_t held = memory.in_use();
  streams.StartWriteBehind(memory);
  EXPECT_EQ(memory.in_use(), held);
  DosFile output;
  ASSERT_EQ(output.Create(dir.At("out.dat")), kDosOk);
  streams.StartOutput(output);
  for (uint32_t i = 0; i < BlockStreams::kBufferSize / 128; ++i) streams.PutBlock();
  EXPECT_EQ(output.Length(), BlockStreams::kBufferSize);  // written at once, in line
}

TEST(BlockStreamObtainTest, HoldsNeitherBufferWhenOneIsRefused) {
  // There is room for one buffer but not two, so Obtain fails and must give back the one it got; a
  // pool of exactly two buffers then succeeds, and Release returns it all.
  MemoryPool memory(BlockStreams::kBufferSize + 100);
  BlockStreams streams;
  EXPECT_FALSE(streams.Obtain(memory));
  EXPECT_EQ(memory.in_use(), 0u);
  MemoryPool enough(2 * BlockStreams::kBufferSize);
  EXPECT_TRUE(streams.Obtain(enough));
  streams.Release();
  EXPECT_EQ(enough.in_use(), 0u);
}

}  // namespace
}  // namespace brax
