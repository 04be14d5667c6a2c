// Buffered line reader for text files with CR LF, lone CR or lone LF line ends.
// A line ends at the first CR in the rest of the chunk, or, when there is none, at the first LF.
// 0x1A bytes at the very end of the file are removed; lines longer than a chunk come back whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace brax {

class LineReader {
 public:
  static constexpr uint32_t kChunkSize = 4096;
  static constexpr int kStopped = 1000;

  // Starts on `file` at its current position (the file is measured on the first TakeLine).
  // Starting while busy with another file simply replaces the state.
  void Start(DosFile& file);
  // The next line (without its line end), or the empty text once the reading has ended.
  // After the last piece of the file, or a failed read, at_end() is true; the call after that
  // gives the chunk back.
  std::string TakeLine();
  // Gives the chunk back.
  void Stop();

  bool at_end() const { return state_ == kStopped; }
  // 2 for CR LF, 1 for a lone CR or LF, 0 for the last piece, which had no line end.
  int line_end_length() const { return line_end_length_; }
  // Negative after Start, 0 while lines remain, kStopped after the end.
  int state() const { return state_; }

 private:
  // Reads the next chunk, keeping a CR LF pair together; false when the read failed.
  bool ReadChunk();

  DosFile* file_ = nullptr;
  int state_ = kStopped;
  int line_end_length_ = 0;
  int64_t remaining_ = 0;
  std::vector<uint8_t> chunk_;
  size_t scan_ = 0;
  std::string carry_;
  bool carry_pending_ = false;
  bool last_chunk_ = false;
  bool read_needed_ = false;
  // The first CR at or after an earlier scan position (chunk size when none), so that a file
  // of LF line ends is not searched for a CR once per line.
  size_t next_cr_ = 0;
  bool cr_known_ = false;
};

}  // namespace brax
