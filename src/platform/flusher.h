// A thread that brings a console's output up to date when a burst of changes stops short of the
// next update: it wakes every interval and runs a step under the console's mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brax {

class Flusher {
 public:
  // `mutex` guards what the step reads; it is the console's own and outlives the flusher.
  Flusher(std::mutex& mutex, std::chrono::milliseconds interval)
      : mutex_(mutex), interval_(interval) {}
  ~Flusher() { Stop(); }
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // Starts the thread, which runs `step` with the mutex held after each interval until Stop.
  void Start(std::function<void()> step);
  bool running() const { return thread_.joinable(); }
  // Ends the thread and waits for it; the mutex must not be held. A stopped flusher stays so.
  void Stop();

 private:
  void Loop();

  std::mutex& mutex_;
  const std::chrono::milliseconds interval_;
  std::condition_variable wake_;
  std::thread thread_;
  std::function<void()> step_;
  bool stop_ = false;
};

}  // namespace brax
