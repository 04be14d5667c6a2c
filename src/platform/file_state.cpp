#include "platform/file_state.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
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
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
  state.exists = true;
  state.length = static_cast<int64_t>(st.st_size);
  state.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond +
                      static_cast<int64_t>(st.st_mtim.tv_nsec);
  state.device = static_cast<uint64_t>(st.st_dev);
  state.inode = static_cast<uint64_t>(st.st_ino);
  return state;
}

int64_t BirthTimeOf(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  struct statx stx;
  if (host.empty() || statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &stx) != 0 ||
      (stx.stx_mask & STATX_BTIME) == 0) {
    return 0;
  }
  return static_cast<int64_t>(stx.stx_btime.tv_sec) * kNanosPerSecond +
         static_cast<int64_t>(stx.stx_btime.tv_nsec);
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
  if (host.empty()) host = ".";
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosStatusFromErrno(errno);
  int rc = kDosOk;
  if (::fsync(fd) != 0) {
    const int error = errno;
    struct stat st;
    const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!(directory && error == EINVAL)) rc = DosStatusFromErrno(error);
  }
  ::close(fd);
  return rc;
}

namespace {

void ListInto(const std::string& host_dir, const std::string& relative,
              std::vector<TreeEntry>& out) {
  DIR* dir = opendir((host_dir + relative).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    const std::string path = relative + name;
    if (lstat((host_dir + path).c_str(), &st) != 0) continue;
    TreeEntry entry{path, S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_dev),
                    static_cast<uint64_t>(st.st_ino)};
    out.push_back(entry);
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
    const mode_t wanted = S_ISDIR(st.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR;
    if ((st.st_mode & wanted) != wanted) ::chmod((host_dir + name).c_str(), st.st_mode | wanted);
    if (S_ISDIR(st.st_mode)) subdirs.push_back(host_dir + name + "/");
  }
  closedir(dir);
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

int RemoveTreeEntry(std::string_view dos_dir, const TreeEntry& entry) {
  const std::string host = HostDirectory(dos_dir) + entry.path;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT ? kDosOk : DosStatusFromErrno(errno);
  if (static_cast<uint64_t>(st.st_dev) != entry.device ||
      static_cast<uint64_t>(st.st_ino) != entry.inode || S_ISDIR(st.st_mode) != entry.directory) {
    return kDosOk;
  }
  const int rc = entry.directory ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
  if (rc == 0) return kDosOk;
  // A directory that still holds something not listed stays.
  return entry.directory && (errno == ENOTEMPTY || errno == EEXIST) ? kDosOk
                                                                    : DosStatusFromErrno(errno);
}

}  // namespace brax
