// The pack's conference index files: records collected in batches and written at the file's end,
// with the files of the conferences met most recently kept open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

// One index file being written, with its records waiting for the next batch write.
struct IndexWriter {
  DosFile file;
  MemoryBlock buffer;
  int waiting = 0;
  bool failed = false;

  void Add(int32_t block_number);
  void Write();
  // Starts the file on its way to the disk as it is closed, so that its flush before the
  // journal mostly finds the work done.
  void Close();
};

// The index files of the conferences met most recently stay open with their waiting records: in
// a base whose conferences alternate message by message, closing the file at every change of
// conference would reopen one file per message. Each file still gets its records in file order.
class IndexFiles {
 public:
  static constexpr size_t kMaxOpen = 64;

  // The first record buffer; false when the memory is refused.
  bool Obtain(MemoryPool& memory);
  // The open writer of the conference's file, or nullptr when it is not open.
  IndexWriter* Find(int16_t conference);
  // Opens the conference's file at its end (creating it), closing the least recently used one
  // when too many are open or no buffer can be had.
  IndexWriter& Open(int16_t conference, const std::string& path, bool* failed);
  void CloseAll(bool* failed);
  void Release();

 private:
  struct Slot {
    int16_t conference;
    uint64_t last_use;
    IndexWriter writer;
  };

  MemoryBlock CloseLeastRecent(bool* failed);

  MemoryPool* memory_ = nullptr;
  MemoryBlock spare_;
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
};

}  // namespace brax
