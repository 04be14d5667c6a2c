// Reads of the packet's message file for the import, which walks it index by index.
#pragma once

#include <cstdint>
#include <vector>

#include "import/message_starts.h"
#include "platform/dos_file.h"

namespace brax {

// The walk reads a header and then the text after it, message by message: in file order when
// each conference's messages lie together, jumping about when the conferences are interleaved
// (then each conference's index walks the whole file). Reads that go on in file order are served
// from a window filled ahead of them; after a jump only what is asked for is read, or the whole
// message when the starts of the messages are known, so that one read serves its header and its
// text. The read-ahead grows with the run of reads in file order, a sixteenth of it, so the file
// is read about once in either order and at most a sixteenth more.
class PacketWindow {
 public:
  static constexpr uint32_t kSize = 65536;

  void Attach(DosFile* file);
  // Notes that a message starts at `offset` (a whole block).
  void MarkMessageStart(int64_t offset);
  // Copies up to `count` bytes from `offset` on; returns how many there were.
  uint32_t ReadAt(int64_t offset, uint8_t* out, uint32_t count);
  // The status of the first read that failed; kDosOk when none did.
  int status() const { return status_; }
  // Bytes read from the file so far.
  int64_t bytes_read() const { return bytes_read_; }
  // The message starts marked so far.
  const MessageStarts& starts() const { return starts_; }

 private:
  // Reads from the file straight into `out`; returns how many bytes came.
  uint32_t ReadFile(int64_t offset, uint8_t* out, uint32_t count);
  // Bytes from `offset` to the next message start after it, up to the window's size; 0 when
  // none is marked within that.
  uint32_t ToNextStart(int64_t offset) const;

  DosFile* file_ = nullptr;
  std::vector<uint8_t> bytes_;
  int64_t start_ = -1;  // file offset of the window's first byte; -1 when it holds nothing
  uint32_t size_ = 0;
  int64_t next_ = -1;  // where the last read ended
  int64_t run_ = 0;    // bytes read in file order up to next_
  int64_t bytes_read_ = 0;
  int status_ = kDosOk;
  MessageStarts starts_;
};

}  // namespace brax
