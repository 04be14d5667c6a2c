#include "platform/screen_log.h"

namespace brax {

ScreenLog::ScreenLog(const std::string& path) {
  if (path.empty()) return;
  file_ = std::fopen(path.c_str(), "ab");
  // A buffer larger than a frame, so each frame reaches the file in one write.
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

ScreenLog::~ScreenLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string FormatScreenFrame(const TextBuffer& screen, int number, const char* reason) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "--- frame " + std::to_string(number) + " " + reason + "\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      AppendUtf8(Cp437ToUnicode(screen.at(row, column).ch), &out);
    }
    out += '\n';
  }
  out += "--- attributes\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      uint8_t attr = screen.at(row, column).attr;
      out += kHex[attr >> 4];
      out += kHex[attr & 0x0F];
    }
    out += '\n';
  }
  return out;
}

// Each entry is flushed at once so that a run that dies still leaves its frames behind.
void ScreenLog::WriteFrame(const TextBuffer& screen, const char* reason) {
  if (file_ == nullptr) return;
  std::string text = FormatScreenFrame(screen, ++frames_, reason);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

void ScreenLog::WriteTone(int hz, int ticks) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "tone %d %d\n", hz, ticks);
  std::fflush(file_);
}

void ScreenLog::WriteBell() {
  if (file_ == nullptr) return;
  std::fputs("bell\n", file_);
  std::fflush(file_);
}

}  // namespace brax
