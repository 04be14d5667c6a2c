// Writing a file on a second thread: the caller fills one buffer while the buffers it handed over
// before are written in order, each stretch pushed towards the disk as it is written, so that the
// file's last flush waits for its tail only. The file is touched only by the second thread from
// Start until Finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

class WriteBehind {
 public:
  WriteBehind() = default;
  // Finishes what is queued.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Takes `buffers` more buffers of `size` bytes from the pool for the one the caller fills
  // (`fill`, which stays the caller's to use) and starts the thread that writes `file` from its
  // present position, `at`. False, with nothing started, when the pool or the system refuses or
  // `buffers` is below 1.
  bool Start(MemoryPool& memory, DosFile* file, int64_t at, MemoryBlock& fill, int buffers);
  bool started() const { return thread_.joinable(); }
  // Queues the first `length` bytes of `fill` to be written and puts an empty buffer in its
  // place, waiting for one while every other buffer is still queued.
  void HandOver(MemoryBlock& fill, uint32_t length);
  // The status of the first write that failed or fell short so far; kDosOk when none did.
  int status();
  // Waits until every queued write is made and stops the thread; the status as above.
  int Finish();

 private:
  struct Load {
    MemoryBlock buffer;
    uint32_t length = 0;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Load> queue_;  // the front one stays queued while it is being written
  std::vector<MemoryBlock> spare_;
  DosFile* file_ = nullptr;
  int64_t offset_ = 0, pushed_ = 0;  // where the next write lands, and how far it was pushed
  int status_ = kDosOk;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brax
