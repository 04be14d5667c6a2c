/*
 * Writes a file on a second thread from a queue of filled buffers, handing each written buffer
 * back to a spare list that the caller's next hand-over takes from. Start allocates the spares and
 * launches Run; HandOver queues the caller's buffer and blocks until a spare exists; Finish waits
 * for an empty queue, then sets stopping_ and joins. One mutex guards the queue, the spares and
 * the status, and the single condition variable wakes both sides. Only the first failed or short
 * write is kept as the status.
 */
#include "platform/write_behind.h"

#include <system_error>
#include <utility>

namespace brax {

namespace {
// How much written data is left to the kernel's own timing before it is pushed to the disk.
constexpr int64_t kPushBytes = 4 << 20;
}  // namespace

// Joining here matters: destroying a std::thread that is still joinable calls std::terminate.
WriteBehind::~WriteBehind() { Finish(); }

bool WriteBehind::Start(MemoryPool& memory, DosFile* file, int64_t at, MemoryBlock& fill,
                        int buffers) {
  // Without a spare buffer a hand-over would wait for ever.
  if (started() || file == nullptr || !file->is_open() || !fill || at < 0 || buffers < 1) {
    return false;
  }
  // Spares are gathered locally so a refused allocation returns with spare_ and the thread
  // untouched.
  std::vector<MemoryBlock> spare;
  for (int i = 0; i < buffers; ++i) {
    MemoryBlock buffer = memory.Allocate(fill.size());
    if (!buffer) return false;
    spare.push_back(std::move(buffer));
  }
  spare_ = std::move(spare);
  file_ = file;
  offset_ = pushed_ = at;
  status_ = kDosOk;
  stopping_ = false;
  try {
    // Every field Run reads is set before the thread exists.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    spare_.clear();
    return false;
  }
  return true;
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // The reference survives the unlock because HandOver only appends, and a deque's push_back
    // keeps references to its elements valid.
    Load& load = queue_.front();
    lock.unlock();
    uint32_t done = 0;
    const int rc = file_->Write(load.buffer.data(), load.length, &done);
    // offset_ and pushed_ are touched only by this thread after Start, so they need no lock.
    offset_ += done;
    // With 1 MiB buffers, every fourth full write passes 4 MiB and pushes that whole stretch.
    if (offset_ - pushed_ >= kPushBytes) {
      file_->StartWriteback(pushed_, offset_ - pushed_);
      pushed_ = offset_;
    }
    lock.lock();
    // A short write with a good return code is recorded as kDosWriteFault.
    if (status_ == kDosOk && (rc != kDosOk || done != load.length)) {
      status_ = rc != kDosOk ? rc : kDosWriteFault;
    }
    spare_.push_back(std::move(load.buffer));
    queue_.pop_front();
    changed_.notify_all();
  }
}

void WriteBehind::HandOver(MemoryBlock& fill, uint32_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(Load{std::move(fill), length});
  changed_.notify_all();
  // With buffers = 2, a third hand-over before any write finishes waits here.
  changed_.wait(lock, [this] { return !spare_.empty(); });
  fill = std::move(spare_.back());
  spare_.pop_back();
}

int WriteBehind::status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

int WriteBehind::Finish() {
  // Not started, including after an earlier Finish, it returns the last status, so the destructor
  // may follow Finish.
  if (!started()) return status_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty(); });
    // stopping_ is set only once the queue is empty, so Run never exits with a load still queued.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  spare_.clear();
  return status_;
}

}  // namespace brax
