// Buffered line reader for text files with CR LF, lone CR or lone LF line ends.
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

  // Starts on `file` at its current position.
  void Start(DosFile& file);
  // The next line (without its line end). After the last piece, at_end() is true.
  std::string TakeLine();
  // Gives the chunk back.
  void Stop();

  bool at_end() const { return state_ == kStopped; }
  int line_end_length() const { return line_end_length_; }
  int state() const { return state_; }

 private:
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
};

}  // namespace brax
