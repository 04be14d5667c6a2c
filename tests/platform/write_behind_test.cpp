#include "platform/write_behind.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_fixture.h"

namespace brax {
namespace {

class WriteBehindTest : public test::DriveQTest {};

// Buffers handed over one after the other land in order from where the file stood, whatever
// their lengths and however many wait for one write (a batch left part full at the end included),
// and the caller always gets a buffer of the size it had.
TEST_F(WriteBehindTest, WritesTheBuffersInOrderFromTheStartOffset) {
  for (const int buffers : {1, 2, 7}) {
    SCOPED_TRACE(buffers);
    MemoryPool memory;
    DosFile file;
    ASSERT_EQ(file.Create("Q:\\OUT.DAT"), kDosOk);
    ASSERT_EQ(file.Write("HEAD", 4), kDosOk);
    MemoryBlock fill = memory.Allocate(1000);
    WriteBehind behind;
    ASSERT_TRUE(behind.Start(memory, &file, 4, fill, buffers));
    std::string want = "HEAD";
    for (int round = 0; round < 203; ++round) {
      const uint32_t length = static_cast<uint32_t>(1 + (round * 37) % 1000);
      ASSERT_EQ(fill.size(), 1000u);
      for (uint32_t i = 0; i < length; ++i) {
        fill.data()[i] = static_cast<uint8_t>('a' + (round + i) % 26);
      }
      want.append(reinterpret_cast<const char*>(fill.data()), length);
      behind.HandOver(fill, length);
    }
    EXPECT_EQ(behind.Finish(), kDosOk);
    file.Close();
    EXPECT_EQ(dir_.Read("OUT.DAT"), want);
  }
}

// A write that fails is told by status() and by Finish, and later hand-overs still return.
TEST_F(WriteBehindTest, AFailedWriteIsToldAndNothingWaitsForever) {
  MemoryPool memory;
  DosFile full;
  ASSERT_EQ(full.Open("/dev/full", FileAccess::kWrite), kDosOk);
  MemoryBlock fill = memory.Allocate(4096);
  WriteBehind behind;
  ASSERT_TRUE(behind.Start(memory, &full, 0, fill, 3));
  for (int i = 0; i < 20; ++i) behind.HandOver(fill, 4096);
  EXPECT_NE(behind.Finish(), kDosOk);
  EXPECT_NE(behind.status(), kDosOk);
}

// Without the memory for its buffers nothing starts, and the caller keeps its own buffer.
TEST_F(WriteBehindTest, RefusedMemoryStartsNothing) {
  MemoryPool memory(6000);
  DosFile file;
  ASSERT_EQ(file.Create("Q:\\OUT.DAT"), kDosOk);
  MemoryBlock fill = memory.Allocate(4096);
  WriteBehind behind;
  EXPECT_FALSE(behind.Start(memory, &file, 0, fill, 2));
  EXPECT_FALSE(behind.started());
  EXPECT_TRUE(static_cast<bool>(fill));
  EXPECT_EQ(memory.in_use(), 4096u);
}

}  // namespace
}  // namespace brax
