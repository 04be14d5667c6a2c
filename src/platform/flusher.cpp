/*
 * One thread runs step_ each interval while holding the console mutex; Stop sets stop_ under that
 * mutex and notifies, waking the wait early, and the recheck skips the step.
 */
#include "platform/flusher.h"

#include <utility>

namespace brax {

void Flusher::Start(std::function<void()> step) {
  if (thread_.joinable()) return;
  step_ = std::move(step);
  thread_ = std::thread([this] { Loop(); });
}

void Flusher::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, interval_);
    if (!stop_) step_();
  }
}

void Flusher::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace brax
