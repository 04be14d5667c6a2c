/*
 * Each function first turns the DOS-style name into a host path with HostPath; an empty path
 * either fails the call or, for flushes and tree walks, stands for the current directory. A tree
 * is listed first, recording each entry's device, inode and birth time, and RemoveTreeEntry later
 * deletes an entry only while SameEntry finds that same file still at its path, so a name reused
 * in between is left alone.
 */
#include "platform/file_state.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

FileState StateOfFile(std::string_view dos_name) {
  FileState state;
  std::string host = HostPath(dos_name);
  struct stat st;
  // stat follows symbolic links; an unmapped drive, a missing name or anything but a regular file
  // returns the default state with exists false.
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
  state.exists = true;
  state.length = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds folded into one count: 2 s and 500 ns give 2000000500.
  state.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond +
                      static_cast<int64_t>(st.st_mtim.tv_nsec);
  state.device = static_cast<uint64_t>(st.st_dev);
  state.inode = static_cast<uint64_t>(st.st_ino);
  return state;
}

namespace {

int64_t BirthTime(const struct statx& stx) {
  // The birth time is used only when statx set STATX_BTIME in the mask; otherwise 0, which
  // SameEntry treats as unknown.
  if ((stx.stx_mask & STATX_BTIME) == 0) return 0;
  return static_cast<int64_t>(stx.stx_btime.tv_sec) * kNanosPerSecond +
         static_cast<int64_t>(stx.stx_btime.tv_nsec);
}

}  // namespace

int64_t BirthTimeOf(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  struct statx stx;
  if (host.empty() || statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &stx) != 0) return 0;
  return BirthTime(stx);
}

int TruncateFile(std::string_view dos_name, int64_t length) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  if (length < 0) return kDosRefused;
  return ::truncate(host.c_str(), static_cast<off_t>(length)) == 0 ? kDosOk
                                                                   : DosStatusFromErrno(errno);
}

int SetModifiedTime(std::string_view dos_name, int64_t modified_ns) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return kDosPathNotFound;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modified_ns / kNanosPerSecond);
  times[0].tv_nsec = static_cast<long>(modified_ns % kNanosPerSecond);
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0 ? kDosOk : DosStatusFromErrno(errno);
}

int SyncByName(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  // An empty host path falls back to ".", so the current directory is flushed.
  if (host.empty()) host = ".";
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosStatusFromErrno(errno);
  const int rc = SyncDescriptor(fd);
  ::close(fd);
  return rc;
}

int SyncDescriptor(int fd) {
  if (::fsync(fd) == 0) return kDosOk;
  const int error = errno;
  struct stat st;
  const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  // Only a directory's EINVAL counts as done; the same error on a file stays a failure.
  return directory && error == EINVAL ? kDosOk : DosStatusFromErrno(error);
}

namespace {

// What the host path names, links not followed; false when nothing.
bool EntryAt(const std::string& host, TreeEntry* entry) {
  struct statx stx;
  if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) !=
      0) {
    return false;
  }
  entry->directory = S_ISDIR(stx.stx_mode);
  // Major and minor are recombined with makedev, the encoding stat gives st_dev.
  entry->device = static_cast<uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
  entry->inode = static_cast<uint64_t>(stx.stx_ino);
  entry->born_ns = BirthTime(stx);
  return true;
}

void ListInto(const std::string& host_dir, const std::string& relative,
              std::vector<TreeEntry>& out) {
  DIR* dir = opendir((host_dir + relative).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Names are gathered and the stream closed before recursing, so only one directory stream is
  // open at a time however deep the tree.
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = relative + name;
    TreeEntry entry;
    if (!EntryAt(host_dir + path, &entry)) continue;
    entry.path = path;
    out.push_back(entry);
    // Recursing after the push keeps each directory ahead of its entries; EntryAt does not follow
    // links, so a link to a directory is not descended.
    if (entry.directory) ListInto(host_dir, path + "/", out);
  }
}

void OpenUpInto(const std::string& host_dir) {
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> subdirs;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (name == "." || name == ".." || lstat((host_dir + name).c_str(), &st) != 0 ||
        !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      continue;
    }
    // Symbolic links and special files were passed over; owner rwx is wanted on directories and rw
    // on files, added to the existing mode only when missing.
    const mode_t wanted = S_ISDIR(st.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR;
    if ((st.st_mode & wanted) != wanted) ::chmod((host_dir + name).c_str(), st.st_mode | wanted);
    if (S_ISDIR(st.st_mode)) subdirs.push_back(host_dir + name + "/");
  }
  closedir(dir);
  // Subdirectories are entered only after their own permissions were added above, so a closed
  // directory can still be opened.
  for (const std::string& subdir : subdirs) OpenUpInto(subdir);
}

std::string HostDirectory(std::string_view dos_dir) {
  std::string host = HostPath(dos_dir);
  if (host.empty()) host = ".";
  if (host.back() != '/') host += '/';
  return host;
}

}  // namespace

std::vector<TreeEntry> ListTree(std::string_view dos_dir) {
  std::vector<TreeEntry> entries;
  ListInto(HostDirectory(dos_dir), "", entries);
  return entries;
}

void OpenUpTree(std::string_view dos_dir) { OpenUpInto(HostDirectory(dos_dir)); }

bool EntryOf(std::string_view dos_name, TreeEntry* entry) {
  const std::string host = HostPath(dos_name);
  return !host.empty() && EntryAt(host, entry);
}

// Device, inode and kind must match; birth times compare only when both are known, so a reused
// inode number with a new birth time is told apart.
bool SameEntry(const TreeEntry& now, const TreeEntry& listed) {
  return now.device == listed.device && now.inode == listed.inode &&
         now.directory == listed.directory &&
         (now.born_ns == 0 || listed.born_ns == 0 || now.born_ns == listed.born_ns);
}

int RemoveTreeEntry(std::string_view dos_dir, const TreeEntry& entry) {
  const std::string host = HostDirectory(dos_dir) + entry.path;
  TreeEntry now;
  // Already gone counts as removed; other lookup failures report errno.
  if (!EntryAt(host, &now)) return errno == ENOENT ? kDosOk : DosStatusFromErrno(errno);
  // A different file now at the path is left in place.
  if (!SameEntry(now, entry)) return kDosOk;
  const int rc = entry.directory ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
  if (rc == 0) return kDosOk;
  // A directory that still holds something not listed stays.
  return entry.directory && (errno == ENOTEMPTY || errno == EEXIST) ? kDosOk
                                                                    : DosStatusFromErrno(errno);
}

}  // namespace brax
