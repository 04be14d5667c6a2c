// The buffers through which the pack and the folder purge stream files of 128-byte blocks: one
// 49152-byte input buffer, and one output buffer of the same size or, written behind, three larger.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "packet/qwk.h"
#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

class BlockStreams {
 public:
  static constexpr uint32_t kBufferSize = 49152;
  // The output buffers written behind: fewer, larger writes and fewer wake-ups of the writer.
  static constexpr uint32_t kBehindBufferSize = 8 * kBufferSize;

  BlockStreams();
  ~BlockStreams();
  BlockStreams(const BlockStreams&) = delete;
  BlockStreams& operator=(const BlockStreams&) = delete;

  // Both buffers; false (holding none) when either is refused.
  bool Obtain(MemoryPool& memory);
  // Three larger output buffers in place of the one, written out by a second thread while the
  // walk goes on, each stretch pushed towards the disk as it is written so that the last flush
  // waits for the tail only. Without them (memory refused) the output is written in line.
  // Call after Obtain.
  void StartWriteBehind(MemoryPool& memory);
  void Release();

  void StartInput(DosFile& input);
  void StartOutput(DosFile& output);

  void Refill();
  void Flush();
  // Writes what waits in the output buffer and returns once every write has been made.
  void FinalFlush();
  // Returns once no write is in flight, dropping what waits unwritten; call before the output
  // file is closed or used directly.
  void EndOutput();
  void TakeBlock();
  void PeekBlock();
  void PutBlock();
  // Moves (copy) or skips R text bytes; `turn` runs after each refill (may set end of data).
  void CarryText(int64_t text_bytes, bool copy, const std::function<void()>& turn = {});
  // The text bytes the input really holds for the message whose header was just taken, when
  // the header claims `text_bytes`: all of them when they fit before `input_length`; otherwise
  // those up to the next block that passes header recognition, or up to the end of the input.
  int64_t TextBytesHeld(int64_t text_bytes, int64_t input_length,
                        std::string_view status_characters);
  // Fills the output up to the next whole block with `fill` bytes.
  void PadToBlock(uint8_t fill);

  MessageHeader& header() { return header_; }
  bool end_of_data() const { return end_of_data_; }
  void set_end_of_data() { end_of_data_ = true; }
  uint32_t read_position() const { return read_pos_; }
  void Skip(uint32_t bytes) { read_pos_ += bytes; }
  int last_status() const { return last_status_; }
  // File offset of the next input byte not yet consumed.
  int64_t input_offset() const { return load_offset_ + read_pos_; }
  // Set once any write to the output failed or fell short; stays set until StartOutput.
  bool write_failed() const { return write_failed_; }
  // Set once a read of the input failed (as against reaching its end); until StartInput.
  bool read_failed() const { return read_failed_; }

 private:
  struct WriteBehind;
  void HandOver();

  MemoryBlock in_, out_;
  std::unique_ptr<WriteBehind> behind_;
  DosFile* input_ = nullptr;
  DosFile* output_ = nullptr;
  MessageHeader header_;
  uint32_t read_pos_ = 0, fill_ = kBufferSize, write_pos_ = 0, out_size_ = kBufferSize;
  int64_t load_offset_ = 0, next_offset_ = 0;
  bool refill_forced_ = true, end_of_data_ = false, flush_forced_ = false;
  bool write_failed_ = false, read_failed_ = false;
  int last_status_ = 0;
};

// The text bytes to carry for `header`, the header just taken. One that claims more blocks than
// the input still holds gets the block count of the text it does hold (a part block counted
// whole), so that the message keeps its bytes and whatever follows it is found again.
int64_t HeldTextOf(BlockStreams& streams, MessageHeader& header, int64_t input_length,
                   std::string_view status_characters);

}  // namespace brax
