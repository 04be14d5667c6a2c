// An advisory lock held on a directory, so two runs on the same files take turns.
#pragma once

#include <string_view>

namespace brax {

// Holds an exclusive lock on a directory until destroyed. Movable, not copyable.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Waits until the lock on the directory is ours (kDosOk); a status when it cannot be taken.
  int Take(std::string_view dos_dir);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace brax
