/*
 * Carries out the program's DOS-style file operations with the host's POSIX calls, and turns each
 * failure into a DOS status instead of an exception. Every name first goes through HostPath, which
 * maps drive letters and case-insensitive components to a host path; an empty result is reported
 * as path not found. DosFile wraps one descriptor and its host path. The free functions either
 * open their own short-lived DosFile or work by name with stat, rename, unlink and mkdir.
 * ReadWholeFile and WriteWholeFile split large transfers into 1 GiB pieces, because one Read or
 * Write takes a 32-bit count.
 */
#include "platform/dos_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/dos_path.h"
#include "platform/file_state.h"

namespace brax {

// Any errno not listed here (ENAMETOOLONG or ELOOP, for example) falls to access denied, so
// callers always get a DOS code.
int DosStatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosInsufficientMemory;
    case ENOSPC:
    case EDQUOT:
      return kDosDiskFull;
    case EIO:
      return kDosWriteFault;
    default:
      return kDosAccessDenied;
  }
}

namespace {

// ENOENT is "file not found" when the directory exists and "path not found" when it does not.
int MissingOrError(const std::string& host, int err) {
  // Only ENOENT needs the extra stat; every other errno maps directly.
  if (err != ENOENT) return DosStatusFromErrno(err);
  std::string dir = DirectoryPart(host);
  struct stat st;
  // Example: an open of "A/B/C.TXT" fails with ENOENT. When "A/B/" is missing or is not a
  // directory the status is path not found, otherwise file not found. A name with no directory
  // part is always file not found.
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return kDosPathNotFound;
  }
  return kDosFileNotFound;
}

// The most a whole-file read or write moves in one call (a call moves at most 4 GiB).
constexpr size_t kWholeFileChunk = size_t{1} << 30;

// Reads until `count` bytes came or the file ended; `read_some(p, n, total)` makes one read of
// the `n` bytes still missing, `total` having come already.
template <typename ReadSome>
int ReadWhole(void* buffer, uint32_t count, uint32_t* done, ReadSome read_some) {
  uint32_t total = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  // A short read repeats until `count` bytes came or end of file; EINTR retries the same read.
  while (total < count) {
    ssize_t n = read_some(p + total, count - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      // An error after some bytes came still returns kDosOk with the partial count in `done`; only
      // an error before the first byte is a read fault.
      return total > 0 ? kDosOk : kDosReadFault;
    }
    // End of file ends the loop with kDosOk, so callers learn of a short read only from `done`.
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return kDosOk;
}

}  // namespace

// The status of the final Close is dropped.
DosFile::~DosFile() { Close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), host_path_(std::move(other.host_path_)) {
  // The moved-from file gets -1 so its destructor closes nothing.
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // A self-move is skipped, because Close would otherwise shut the descriptor it is about to take.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    host_path_ = std::move(other.host_path_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::OpenHost(std::string_view dos_name, int flags) {
  // Whatever file was held is closed first, so a failed open leaves this object closed.
  Close();
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  // A file without write permission for its owner is read-only, even for root.
  struct stat existing;
  // The check runs only for write access and before open, so the O_TRUNC of Create never empties
  // such a file. A missing file fails stat and goes on to open, where O_CREAT may make it.
  if ((flags & O_ACCMODE) != O_RDONLY && stat(host.c_str(), &existing) == 0 &&
      S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0) {
    return kDosAccessDenied;
  }
  // 0666 applies only when O_CREAT makes the file, and the umask narrows it. O_CLOEXEC keeps the
  // descriptor out of any program this process executes.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return MissingOrError(host, errno);
  struct stat st;
  // POSIX lets a directory be opened read-only, so a directory is refused after the open, and its
  // descriptor is closed.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  fd_ = fd;
  host_path_ = host;
  return kDosOk;
}

int DosFile::Open(std::string_view dos_name, FileAccess access) {
  int flags = access == FileAccess::kRead    ? O_RDONLY
              : access == FileAccess::kWrite ? O_WRONLY
                                             : O_RDWR;
  return OpenHost(dos_name, flags);
}

int DosFile::Create(std::string_view dos_name) {
  return OpenHost(dos_name, O_RDWR | O_CREAT | O_TRUNC);
}

int DosFile::OpenOrCreate(std::string_view dos_name) {
  return OpenHost(dos_name, O_RDWR | O_CREAT);
}

int DosFile::CreateNew(std::string_view dos_name) {
  Close();
  // The last component keeps the case given; only the directory is looked up without case.
  std::string dir = HostPath(DirectoryPart(dos_name));
  if (!DirectoryPart(dos_name).empty()) {
    // A directory part that cannot be mapped is path not found. An empty directory part leaves
    // `dir` empty, so the name is taken relative to the current directory.
    if (dir.empty()) return kDosPathNotFound;
    if (dir.back() != '/') dir += '/';
  }
  const std::string host = dir + FileNamePart(dos_name);
  // O_EXCL together with O_NOFOLLOW makes the create fail on any existing entry, a dangling
  // symbolic link included, instead of writing through it.
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? kDosAccessDenied : DosStatusFromErrno(errno);
  fd_ = fd;
  host_path_ = host;
  return kDosOk;
}

int DosFile::Close() {
  // Closing a file that is not open gives kDosInvalidHandle.
  if (fd_ < 0) return kDosInvalidHandle;
  int rc = ::close(fd_);
  // The descriptor is marked closed even when close fails, so it is never closed twice.
  fd_ = -1;
  return rc == 0 ? kDosOk : DosStatusFromErrno(errno);
}

int DosFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (fd_ < 0) return kDosInvalidHandle;
  return ReadWhole(buffer, count, done,
                   [this](uint8_t* p, uint32_t n, uint32_t) { return ::read(fd_, p, n); });
}

int DosFile::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (fd_ < 0) return kDosInvalidHandle;
  if (offset < 0) return kDosRefused;
  // Each pread starts at offset + total, where the last piece ended, and does not move the
  // position that a Duplicate handle shares.
  return ReadWhole(buffer, count, done, [this, offset](uint8_t* p, uint32_t n, uint32_t total) {
    return ::pread(fd_, p, n, static_cast<off_t>(offset + total));
  });
}

int DosFile::Write(const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (fd_ < 0) return kDosInvalidHandle;
  uint32_t total = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  // Unlike Read, an error fails the whole call even after part was written; `done` still says how
  // far it got.
  while (total < count) {
    ssize_t n = ::write(fd_, p + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return DosStatusFromErrno(errno);
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return kDosOk;
}

int DosFile::Seek(int64_t offset) {
  if (fd_ < 0) return kDosInvalidHandle;
  if (offset < 0) return kDosRefused;
  // Seeking past the end is allowed; a later write leaves the gap between the old end and the
  // write.
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? DosStatusFromErrno(errno)
                                                                : kDosOk;
}

int DosFile::SeekToEnd() {
  if (fd_ < 0) return kDosInvalidHandle;
  return ::lseek(fd_, 0, SEEK_END) < 0 ? DosStatusFromErrno(errno) : kDosOk;
}

int64_t DosFile::Position() const {
  if (fd_ < 0) return -1;
  // -1 also when lseek itself fails.
  return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

int64_t DosFile::Length() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int DosFile::Stamp(uint16_t* date, uint16_t* time) const {
  if (fd_ < 0) return kDosInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosStatusFromErrno(errno);
  // The stamp is taken in local time, as DosStampFromTime converts it.
  DosStampFromTime(static_cast<int64_t>(st.st_mtime), date, time);
  return kDosOk;
}

int DosFile::SetModificationTime(int64_t unix_seconds) {
  if (fd_ < 0) return kDosInvalidHandle;
  // Access and modification time are both set to the same whole second.
  timespec times[2] = {{static_cast<time_t>(unix_seconds), 0},
                       {static_cast<time_t>(unix_seconds), 0}};
  return futimens(fd_, times) == 0 ? kDosOk : DosStatusFromErrno(errno);
}

int DosFile::Sync() {
  if (fd_ < 0) return kDosInvalidHandle;
  return ::fsync(fd_) == 0 ? kDosOk : DosStatusFromErrno(errno);
}

void DosFile::StartWriteback(int64_t offset, int64_t length) {
  // Empty or negative ranges are ignored. On hosts other than Linux the call does nothing.
  if (fd_ < 0 || offset < 0 || length <= 0) return;
#ifdef __linux__
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#endif
}

void DosFile::DropCache(int64_t offset, int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0) return;
  ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_DONTNEED);
}

int DosFile::Duplicate(DosFile& copy) const {
  // `copy` is closed first, even when this file is not open.
  copy.Close();
  if (fd_ < 0) return kDosInvalidHandle;
  // The new descriptor shares the open file, and its position, with this one; ReadAt is the read
  // that does not depend on that position.
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosStatusFromErrno(errno);
  copy.fd_ = fd;
  copy.host_path_ = host_path_;
  return kDosOk;
}

int DeleteFile(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  struct stat st;
  // lstat rather than stat, so a symbolic link is judged and removed itself, not its target.
  if (lstat(host.c_str(), &st) != 0) return MissingOrError(host, errno);
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  // A read-only file cannot be deleted, as on DOS.
  if ((st.st_mode & S_IWUSR) == 0) return kDosAccessDenied;
  return ::unlink(host.c_str()) == 0 ? kDosOk : DosStatusFromErrno(errno);
}

int RenameFileSameDevice(std::string_view from, std::string_view to) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  if (host_from.empty() || host_to.empty()) return kDosPathNotFound;
  struct stat st;
  // The lstat lets a missing source report file or path not found through MissingOrError; an
  // ENOENT from rename could also come from the target side.
  if (lstat(host_from.c_str(), &st) != 0) return MissingOrError(host_from, errno);
  if (::rename(host_from.c_str(), host_to.c_str()) == 0) return kDosOk;
  return errno == EXDEV ? kDosNotSameDevice : DosStatusFromErrno(errno);
}

int RenameFile(std::string_view from, std::string_view to) {
  int rc = RenameFileSameDevice(from, to);
  // Callers of RenameFile get the default mapping of EXDEV, access denied, instead of status 17.
  return rc == kDosNotSameDevice ? DosStatusFromErrno(EXDEV) : rc;
}

bool IsSameFile(std::string_view first, std::string_view second) {
  std::string host_first = HostPath(first);
  std::string host_second = HostPath(second);
  if (host_first.empty() || host_second.empty()) return false;
  struct stat a, b;
  if (stat(host_first.c_str(), &a) != 0 || stat(host_second.c_str(), &b) != 0) return false;
  // stat follows links, so a link and its target count as the same file.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int ReadWholeFile(std::string_view dos_name, std::string* bytes, size_t limit) {
  bytes->clear();
  DosFile file;
  if (int rc = file.Open(dos_name, FileAccess::kRead); rc != kDosOk) return rc;
  const int64_t length = file.Length();
  if (length < 0) return kDosReadFault;
  // The size is fixed from the length at open and capped by `limit`; a file that grows meanwhile
  // is read only up to that size.
  bytes->resize(std::min(static_cast<uint64_t>(length), static_cast<uint64_t>(limit)));
  for (size_t at = 0; at < bytes->size();) {
    uint32_t done = 0;
    // Example: a file of 3 GiB is read in three 1 GiB pieces, each of which fits Read's 32-bit
    // count.
    const auto want = static_cast<uint32_t>(std::min(bytes->size() - at, kWholeFileChunk));
    if (int rc = file.Read(bytes->data() + at, want, &done); rc != kDosOk) {
      // On a failed read the string keeps the bytes that did arrive.
      bytes->resize(at + done);
      return rc;
    }
    at += done;
    // A short piece means the file ended before its length at open, so what was read is kept and
    // kDosReadFault returned.
    if (done < want) {
      bytes->resize(at);
      return kDosReadFault;
    }
  }
  return kDosOk;
}

int WriteWholeFile(std::string_view dos_name, std::string_view bytes, bool durable) {
  DosFile file;
  int rc = file.Create(dos_name);
  for (size_t at = 0; rc == kDosOk && at < bytes.size(); at += kWholeFileChunk) {
    rc = file.Write(bytes.data() + at,
                    static_cast<uint32_t>(std::min(bytes.size() - at, kWholeFileChunk)));
  }
  // The flush runs only when every write succeeded.
  if (rc == kDosOk && durable) rc = file.Sync();
  // A failed Create leaves nothing to close.
  if (!file.is_open()) return rc;
  const int closed = file.Close();
  // The file is closed explicitly so that a close failure can be reported; an earlier failure
  // takes precedence over it.
  return rc != kDosOk ? rc : closed;
}

int ReplaceFile(std::string_view from, std::string_view to) {
  // This check turns an unmapped source into path not found before anything else is tried.
  if (HostPath(from).empty()) return kDosPathNotFound;
  // A file that did not reach the disk whole never takes the name.
  int rc = SyncByName(from);
  if (rc != kDosOk) return rc;
  rc = RenameFile(from, to);
  // Make the new directory entry durable too.
  if (rc == kDosOk) rc = SyncByName(DirectoryPart(to));
  return rc;
}

int MakeDirectory(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // 0777 is narrowed by the umask. An existing entry gives EEXIST, which maps to access denied.
  return ::mkdir(host.c_str(), 0777) == 0 ? kDosOk : DosStatusFromErrno(errno);
}

int MakeWritable(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosStatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  // Only regular files are changed; one that is already writable returns kDosOk without a chmod.
  if (st.st_mode & S_IWUSR) return kDosOk;
  // Only the owner's write bit is added; every other permission bit, set-id and sticky bits
  // included, stays as it was.
  return ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? kDosOk
                                                                    : DosStatusFromErrno(errno);
}

// Returns a count, not a status: 0 when nothing was removed and also when the directory could not
// be mapped or opened. Entries whose lstat or unlink fails are skipped. Subdirectories are left
// alone and not searched.
int RemoveSpecialEntries(std::string_view dos_dir) {
  std::string host = HostPath(dos_dir);
  if (host.empty()) return 0;
  if (host.back() != '/') host += '/';
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((host + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) continue;
    if (::unlink((host + name).c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

int RemoveDirectoryTree(std::string_view dos_dir) {
  std::string host = HostPath(dos_dir);
  if (host.empty()) return kDosPathNotFound;
  std::error_code error;
  // The error_code overload reports failure through `error` instead of throwing. A missing
  // directory removes nothing and gives kDosOk.
  std::filesystem::remove_all(host, error);
  return error ? DosStatusFromErrno(error.value()) : kDosOk;
}

int64_t FreeDiskSpace(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (host.empty()) {
    // An unmapped drive does not exist; an empty name is the current directory.
    if (dos_name.size() >= 2 && dos_name[1] == ':') return 0;
    host = ".";
  }
  // The nearest existing directory on the path.
  while (true) {
    struct stat st;
    if (stat(host.c_str(), &st) == 0) break;
    // Example: for "/data/new/sub/" the search starts before the trailing slash and gives
    // "/data/new", then "/data", then "/", stopping at the first that exists. A relative name with
    // no slash left falls back to ".".
    size_t slash = host.find_last_of(
        '/', host.size() > 1 && host.back() == '/' ? host.size() - 2 : std::string::npos);
    if (slash == std::string::npos) {
      host = ".";
      break;
    }
    host = slash == 0 ? "/" : host.substr(0, slash);
  }
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks available to unprivileged users; it is multiplied by the fragment
  // size to give bytes.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

void DosStampFromTime(int64_t unix_seconds, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm_local;
  localtime_r(&t, &tm_local);
  // The year is held as an offset from 1980 in 7 bits, so it is clamped to 0..127.
  int year = tm_local.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *date = static_cast<uint16_t>((year << 9) | ((tm_local.tm_mon + 1) << 5) | tm_local.tm_mday);
  *time = static_cast<uint16_t>((tm_local.tm_hour << 11) | (tm_local.tm_min << 5) |
                                (tm_local.tm_sec / 2));
}

}  // namespace brax
