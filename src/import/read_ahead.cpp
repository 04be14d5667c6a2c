#include "import/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace brax {

ReadAhead::~ReadAhead() { End(); }

void ReadAhead::Add(DosFile* file, const std::vector<int64_t>& offsets,
                    const std::function<uint32_t(int64_t)>& span) {
  if (offsets.empty()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    file_ = file;
    span_ = span;
    // The offsets read and taken are dropped, so a long walk holds only what lies ahead.
    const size_t done = std::min(read_, taken_);
    if (done >= kBatch * 64) {
      offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(done));
      read_ -= done;
      taken_ -= done;
    }
    offsets_.insert(offsets_.end(), offsets.begin(), offsets.end());
  }
  changed_.notify_all();
  if (!reader_.joinable()) {
    if (ring_.empty()) ring_.resize(kRingSize);
    try {
      reader_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without a thread the walk reads for itself.
      std::lock_guard<std::mutex> guard(lock_);
      offsets_.clear();
      read_ = taken_ = 0;
    }
  }
}

bool ReadAhead::Room(uint32_t bytes, uint32_t* at) const {
  if (pieces_.empty()) {
    *at = 0;
    return true;
  }
  // What is held runs from the first piece kept to next_at_, round the end when next_at_ is not
  // past it (at it: the ring is full).
  const uint32_t head = pieces_.front().at;
  if (next_at_ > head) {
    *at = next_at_ + bytes <= kRingSize ? next_at_ : 0;
    return *at == next_at_ || bytes <= head;
  }
  *at = next_at_;
  return next_at_ + bytes <= head;
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return stop_ || read_ < offsets_.size(); });
    if (stop_) return;
    // The messages from here that lie one after the other in the file go in one read.
    const int64_t start = offsets_[read_];
    uint32_t length = span_(start);
    size_t count = 1;
    while (read_ + count < offsets_.size() && offsets_[read_ + count] == start + length) {
      const uint32_t more = span_(offsets_[read_ + count]);
      if (length + more > kMaxRead) break;
      length += more;
      ++count;
    }
    // Once the ring is full the reads go on when a good part of it is free again, not at each
    // message the walk gives up.
    uint32_t at = 0;
    if (!Room(length, &at)) {
      waiting_for_ = std::max(length, kRingSize / 4);
      changed_.notify_all();  // a walk waiting for more takes what there is
      changed_.wait(guard, [&] { return stop_ || Room(waiting_for_, &at); });
      waiting_for_ = 0;
      Room(length, &at);
    }
    if (stop_) return;
    DosFile* file = file_;
    guard.unlock();
    uint32_t got = 0;
    file->ReadAt(start, ring_.data() + at, length, &got);
    guard.lock();
    bytes_read_ += got;
    next_at_ = at + length;
    for (size_t i = 0; i < count; ++i) {
      const int64_t offset = offsets_[read_ + i];
      const auto from = static_cast<uint32_t>(offset - start);
      const uint32_t want = std::min(span_(offset), length - from);
      // A short read leaves the rest to the walk.
      const uint32_t have = got > from ? std::min(want, got - from) : 0;
      pieces_.push_back({offset, at + from, have});
    }
    read_ += count;
    if (pieces_.size() >= wanted_ || read_ == offsets_.size()) changed_.notify_all();
  }
}

bool ReadAhead::Take(int64_t offset, const uint8_t** data, uint32_t* length) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!reader_.joinable() || taken_ >= offsets_.size() || offsets_[taken_] != offset) {
    return false;
  }
  if (holding_) {
    pieces_.pop_front();
    holding_ = false;
    uint32_t at = 0;
    if (waiting_for_ != 0 && Room(waiting_for_, &at)) changed_.notify_all();
  }
  if (pieces_.empty()) {
    // Woken for a batch of messages, not for each one: a walk faster than the reads would
    // otherwise sleep and wake at every message.
    wanted_ = std::min<size_t>(kBatch, offsets_.size() - taken_);
    changed_.wait(guard, [this] {
      return pieces_.size() >= wanted_ ||
             (!pieces_.empty() && (read_ == offsets_.size() || waiting_for_ != 0));
    });
    wanted_ = 1;
  }
  ++taken_;
  holding_ = true;
  *data = ring_.data() + pieces_.front().at;
  *length = pieces_.front().length;
  return true;
}

void ReadAhead::End() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> guard(lock_);
  stop_ = false;
  offsets_.clear();
  read_ = taken_ = 0;
  pieces_.clear();
  holding_ = false;
  next_at_ = 0;
}

int64_t ReadAhead::bytes_read() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_read_;
}

}  // namespace brax
