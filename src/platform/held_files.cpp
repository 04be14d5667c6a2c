#include "platform/held_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace brax {

namespace {

// In the child: closes every descriptor but those in `kept` (sorted), without allocating.
void CloseAllBut(const int* kept, size_t count) {
  unsigned int from = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned int fd = static_cast<unsigned int>(kept[i]);
    if (fd > from) ::close_range(from, fd - 1, 0);
    from = fd + 1;
  }
  ::close_range(from, ~0U, 0);
}

}  // namespace

void HeldFiles::Hold(std::string_view dos_name) {
  if (files_.size() >= kMaxHeld) return;
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) == kDosOk) Hold(std::move(file));
}

void HeldFiles::Hold(DosFile&& file) {
  if (files_.size() >= kMaxHeld || !file.is_open()) return;
  bytes_ += std::max<int64_t>(file.Length(), 0);
  files_.push_back(std::move(file));
}

void HeldFiles::CloseInBackground() {
  const bool worth_a_child = files_.size() >= kChildFiles || bytes_ >= kChildBytes;
  bytes_ = 0;
  if (!worth_a_child) {
    files_.clear();
    return;
  }
  // The child's handles keep the files until it reads the end of this pipe, which comes once
  // this process has closed its own: the child's closes are then the last ones.
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) {
    files_.clear();
    return;
  }
  std::vector<int> kept;
  kept.reserve(files_.size() + 1);
  for (const DosFile& file : files_) kept.push_back(file.host_handle());
  kept.push_back(go[0]);
  std::sort(kept.begin(), kept.end());
  // Two forks: the closing process belongs to no one here, so it never waits as a zombie in a
  // program that runs on.
  const pid_t first = ::fork();
  if (first == 0) {
    const pid_t second = ::fork();
    if (second == 0) {
      CloseAllBut(kept.data(), kept.size());
      ::prctl(PR_SET_NAME, "braxmoor-free");
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      for (int fd : kept) ::close(fd);
      ::_exit(0);
    }
    ::_exit(second > 0 ? 0 : 1);
  }
  ::close(go[0]);
  if (first > 0) {
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Closed here first: with the child holding the files these closes free nothing; without a
  // child they do the freeing themselves.
  files_.clear();
  ::close(go[1]);
}

}  // namespace brax
