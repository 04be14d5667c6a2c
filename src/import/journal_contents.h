// What an import journal on disk holds, read back record by record: the packet, the unpack,
// the files grown, made and staged, and whether the packet was complete.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "packet/disposal.h"
#include "platform/file_state.h"

namespace brax::journal {

struct FileEntry {
  std::string name;
  FileState before;
  int64_t saved_from = 0;
  std::string saved;
  int64_t born_ns = 0;  // 0 when the file system did not say, or the journal is older
};

// A file the stopped run made, as it was before its first byte.
struct CreatedEntry {
  std::string name;
  FileState made;
  int64_t born_ns = 0;  // 0 when the file system did not say
};

// The unpack's own folder in the work directory, and what it held when last noted.
struct FolderEntry {
  std::string dir;
  TreeEntry made;
  std::vector<TreeEntry> held;  // paths below the folder
};

struct NewFilesEntry {
  std::string dir;
  std::string pattern;
  std::set<std::string> before;  // upper-cased names
};

// What a journal on disk says.
struct JournalContents {
  enum class Status { kWhole, kEmpty, kDamaged, kUnreadable } status = Status::kWhole;
  std::string problem;  // why it is damaged or unreadable
  std::string packet_path;
  FileState packet;
  std::string work_dir;
  bool unpack_begun = false;
  bool unpacked_listed = false;
  std::vector<TreeEntry> unpacked;
  std::vector<FileEntry> files;
  std::vector<CreatedEntry> created;
  std::vector<FolderEntry> folders;
  std::vector<NewFilesEntry> new_files;
  std::vector<std::pair<std::string, std::string>> staged;
  bool complete = false;
  PacketFate fate = PacketFate::kKeep;
};

// The journal at `path`. A record that does not check out is the torn last write of a stop only
// when nothing but zeros follows it; anywhere else the journal is damaged.
JournalContents ParseJournal(const std::string& path);

}  // namespace brax::journal
