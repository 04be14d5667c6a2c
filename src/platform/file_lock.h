// An advisory lock held on a directory, so two runs on the same files take turns.
#pragma once

#include <functional>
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
  // `before_waiting` is called once, at once, when another holder makes it wait.
  int Take(std::string_view dos_dir, const std::function<void()>& before_waiting = nullptr);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace brax
