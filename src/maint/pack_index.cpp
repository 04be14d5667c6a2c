/*
 * Builds the conference index files while a pack writes its new message file. Each IndexWriter
 * gathers one file's records in a pool buffer and writes them in batches. IndexFiles keeps the
 * open writers, each stamped by a use counter. Obtain must run first: it records the pool and
 * reserves one buffer for the first file. A file opened again after being closed is appended to.
 */
#include "maint/pack_index.h"

#include <algorithm>

#include "packet/qwk.h"

namespace brax {

namespace {

constexpr int kIndexBatch = 1000;

}  // namespace

void IndexWriter::Add(int32_t block_number) {
  auto record = MakeIndexRecord(block_number);
  std::copy(record.begin(), record.end(), buffer.data() + waiting * kIndexRecordSize);
  // A full batch is written at once, so the buffer never holds more than kIndexBatch records.
  if (++waiting == kIndexBatch) Write();
}

void IndexWriter::Write() {
  if (waiting == 0) return;
  uint32_t bytes = static_cast<uint32_t>(waiting) * kIndexRecordSize, done = 0;
  if (file.Write(buffer.data(), bytes, &done) != kDosOk || done != bytes) failed = true;
  waiting = 0;
}

void IndexWriter::Close() {
  if (!file.is_open()) return;
  Write();
  file.StartWriteback(0, file.Position());
  if (file.Close() != kDosOk) failed = true;
}

bool IndexFiles::Obtain(MemoryPool& memory) {
  memory_ = &memory;
  MemoryBlock buffer = memory.Allocate(kIndexBatch * kIndexRecordSize);
  if (!buffer) return false;
  spare_ = std::move(buffer);
  return true;
}

IndexWriter* IndexFiles::Find(int16_t conference) {
  for (Slot& slot : slots_) {
    if (slot.conference == conference) {
      slot.last_use = ++clock_;
      return &slot.writer;
    }
  }
  return nullptr;
}

IndexWriter& IndexFiles::Open(int16_t conference, const std::string& path, bool* failed) {
  MemoryBlock buffer = std::move(spare_);
  // Without the spare, a new buffer is asked for only while fewer than kMaxOpen files are open. At
  // that limit, or when the pool has none, the least recently used file is flushed and closed, and
  // its buffer is reused.
  if (!buffer && slots_.size() < kMaxOpen) {
    buffer = memory_->Allocate(kIndexBatch * kIndexRecordSize);
  }
  if (!buffer) buffer = CloseLeastRecent(failed);
  slots_.push_back(Slot{conference, ++clock_, IndexWriter{}});
  IndexWriter& writer = slots_.back().writer;
  writer.buffer = std::move(buffer);
  *failed |= writer.file.OpenOrCreate(path) != kDosOk;
  writer.file.SeekToEnd();
  return writer;
}

void IndexFiles::CloseAll(bool* failed) {
  for (Slot& slot : slots_) {
    slot.writer.Close();
    *failed |= slot.writer.failed;
  }
  slots_.clear();
}

void IndexFiles::Release() {
  for (Slot& slot : slots_) slot.writer.file.Close();
  slots_.clear();
  spare_.Release();
}

MemoryBlock IndexFiles::CloseLeastRecent(bool* failed) {
  auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    return a.last_use < b.last_use;
  });
  oldest->writer.Close();
  *failed |= oldest->writer.failed;
  MemoryBlock buffer = std::move(oldest->writer.buffer);
  slots_.erase(oldest);
  return buffer;
}

}  // namespace brax
