// The "DOS memory" the program's large buffers come from, with an optional ceiling so that the
// paths taken when memory runs out can be exercised ($BRAXMOOR_MEMORY, bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace brax {

class MemoryPool;

// One block from the pool; gives its bytes back when destroyed.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  void Release();

 private:
  friend class MemoryPool;
  MemoryBlock(MemoryPool* pool, size_t size);

  MemoryPool* pool_ = nullptr;
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

class MemoryPool {
 public:
  // No ceiling when `ceiling` is empty.
  explicit MemoryPool(std::optional<uint64_t> ceiling = std::nullopt) : ceiling_(ceiling) {}
  // Reads the ceiling from $BRAXMOOR_MEMORY.
  static std::optional<uint64_t> CeilingFromEnvironment();

  // A zero-filled block, or an empty one when the ceiling refuses it.
  MemoryBlock Allocate(size_t size);
  uint64_t in_use() const { return in_use_; }

 private:
  friend class MemoryBlock;
  std::optional<uint64_t> ceiling_;
  uint64_t in_use_ = 0;
};

}  // namespace brax
