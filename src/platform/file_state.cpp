#include "platform/file_state.h"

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
  return state;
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
    // Some file systems cannot flush a directory and say so with EINVAL: there is nothing to
    // wait for, so the flush counts as done.
    const int error = errno;
    struct stat st;
    const bool unsupported_on_directory =
        error == EINVAL && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!unsupported_on_directory) rc = DosStatusFromErrno(error);
  }
  ::close(fd);
  return rc;
}

}  // namespace brax
