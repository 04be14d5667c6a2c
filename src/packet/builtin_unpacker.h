// Unpacking a packet without the user's archiver: ZIP and LHA in process, ARJ and ARC/PAK through
// the host's own readers. Only plain files with plain names reach the target directory.
#pragma once

#include <string>
#include <string_view>

namespace brax {

class FileChangeWatch;

// The folder in the target where a host reader extracts before its files are checked; a dot
// name, so no search of the target's files sees it.
inline constexpr std::string_view kUnpackFolderName = ".braxmoor-unpack";

struct BuiltInUnpack {
  std::string problem;  // empty when every entry went in; else what went wrong or was left out
  // The unpack stopped part way (a damaged archive or entry, an entry packed in a way not read
  // here or larger than the free space, a file the target refused, a host reader that failed):
  // what came in is not the whole packet. Entries left out for their name or kind are not.
  bool failed = false;
};

// Unpacks `packet_path`, of the archive type DetectArchiveType gave, into `target_dir`.
// A name with a directory part, a link, a device, a name already in the target in any case, or
// an entry past the free disk space is never written; a damaged entry leaves no file behind.
// A watch, when given, notes the folder a host reader extracts into, so a stop leaves nothing of
// it behind.
BuiltInUnpack UnpackWithoutArchiver(int type, std::string_view packet_path,
                                    std::string_view target_dir,
                                    FileChangeWatch* watch = nullptr);

}  // namespace brax
