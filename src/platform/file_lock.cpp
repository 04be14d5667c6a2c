/*
 * Holds an exclusive flock through a descriptor opened on the directory itself, kept in fd_ until
 * Release, the destructor or a move-assignment closes it; a move leaves the source at -1, so only
 * one object closes it.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int DirectoryLock::Take(std::string_view dos_dir, const std::function<void()>& before_waiting) {
  // Dropped first: the lock belongs to the open descriptor, so an old one kept here would make
  // Take on the same directory wait on itself.
  Release();
  std::string host = HostPath(dos_dir);
  if (host.empty()) return kDosPathNotFound;
  // The directory itself carries the lock: no lock file is ever left among the reader's files.
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosStatusFromErrno(errno);
  int how = LOCK_EX | LOCK_NB;
  // A first non-blocking try lets before_waiting run once before blocking; EINTR retries, and any
  // other error closes the descriptor and returns its status.
  while (::flock(fd, how) != 0) {
    if (errno == EWOULDBLOCK && how != LOCK_EX) {
      if (before_waiting) before_waiting();
      how = LOCK_EX;
      continue;
    }
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return DosStatusFromErrno(err);
  }
  fd_ = fd;
  return kDosOk;
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
}

}  // namespace brax
