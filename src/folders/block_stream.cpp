#include "folders/block_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brax {

namespace {
// How much written output is left to the kernel's own timing before it is pushed to the disk.
constexpr int64_t kPushBytes = 4 << 20;
}  // namespace

// The output side's second thread: full buffers queue up, the thread writes them in order and
// gives them back. The file is touched only by this thread while a write is queued.
struct BlockStreams::WriteBehind {
  struct Load {
    MemoryBlock buffer;
    uint32_t length;
  };

  std::mutex mutex;
  std::condition_variable changed;
  // A second handle on the input: what the walk has read is dropped from the page cache here,
  // off the walk's thread, so that replacing the input later has little left to free.
  DosFile source;
  std::atomic<int64_t> source_read{0};
  int64_t source_dropped = 0;
  // Handles on earlier inputs, closed here: closing the last handle on a file that has been
  // replaced frees its blocks, which can take a while.
  std::vector<DosFile> retired;
  std::deque<Load> queue;  // the front one stays queued while it is being written
  std::vector<MemoryBlock> spare;
  DosFile* file = nullptr;
  int64_t offset = 0, pushed = 0;  // file offset of the next write, and of the unpushed output
  bool failed = false, stopping = false;
  int status = 0;
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return stopping || !queue.empty() || !retired.empty(); });
      if (!retired.empty()) {
        std::vector<DosFile> closing = std::move(retired);
        retired.clear();
        lock.unlock();
        closing.clear();
        lock.lock();
        continue;
      }
      if (queue.empty()) return;
      Load& load = queue.front();
      DosFile* target = file;
      lock.unlock();
      uint32_t done = 0;
      int rc = target->Write(load.buffer.data(), load.length, &done);
      offset += done;
      if (offset - pushed >= kPushBytes) {
        target->StartWriteback(pushed, offset - pushed);
        pushed = offset;
      }
      const int64_t read = source_read.load(std::memory_order_relaxed);
      if (source.is_open() && read - source_dropped >= kPushBytes) {
        source.DropCache(source_dropped, read - source_dropped);
        source_dropped = read;
      }
      lock.lock();
      status = rc;
      if (rc != kDosOk || done != load.length) failed = true;
      spare.push_back(std::move(load.buffer));
      queue.pop_front();
      changed.notify_all();
    }
  }

  // Waits until the queue is empty.
  void Drain(std::unique_lock<std::mutex>& lock) {
    changed.wait(lock, [this] { return queue.empty(); });
  }
};

BlockStreams::BlockStreams() = default;

BlockStreams::~BlockStreams() { Release(); }

bool BlockStreams::Obtain(MemoryPool& memory) {
  in_ = memory.Allocate(kBufferSize);
  out_ = memory.Allocate(kBufferSize);
  if (in_ && out_) return true;
  Release();
  return false;
}

void BlockStreams::StartWriteBehind(MemoryPool& memory) {
  if (behind_ || !out_) return;
  auto behind = std::make_unique<WriteBehind>();
  MemoryBlock first = memory.Allocate(kBehindBufferSize);
  for (int i = 0; i < 2 && first; ++i) {
    MemoryBlock buffer = memory.Allocate(kBehindBufferSize);
    if (!buffer) return;
    behind->spare.push_back(std::move(buffer));
  }
  if (!first) return;
  // Whatever waits in the small buffer moves over with it.
  std::memcpy(first.data(), out_.data(), write_pos_);
  out_ = std::move(first);
  out_size_ = kBehindBufferSize;
  WriteBehind* started = behind.get();
  started->thread = std::thread([started] { started->Run(); });
  behind_ = std::move(behind);
}

void BlockStreams::Release() {
  if (behind_) {
    {
      std::unique_lock<std::mutex> lock(behind_->mutex);
      behind_->Drain(lock);
      behind_->stopping = true;
    }
    behind_->changed.notify_all();
    behind_->thread.join();
    behind_.reset();
  }
  in_.Release();
  out_.Release();
  out_size_ = kBufferSize;
}

void BlockStreams::StartInput(DosFile& input) {
  input_ = &input;
  read_pos_ = 0;
  fill_ = kBufferSize;
  load_offset_ = next_offset_ = input.Position();
  if (behind_) {
    std::unique_lock<std::mutex> lock(behind_->mutex);
    behind_->Drain(lock);
    if (behind_->source.is_open()) behind_->retired.push_back(std::move(behind_->source));
    if (input.Duplicate(behind_->source) != kDosOk) behind_->source.Close();
    behind_->changed.notify_all();
    behind_->source_read = behind_->source_dropped = std::max<int64_t>(load_offset_, 0);
  }
  refill_forced_ = true;
  end_of_data_ = false;
  read_failed_ = false;
}

void BlockStreams::StartOutput(DosFile& output) {
  EndOutput();
  output_ = &output;
  write_pos_ = 0;
  flush_forced_ = false;
  write_failed_ = false;
  if (behind_) {
    std::lock_guard<std::mutex> lock(behind_->mutex);
    behind_->file = &output;
    behind_->offset = behind_->pushed = std::max<int64_t>(output.Position(), 0);
    behind_->failed = false;
  }
}

void BlockStreams::Refill() {
  if (read_pos_ < fill_ && !refill_forced_) return;
  uint32_t done = 0;
  last_status_ = input_->Read(in_.data(), kBufferSize, &done);
  if (last_status_ != kDosOk) read_failed_ = true;
  if (done == 0) {
    end_of_data_ = true;
  } else {
    fill_ = done;
    load_offset_ = next_offset_;
    next_offset_ += done;
    // Everything before this load has been read.
    if (behind_) behind_->source_read.store(load_offset_, std::memory_order_relaxed);
  }
  read_pos_ = 0;
  refill_forced_ = false;
}

// Queues the output buffer for the second thread and takes a spare one, waiting for it when
// both spares are still queued.
void BlockStreams::HandOver() {
  std::unique_lock<std::mutex> lock(behind_->mutex);
  behind_->queue.push_back(WriteBehind::Load{std::move(out_), write_pos_});
  behind_->changed.notify_all();
  behind_->changed.wait(lock, [this] { return !behind_->spare.empty(); });
  out_ = std::move(behind_->spare.back());
  behind_->spare.pop_back();
  if (behind_->failed) write_failed_ = true;
  last_status_ = behind_->status;
}

void BlockStreams::Flush() {
  if (write_pos_ < out_size_ && !flush_forced_) return;
  if (write_pos_ != 0) {
    if (behind_) {
      HandOver();
    } else {
      uint32_t done = 0;
      last_status_ = output_->Write(out_.data(), write_pos_, &done);
      if (last_status_ != kDosOk || done != write_pos_) write_failed_ = true;
    }
    write_pos_ = 0;
  }
  flush_forced_ = false;
}

void BlockStreams::FinalFlush() {
  flush_forced_ = true;
  Flush();
  EndOutput();
}

void BlockStreams::EndOutput() {
  if (!behind_) return;
  std::unique_lock<std::mutex> lock(behind_->mutex);
  behind_->Drain(lock);
  if (behind_->failed) write_failed_ = true;
}

void BlockStreams::PeekBlock() {
  // The tail of a short last load is filled with zeros rather than stale bytes of earlier loads.
  uint32_t available = read_pos_ < fill_ ? std::min<uint32_t>(fill_ - read_pos_, kBlockSize) : 0;
  std::memcpy(header_.bytes.data(), in_.data() + read_pos_, available);
  std::memset(header_.bytes.data() + available, 0, kBlockSize - available);
}

void BlockStreams::TakeBlock() {
  PeekBlock();
  read_pos_ += kBlockSize;
}

void BlockStreams::PutBlock() {
  std::memcpy(out_.data() + write_pos_, header_.bytes.data(), kBlockSize);
  write_pos_ += kBlockSize;
  Flush();
}

void BlockStreams::CarryText(int64_t text_bytes, bool copy, const std::function<void()>& turn) {
  do {
    // Bounded by the bytes actually loaded, so a short last load never passes on stale bytes.
    int64_t chunk = read_pos_ < fill_ ? fill_ - read_pos_ : 0;
    chunk = std::min(chunk, text_bytes);
    if (copy) {
      chunk = std::min<int64_t>(chunk, out_size_ - write_pos_);
      std::memcpy(out_.data() + write_pos_, in_.data() + read_pos_, static_cast<size_t>(chunk));
      write_pos_ += static_cast<uint32_t>(chunk);
      Flush();
    }
    read_pos_ += static_cast<uint32_t>(chunk);
    text_bytes -= chunk;
    Refill();
    if (turn) turn();
  } while (text_bytes > 0 && !end_of_data_);
}

int64_t BlockStreams::TextBytesHeld(int64_t text_bytes, int64_t input_length,
                                    std::string_view status_characters) {
  const int64_t start = input_offset();
  if (start + text_bytes <= input_length) return text_bytes;
  // Only a damaged header gets here. The blocks come from the input buffer while it holds them,
  // then from the file itself, read ahead without moving the stream.
  const int64_t saved_position = input_->Position();
  std::vector<uint8_t> ahead;
  int64_t ahead_offset = 0;
  int64_t held = std::max<int64_t>(input_length - start, 0);
  for (int64_t offset = start; offset + kBlockSize <= input_length; offset += kBlockSize) {
    const uint8_t* block = nullptr;
    if (offset >= load_offset_ && offset + kBlockSize <= load_offset_ + fill_) {
      block = in_.data() + (offset - load_offset_);
    } else {
      if (ahead.empty() ||
          offset + kBlockSize > ahead_offset + static_cast<int64_t>(ahead.size())) {
        ahead.resize(kBufferSize);
        uint32_t done = 0;
        if (input_->Seek(offset) != kDosOk ||
            input_->Read(ahead.data(), kBufferSize, &done) != kDosOk) {
          done = 0;
        }
        ahead.resize(done);
        ahead_offset = offset;
        if (ahead.size() < static_cast<size_t>(kBlockSize)) break;
      }
      block = ahead.data() + (offset - ahead_offset);
    }
    if (IsRecognisedHeaderBlock(block, status_characters)) {
      held = offset - start;
      break;
    }
  }
  input_->Seek(saved_position);
  return held;
}

int64_t HeldTextOf(BlockStreams& streams, MessageHeader& header, int64_t input_length,
                   std::string_view status_characters) {
  const int64_t claimed = int64_t{header.BlockCount() - 1} * kBlockSize;
  const int64_t held = streams.TextBytesHeld(claimed, input_length, status_characters);
  if (held != claimed) {
    header.SetField(kHdrBlocks, 6, std::to_string(1 + (held + kBlockSize - 1) / kBlockSize));
  }
  return held;
}

void BlockStreams::PadToBlock(uint8_t fill) {
  uint32_t missing = (kBlockSize - write_pos_ % kBlockSize) % kBlockSize;
  while (missing > 0) {
    uint32_t n = std::min(missing, out_size_ - write_pos_);
    std::memset(out_.data() + write_pos_, fill, n);
    write_pos_ += n;
    missing -= n;
    Flush();
  }
}

}  // namespace brax
