// What undoing a change to a file needs: its length and modification time, cutting it back, the
// time put back, and a flush of a file or a directory entry by name.
#pragma once

#include <cstdint>
#include <string_view>

namespace brax {

struct FileState {
  bool exists = false;
  int64_t length = 0;
  int64_t modified_ns = 0;  // modification time, nanoseconds since the epoch
};

// The state of a plain file (through a symbolic link); `exists` false for a missing name or
// anything else.
FileState StateOfFile(std::string_view dos_name);
// Cuts the file to `length` bytes (or extends it with zero bytes).
int TruncateFile(std::string_view dos_name, int64_t length);
// Sets the file's modification time (and access time) to `modified_ns`.
int SetModifiedTime(std::string_view dos_name, int64_t modified_ns);
// Flushes a file, or a directory's entries, to the disk. A directory whose file system cannot
// flush it (EINVAL) counts as flushed.
int SyncByName(std::string_view dos_name);

}  // namespace brax
