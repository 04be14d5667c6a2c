// The packet's message file read ahead of the import's walk, on a thread of its own, so that the
// walk finds each message already in memory: the messages of the index records it is about to
// take, in its order, each from its start to the next message start (the span), and messages that
// follow each other in the file in one read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos_file.h"

namespace brax {

class ReadAhead {
 public:
  static constexpr uint32_t kRingSize = 1 << 21;
  // A read joins messages up to this length.
  static constexpr uint32_t kMaxRead = 65536;
  // Messages a walk that caught up with the reads waits for.
  static constexpr size_t kBatch = 64;

  ReadAhead() = default;
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Messages at these offsets (whole blocks inside the file) come next in the walk, in this
  // order; `span` gives how much of the file each one needs, at most kMaxRead.
  void Add(DosFile* file, const std::vector<int64_t>& offsets,
           const std::function<uint32_t(int64_t)>& span);
  // The bytes read ahead for the message at `offset` when it is the next one in the walk
  // (waiting for them if need be); the previous message's bytes are given up. False when the
  // walk asks for anything else.
  bool Take(int64_t offset, const uint8_t** data, uint32_t* length);
  // Ends the reading ahead: the thread stops and everything not taken is dropped.
  void End();
  // Bytes read from the file so far.
  int64_t bytes_read() const;

 private:
  struct Piece {
    int64_t offset = 0;  // of the message in the file
    uint32_t at = 0;     // in the ring
    uint32_t length = 0;
  };
  void Run();
  // Where `bytes` fit in the ring after what is still held; false while they do not.
  bool Room(uint32_t bytes, uint32_t* at) const;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::thread reader_;
  DosFile* file_ = nullptr;
  std::function<uint32_t(int64_t)> span_;
  std::vector<int64_t> offsets_;  // the walk's messages, in order
  size_t read_ = 0;               // offsets_ read so far
  size_t taken_ = 0;              // offsets_ taken so far
  std::deque<Piece> pieces_;      // read, not yet given up: the one taken last first
  bool holding_ = false;          // the front piece is the walk's current message
  uint32_t next_at_ = 0;          // where the next read goes in the ring
  uint32_t waiting_for_ = 0;      // room the reader waits for; 0 while it does not
  size_t wanted_ = 1;             // pieces the walk waits for
  bool stop_ = false;
  int64_t bytes_read_ = 0;
  std::vector<uint8_t> ring_;
};

}  // namespace brax
