// Reading ZIP and LHA archives in process (libarchive, loaded at the first use), one entry after
// another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct archive;

namespace brax {

enum class ArchiveEntryKind { kFile, kDirectory, kLink, kOther };

struct ArchiveEntryInfo {
  std::string name;  // the name as stored, not checked
  ArchiveEntryKind kind = ArchiveEntryKind::kOther;
  int64_t size = -1;      // declared size; -1 when the archive does not say
  int64_t modified = -1;  // seconds since 1970; -1 when not stored
};

// One archive open for reading. Memory stays bounded whatever the archive declares.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens a ZIP or LHA archive; a status of the program's convention.
  int Open(std::string_view dos_name);
  // 1 with the next entry's header, 0 at the end, -1 when the archive is damaged or unsupported.
  int NextEntry(ArchiveEntryInfo* info);
  // Bytes of the current entry: a count, 0 at its end, -1 when its data is damaged,
  // kEntryNotReadable when the library does not read it (its method, or encryption).
  int64_t ReadData(void* buffer, size_t size);
  static constexpr int64_t kEntryNotReadable = -2;
  // What went wrong last, in the library's words.
  std::string ErrorText() const;

 private:
  void Close();

  archive* archive_ = nullptr;
  std::string load_problem_;  // why the archive library could not be loaded
};

}  // namespace brax
