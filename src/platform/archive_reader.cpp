#include "platform/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr size_t kReadBlock = 256 * 1024;
// The library's errno for a format it does not handle (its ARCHIVE_ERRNO_FILE_FORMAT on Linux).
constexpr int kFormatErrno = EILSEQ;

}  // namespace

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Close() {
  if (archive_ != nullptr) archive_read_free(archive_);
  archive_ = nullptr;
}

int ArchiveReader::Open(std::string_view dos_name) {
  Close();
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  archive_ = archive_read_new();
  if (archive_ == nullptr) return kDosInsufficientMemory;
  archive_read_support_filter_none(archive_);
  archive_read_support_format_zip(archive_);
  archive_read_support_format_lha(archive_);
  if (archive_read_open_filename(archive_, host.c_str(), kReadBlock) != ARCHIVE_OK) {
    return kDosReadFault;
  }
  return kDosOk;
}

int ArchiveReader::NextEntry(ArchiveEntryInfo* info) {
  if (archive_ == nullptr) return -1;
  archive_entry* entry = nullptr;
  int rc = archive_read_next_header(archive_, &entry);
  if (rc == ARCHIVE_EOF) return 0;
  if (rc < ARCHIVE_WARN || entry == nullptr) return -1;
  const char* name = archive_entry_pathname(entry);
  info->name = name != nullptr ? name : "";
  const mode_t type = archive_entry_filetype(entry);
  if (archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr) {
    info->kind = ArchiveEntryKind::kLink;
  } else if (type == AE_IFREG) {
    info->kind = ArchiveEntryKind::kFile;
  } else if (type == AE_IFDIR) {
    info->kind = ArchiveEntryKind::kDirectory;
  } else if (type == AE_IFLNK) {
    info->kind = ArchiveEntryKind::kLink;
  } else {
    info->kind = ArchiveEntryKind::kOther;
  }
  info->size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  info->modified = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : -1;
  return 1;
}

int64_t ArchiveReader::ReadData(void* buffer, size_t size) {
  if (archive_ == nullptr) return -1;
  la_ssize_t n = archive_read_data(archive_, buffer, size);
  // A method the library lacks fails this entry only (FAILED, or for LHA a WARN with a format
  // errno); damaged data gives WARN with another errno, or FATAL.
  if (n == ARCHIVE_FAILED || (n == ARCHIVE_WARN && archive_errno(archive_) == kFormatErrno)) {
    return kEntryNotReadable;
  }
  return n < 0 ? -1 : static_cast<int64_t>(n);
}

std::string ArchiveReader::ErrorText() const {
  const char* text = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
  return text != nullptr ? text : "unreadable archive";
}

}  // namespace brax
