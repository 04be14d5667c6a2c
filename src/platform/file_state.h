// What undoing a change to a file needs: its length and modification time, cutting it back, the
// time put back, and a flush of a file or a directory entry by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brax {

struct FileState {
  bool exists = false;
  int64_t length = 0;
  int64_t modified_ns = 0;  // modification time, nanoseconds since the epoch
  uint64_t device = 0;      // with the inode, which file this is
  uint64_t inode = 0;
};

// One entry below a directory, as a listing found it: its path relative to the directory
// ("SUB/FILE"), and which file or directory it is. The birth time tells a new entry given the
// number of a removed one from that one.
struct TreeEntry {
  std::string path;
  bool directory = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t born_ns = 0;  // 0 when the file system does not say (or was not asked)
};

// The state of a plain file (through a symbolic link); `exists` false for a missing name or
// anything else.
FileState StateOfFile(std::string_view dos_name);
// When the file at the name was made, nanoseconds since the epoch; 0 when the file system does
// not say. An inode number freed and given to a new file keeps its number, not this time.
int64_t BirthTimeOf(std::string_view dos_name);
// Cuts the file to `length` bytes (or extends it with zero bytes).
int TruncateFile(std::string_view dos_name, int64_t length);
// Sets the file's modification time (and access time) to `modified_ns`.
int SetModifiedTime(std::string_view dos_name, int64_t modified_ns);
// Flushes a file, or a directory's entries, to the disk. A file system that cannot flush a
// directory (EINVAL) has nothing more to flush: that counts as done.
int SyncByName(std::string_view dos_name);
// The same for a file or directory already open.
int SyncDescriptor(int fd);
// Everything below the directory, links not followed, each directory before its entries.
std::vector<TreeEntry> ListTree(std::string_view dos_dir);
// Gives the owner read and write permission on every file below the directory, and search
// permission too on every directory, links not followed: an archive may make its files and
// directories read-only, or closed, and they must still be read, listed and removed.
void OpenUpTree(std::string_view dos_dir);
// The entry at the name (links not followed), its path left empty; false when there is none.
bool EntryOf(std::string_view dos_name, TreeEntry* entry);
// Whether the entry found now is the one listed; a birth time either side does not know is not
// compared.
bool SameEntry(const TreeEntry& now, const TreeEntry& listed);
// Removes the entry when it is still the one listed (a directory only once empty); kDosOk when
// it is gone or is no longer that entry.
int RemoveTreeEntry(std::string_view dos_dir, const TreeEntry& entry);

}  // namespace brax
