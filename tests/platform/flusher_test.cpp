#include "platform/flusher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brax {
namespace {

// The step runs again and again with the owner's mutex held (the count is only ever touched
// under it), and not at all once the flusher is stopped, even when started again.
TEST(Flusher, RunsItsStepUnderTheMutexUntilStopped) {
  std::mutex mutex;
  std::condition_variable ran;
  int steps = 0;
  Flusher flusher(mutex, std::chrono::milliseconds(1));
  EXPECT_FALSE(flusher.running());
  flusher.Start([&] {
    ++steps;
    ran.notify_all();
  });
  EXPECT_TRUE(flusher.running());
  {
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return steps >= 3; });
  }
  flusher.Stop();
  EXPECT_FALSE(flusher.running());
  const int stopped_at = steps;
  flusher.Start([&] { ++steps; });
  flusher.Stop();
  EXPECT_EQ(steps, stopped_at);
}

}  // namespace
}  // namespace brax
