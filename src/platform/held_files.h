// Old files kept open until their replacement is in place, then closed by a child process.
// Closing the last handle on a file that was replaced or deleted frees its blocks, and a file
// system mounted to discard freed blocks makes that close wait for the disk (about 0.1 s for
// 200 MB). Held here, a rename over such a file or its deletion frees nothing yet; the freeing
// is left to a short-lived child process once the job is done, so the program does not wait for it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace brax {

class HeldFiles {
 public:
  // Past this many, files are no longer held (their freeing happens where it did).
  static constexpr size_t kMaxHeld = 256;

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
  // of its own handles, and ends; the program does not wait for it. Without a child (the system
  // refused one) the files are closed here. Call with no other thread running.
  void CloseInBackground();

 private:
  std::vector<DosFile> files_;
};

}  // namespace brax
