// DOS-style names on a Linux host: drive letters, '\' separators, case-blind lookup, wildcards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brax {

// DOS file attributes as the directory search reports and filters them.
enum FileAttr : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
// The mask most searches use: ordinary, read-only, hidden and system files.
constexpr uint8_t kAttrAnyFile = kAttrReadOnly | kAttrHidden | kAttrSystem;

// Turns a DOS-style name into a host path. "X:" maps to $BRAXMOOR_DRIVE_X (an unmapped drive gives
// an empty result), '\' and '/' both separate, and each existing component is matched without
// regard to case; components that do not exist keep the case given.
std::string HostPath(std::string_view dos_name);
// "BRAXMOOR_DRIVE_X" when the name begins with a drive X: that has no mapping, "" otherwise.
std::string UnmappedDriveVariable(std::string_view dos_name);
// The same made absolute against the current directory ("" when the drive has no mapping).
std::string AbsoluteHostPath(std::string_view dos_name);

// True when `c` separates directories in a DOS-style name ('\' or '/').
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part of a name, up to and including its last separator (or "X:" when it has a
// drive and no separator); empty when it has neither.
std::string DirectoryPart(std::string_view dos_name);
// The name after the directory part.
std::string FileNamePart(std::string_view dos_name);

// DOS wildcard match, case-blind: '*' any run, '?' any one character; "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

struct DirEntry {
  std::string name;  // as on the host
  int64_t size = 0;
  uint8_t attr = 0;
  uint16_t date = 0;  // DOS date and time words of the modification time
  uint16_t time = 0;
};

// Directory search for a DOS spec (directory part + pattern). Ordinary and read-only files always
// match; hidden (dot) files, system files and directories only when `attr_mask` asks for them.
// "." and ".." never appear. Sorted by upper-cased name.
std::vector<DirEntry> FindFiles(std::string_view dos_spec, uint8_t attr_mask);

// Every name a directory holds, of any kind, upper-cased as names are compared: one listing
// answers for many names whether each is taken in some case. Empty when it cannot be read.
std::unordered_set<std::string> TakenNamesIn(std::string_view dos_dir);

// The names a directory holds, grouped as names are compared, kept current by the caller as it
// makes names there: one listing answers many case-blind look-ups without another scan.
class NameIndex {
 public:
  // Reads what `dos_dir` holds now. A directory that cannot be listed leaves every name to a
  // look-up of its own.
  void List(std::string_view dos_dir);
  // A name just made in the directory.
  void Add(std::string_view name);
  // The form of `name` a case-blind look-up in the directory takes: the name itself when it is
  // there as written, else the first of its forms in byte order; empty when none is there.
  std::string Resolve(std::string_view name) const;

 private:
  bool listed_ = false;
  std::unordered_map<std::string, std::vector<std::string>> forms_;  // by upper-cased name
};

// True when at least one entry matches (the default mask also finds read-only, hidden, system).
bool FileExists(std::string_view dos_spec, uint8_t attr_mask = kAttrAnyFile);
// True when the first file matching the spec is read-only.
bool IsReadOnlyFile(std::string_view dos_spec);
// True when the name is an existing directory.
bool DirectoryExists(std::string_view dos_name);
// Size of the first file matching the spec, -1 when none.
int64_t FileSizeOf(std::string_view dos_spec);

}  // namespace brax
