// The screen log: frames of the text screen and tones, appended to a file for tests to read.
#pragma once

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace brax {

class ScreenLog {
 public:
  // An empty path gives a log that writes nothing.
  explicit ScreenLog(const std::string& path);
  ~ScreenLog();
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  // "--- frame N REASON", 25 rows of 80 glyphs, "--- attributes", 25 rows of 160 hex digits.
  void WriteFrame(const TextBuffer& screen, const char* reason);
  void WriteTone(int hz, int ticks);
  void WriteBell();

 private:
  std::FILE* file_ = nullptr;
  int frames_ = 0;
};

// The text of one frame as the log holds it.
std::string FormatScreenFrame(const TextBuffer& screen, int number, const char* reason);

}  // namespace brax
