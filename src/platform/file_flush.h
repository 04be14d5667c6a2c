// Flushing many files to the disk at once. Flushed one after the other, each file costs the disk
// a cache flush of its own (and, with blocks not yet placed, a journal commit of its own); flushed
// side by side, the file system and the disk serve them together.
#pragma once

#include <string>
#include <vector>

namespace brax {

// Flushes the files and directories named, as SyncByName does each: all of them are on the disk
// when this returns kDosOk; otherwise the status of the first that failed, its name in `failed`.
// The data of every file is sent to the disk first, then the files are flushed by helper threads
// side by side, and then the directories, one after the other by the caller's thread.
int SyncFiles(const std::vector<std::string>& dos_names, std::string* failed);

}  // namespace brax
