#include "folders/block_stream.h"

#include <algorithm>
#include <cstring>

namespace brax {

bool BlockStreams::Obtain(MemoryPool& memory) {
  in_ = memory.Allocate(kBufferSize);
  out_ = memory.Allocate(kBufferSize);
  if (in_ && out_) return true;
  Release();
  return false;
}

void BlockStreams::Release() {
  in_.Release();
  out_.Release();
}

void BlockStreams::StartInput(DosFile& input) {
  input_ = &input;
  read_pos_ = 0;
  fill_ = kBufferSize;
  load_offset_ = input.Position();
  refill_forced_ = true;
  end_of_data_ = false;
  read_failed_ = false;
}

void BlockStreams::StartOutput(DosFile& output) {
  output_ = &output;
  write_pos_ = 0;
  flush_forced_ = false;
  write_failed_ = false;
}

void BlockStreams::Refill() {
  if (read_pos_ < fill_ && !refill_forced_) return;
  int64_t offset = input_->Position();
  uint32_t done = 0;
  last_status_ = input_->Read(in_.data(), kBufferSize, &done);
  if (last_status_ != kDosOk) read_failed_ = true;
  if (done == 0) {
    end_of_data_ = true;
  } else {
    fill_ = done;
    load_offset_ = offset;
  }
  read_pos_ = 0;
  refill_forced_ = false;
}

void BlockStreams::Flush() {
  if (write_pos_ < kBufferSize && !flush_forced_) return;
  if (write_pos_ != 0) {
    uint32_t done = 0;
    last_status_ = output_->Write(out_.data(), write_pos_, &done);
    if (last_status_ != kDosOk || done != write_pos_) write_failed_ = true;
    write_pos_ = 0;
  }
  flush_forced_ = false;
}

void BlockStreams::FinalFlush() {
  flush_forced_ = true;
  Flush();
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
      chunk = std::min<int64_t>(chunk, kBufferSize - write_pos_);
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

}  // namespace brax
