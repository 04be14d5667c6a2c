/*
 * Hands out zero-filled blocks and counts their bytes in in_use_, so an optional ceiling can
 * refuse requests. Each block keeps its pool and takes its size back off on Release, destruction
 * or move-assignment, so the pool must outlive its blocks.
 */
#include "platform/memory_pool.h"

#include <cstdlib>
#include <new>

#include "platform/host.h"

namespace brax {

MemoryBlock::MemoryBlock(MemoryPool* pool, size_t size)
    : pool_(pool), data_(new (std::nothrow) uint8_t[size == 0 ? 1 : size]()), size_(size) {
  if (!data_) size_ = 0;
}

MemoryBlock::~MemoryBlock() { Release(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : pool_(other.pool_), data_(std::move(other.data_)), size_(other.size_) {
  // The moved-from block then gives nothing back.
  other.pool_ = nullptr;
  other.size_ = 0;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = other.pool_;
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.pool_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MemoryBlock::Release() {
  if (data_ && pool_ != nullptr) pool_->in_use_ -= size_;
  data_.reset();
  pool_ = nullptr;
  size_ = 0;
}

std::optional<uint64_t> MemoryPool::CeilingFromEnvironment() {
  auto text = GetEnvironment("BRAXMOOR_MEMORY");
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  // No leading digits means no ceiling. "64k" reads as 64.
  if (end == text->c_str()) return std::nullopt;
  return static_cast<uint64_t>(value);
}

MemoryBlock MemoryPool::Allocate(size_t size) {
  // Compared as what is left, so a huge request cannot wrap around past the ceiling.
  if (ceiling_ && (in_use_ > *ceiling_ || size > *ceiling_ - in_use_)) return MemoryBlock();
  MemoryBlock block(this, size);
  if (!block) return MemoryBlock();
  in_use_ += size;
  return block;
}

}  // namespace brax
