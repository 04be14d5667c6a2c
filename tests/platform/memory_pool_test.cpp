/*
 * Tests MemoryPool, which hands out zero-filled MemoryBlocks against an optional byte ceiling and
 * counts the bytes in use. A block gives its bytes back when it is released or destroyed. The
 * ceiling can also be read from BRAXMOOR_MEMORY.
 */
#include "platform/memory_pool.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform_fixture.h"

namespace brax {
namespace {

TEST(MemoryPool, CeilingRefusesAndReleaseGivesBack) {
  MemoryPool pool(100000);
  MemoryBlock a = pool.Allocate(60000);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.size(), 60000u);
  EXPECT_EQ(a.data()[59999], 0);  // zero-filled
  // With 60000 in use, adding 40001 is one byte over the 100000 ceiling.
  EXPECT_FALSE(pool.Allocate(40001));
  MemoryBlock b = pool.Allocate(40000);  // exactly up to the ceiling
  EXPECT_TRUE(b);
  EXPECT_EQ(pool.in_use(), 100000u);
  a.Release();
  EXPECT_EQ(pool.in_use(), 40000u);
  {
    // Moving a block empties the source without changing the count; the bytes come back when moved
    // goes out of scope.
    MemoryBlock moved = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(pool.in_use(), 40000u);
  }
  EXPECT_EQ(pool.in_use(), 0u);
  // A request so large that adding it would wrap around is still refused.
  EXPECT_FALSE(pool.Allocate(std::numeric_limits<size_t>::max() - 10));
  MemoryBlock c = pool.Allocate(1000);
  // With 1000 in use, adding max - 500 would wrap past zero, yet the request is refused and the
  // count is unchanged.
  EXPECT_FALSE(pool.Allocate(std::numeric_limits<size_t>::max() - 500));
  EXPECT_EQ(pool.in_use(), 1000u);
}

TEST(MemoryPool, NoCeilingAndCeilingFromEnvironment) {
  MemoryPool open;
  EXPECT_TRUE(open.Allocate(1 << 20));

  test::ScopedEnvironment env;
  env.Unset("BRAXMOOR_MEMORY");
  EXPECT_EQ(MemoryPool::CeilingFromEnvironment(), std::nullopt);
  env.Set("BRAXMOOR_MEMORY", "65536");
  EXPECT_EQ(MemoryPool::CeilingFromEnvironment(), 65536u);
  env.Set("BRAXMOOR_MEMORY", "0");
  // The value "0" is a real ceiling of zero, not the absence of one, and such a pool refuses even
  // one byte.
  EXPECT_EQ(MemoryPool::CeilingFromEnvironment(), 0u);
  MemoryPool none(0);
  EXPECT_FALSE(none.Allocate(1));
  env.Set("BRAXMOOR_MEMORY", "lots");
  EXPECT_EQ(MemoryPool::CeilingFromEnvironment(), std::nullopt);
}

}  // namespace
}  // namespace brax
