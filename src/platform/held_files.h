// Old files kept open until their replacement is in place, then closed by a child process.
// Closing the last handle on a file that was replaced or deleted frees its blocks, and a file
// system mounted to discard freed blocks makes that close wait for the disk (about 0.1 s for
// 200 MB). Held here, a rename over such a file or its deletion frees nothing yet; the freeing
// is left to a short-lived child process once the job is done, so the program does not wait for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace brax {

class HeldFiles {
 public:
  // Past this many, files are no longer held (their freeing happens where it did).
  static constexpr size_t kMaxHeld = 256;
  // Fewer and smaller files than these are closed here: freeing them costs less than a child.
  static constexpr size_t kChildFiles = 16;
  static constexpr int64_t kChildBytes = int64_t{1} << 20;

  HeldFiles() = default;
  // Closes what is still held, here.
  ~HeldFiles() = default;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // Opens an existing file for reading and keeps it; nothing when it cannot be opened.
  void Hold(std::string_view dos_name);
  // Keeps an open file.
  void Hold(DosFile&& file);
  size_t size() const { return files_.size(); }

  // Hands every held file to a child process, which closes them once this process has let go
  // of its own handles, and ends; the program does not wait for it. Files below both limits
  // above, or without a child (the system refused one), are closed here. The child makes only
  // system calls, so other threads may run, though none should be writing the held files.
  void CloseInBackground();

 private:
  std::vector<DosFile> files_;
  int64_t bytes_ = 0;
};

}  // namespace brax
