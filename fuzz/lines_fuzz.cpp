// The buffered line reader and the whole-line reader of the control files over arbitrary bytes.
// The lines with their line ends must give back the file, and every whole line must move on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_home.h"
#include "packet/control_file.h"
#include "packet/line_reader.h"
#include "platform/dos_file.h"

namespace {

void CheckLineReader(const std::string& path, const std::string& bytes) {
  brax::DosFile file;
  if (file.Open(path, brax::FileAccess::kRead) != brax::kDosOk) abort();
  brax::LineReader reader;
  reader.Start(file);
  size_t at = 0;
  size_t lines = 0;
  while (!reader.at_end()) {
    if (++lines > bytes.size() + 2) abort();  // more lines than bytes: a loop
    std::string line = reader.TakeLine();
    if (bytes.compare(at, line.size(), line) != 0) abort();
    at += line.size();
    switch (reader.line_end_length()) {
      case 2:
        if (bytes.compare(at, 2, "\r\n") != 0) abort();
        break;
      case 1:
        if (at >= bytes.size() || (bytes[at] != '\r' && bytes[at] != '\n')) abort();
        break;
      default:
        break;
    }
    at += static_cast<size_t>(reader.line_end_length());
  }
  // Only end-of-file characters may be left over.
  if (at > bytes.size()) abort();
  for (size_t i = at; i < bytes.size(); ++i) {
    if (bytes[i] != 0x1A) abort();
  }
}

void CheckWholeLines(const std::string& path, const std::string& bytes) {
  brax::DosFile file;
  if (file.Open(path, brax::FileAccess::kRead) != brax::kDosOk) abort();
  int64_t position = 0;
  while (position < static_cast<int64_t>(bytes.size())) {
    std::string line = brax::ReadWholeLine(file);
    int64_t next = file.Position();
    if (next <= position || line.size() > bytes.size()) abort();
    position = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("lines_fuzz", {"work"});
  const std::string path = home.Dir("work") + "LINES.TXT";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  brax::fuzz::WriteFile(path, bytes);
  CheckLineReader(path, bytes);
  CheckWholeLines(path, bytes);
  home.Clean();
  return 0;
}
