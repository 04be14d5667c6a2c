/*
 * Reads ZIP and LHA archives through libarchive, which is opened with dlopen the first time any
 * archive is opened and bound by symbol into function pointers. Archives() caches that load for
 * the rest of the process, failure included. ArchiveReader keeps one archive handle. Open frees
 * any earlier one, then binds the formats and opens the host path. Callers then alternate
 * NextEntry with ReadData for each entry's bytes. ErrorText reports a load failure ahead of the
 * library's own message.
 */
#include "platform/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <type_traits>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

// Block size handed to the library for its reads of the archive file.
constexpr size_t kReadBlock = 256 * 1024;
// The library's errno for a format it does not handle (its ARCHIVE_ERRNO_FILE_FORMAT on Linux).
constexpr int kFormatErrno = EILSEQ;

// The archive library, loaded at the first archive opened: most runs open none, and loading it
// with the libraries it brings costs each start more than a small packet's whole import.
struct Library {
  // A non-empty problem means some pointers below may be null, so each user checks it before
  // calling through them.
  std::string problem;  // why it could not be loaded; empty once it is
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_filter_none) support_filter_none = nullptr;
  decltype(&archive_read_support_format_zip) support_format_zip = nullptr;
  decltype(&archive_read_support_format_lha) support_format_lha = nullptr;
  decltype(&archive_read_open_filename) open_filename = nullptr;
  decltype(&archive_read_next_header) next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_errno) error_number = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_symlink) entry_symlink = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  decltype(&archive_entry_mtime_is_set) entry_mtime_is_set = nullptr;
  decltype(&archive_entry_mtime) entry_mtime = nullptr;
};

// Tried in order: the versioned name first, then the plain development link.
constexpr const char* kLibraryNames[] = {"libarchive.so.13", "libarchive.so"};

Library LoadLibrary() {
  Library lib;
  void* handle = nullptr;
  for (const char* name : kLibraryNames) {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here; RTLD_LOCAL keeps its
    // symbols out of the global namespace.
    if ((handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  }
  if (handle == nullptr) {
    const char* why = ::dlerror();
    lib.problem = std::string("the archive library libarchive could not be loaded") +
                  (why != nullptr ? std::string(": ") + why : std::string());
    return lib;
  }
  bool all = true;
  // Every symbol is bound even after one fails, but only the first missing one is named in the
  // problem.
  auto bind = [&](auto& function, const char* symbol) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        ::dlsym(handle, symbol));
    if (function == nullptr && all) {
      all = false;
      lib.problem = std::string("the archive library lacks ") + symbol;
    }
  };
  bind(lib.read_new, "archive_read_new");
  bind(lib.read_free, "archive_read_free");
  bind(lib.support_filter_none, "archive_read_support_filter_none");
  bind(lib.support_format_zip, "archive_read_support_format_zip");
  bind(lib.support_format_lha, "archive_read_support_format_lha");
  bind(lib.open_filename, "archive_read_open_filename");
  bind(lib.next_header, "archive_read_next_header");
  bind(lib.read_data, "archive_read_data");
  bind(lib.error_number, "archive_errno");
  bind(lib.error_string, "archive_error_string");
  bind(lib.entry_pathname, "archive_entry_pathname");
  bind(lib.entry_filetype, "archive_entry_filetype");
  bind(lib.entry_symlink, "archive_entry_symlink");
  bind(lib.entry_hardlink, "archive_entry_hardlink");
  bind(lib.entry_size_is_set, "archive_entry_size_is_set");
  bind(lib.entry_size, "archive_entry_size");
  bind(lib.entry_mtime_is_set, "archive_entry_mtime_is_set");
  bind(lib.entry_mtime, "archive_entry_mtime");
  return lib;
}

const Library& Archives() {
  // Initialised once on first call, thread-safe by the language's rule for local statics; a failed
  // load is never retried in this process.
  static const Library lib = LoadLibrary();
  return lib;
}

}  // namespace

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Close() {
  // archive_ is set only after a load without problem, so read_free is bound whenever this runs.
  if (archive_ != nullptr) Archives().read_free(archive_);
  archive_ = nullptr;
}

int ArchiveReader::Open(std::string_view dos_name) {
  Close();
  std::string host = HostPath(dos_name);
  // A name that maps to no host path is reported as path not found.
  if (host.empty()) return kDosPathNotFound;
  const Library& lib = Archives();
  // Kept on the reader so ErrorText can report it after the library fails to load.
  load_problem_ = lib.problem;
  if (!lib.problem.empty()) return kDosReadFault;
  archive_ = lib.read_new();
  if (archive_ == nullptr) return kDosInsufficientMemory;
  lib.support_filter_none(archive_);
  lib.support_format_zip(archive_);
  lib.support_format_lha(archive_);
  // On failure archive_ is kept so ErrorText can fetch the library's message; Close frees it on
  // the next Open or in the destructor.
  if (lib.open_filename(archive_, host.c_str(), kReadBlock) != ARCHIVE_OK) {
    return kDosReadFault;
  }
  return kDosOk;
}

int ArchiveReader::NextEntry(ArchiveEntryInfo* info) {
  if (archive_ == nullptr) return -1;
  const Library& lib = Archives();
  archive_entry* entry = nullptr;
  int rc = lib.next_header(archive_, &entry);
  if (rc == ARCHIVE_EOF) return 0;
  // ARCHIVE_WARN still yields the entry; only FAILED, FATAL or a missing entry count as damage.
  if (rc < ARCHIVE_WARN || entry == nullptr) return -1;
  const char* name = lib.entry_pathname(entry);
  info->name = name != nullptr ? name : "";
  const mode_t type = lib.entry_filetype(entry);
  // Link targets are checked before the file type, so a hard link to a regular file is reported as
  // a link, not a file.
  if (lib.entry_symlink(entry) != nullptr || lib.entry_hardlink(entry) != nullptr) {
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
  // -1 marks a size or time the archive does not record.
  info->size = lib.entry_size_is_set(entry) ? lib.entry_size(entry) : -1;
  info->modified = lib.entry_mtime_is_set(entry) ? lib.entry_mtime(entry) : -1;
  return 1;
}

int64_t ArchiveReader::ReadData(void* buffer, size_t size) {
  if (archive_ == nullptr) return -1;
  const Library& lib = Archives();
  la_ssize_t n = lib.read_data(archive_, buffer, size);
  // A method the library lacks fails this entry only (FAILED, or for LHA a WARN with a format
  // errno); damaged data gives WARN with another errno, or FATAL.
  if (n == ARCHIVE_FAILED || (n == ARCHIVE_WARN && lib.error_number(archive_) == kFormatErrno)) {
    return kEntryNotReadable;
  }
  // Every other negative result counts as damaged data.
  return n < 0 ? -1 : static_cast<int64_t>(n);
}

std::string ArchiveReader::ErrorText() const {
  if (!load_problem_.empty()) return load_problem_;
  // Without an open archive there is no library message, so the fixed text is used.
  const char* text = archive_ != nullptr ? Archives().error_string(archive_) : nullptr;
  return text != nullptr ? text : "unreadable archive";
}

}  // namespace brax
