// Where the messages of a packet's message file start, as its index records name them, and the
// space storing them takes: a message named by several records is stored once for each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brax {

// One bit a block: a message starts there.
class MessageStarts {
 public:
  // Index records address no block past this.
  static constexpr int64_t kBlocks = int64_t{1} << 24;

  // Marks `block`; false when it was marked already (or lies outside).
  bool Mark(int64_t block);
  // The first marked block after `block` and before `limit`; -1 when none is.
  int64_t NextAfter(int64_t block, int64_t limit) const;
  // Makes NextAfter take the same short time wherever the next start lies, until the next Mark.
  void Freeze();
  // Bytes of the message at `offset`, `length` bytes long, that lie from the next marked start
  // on: what storing it takes beyond its share of the file.
  int64_t BytesPastNextStart(int64_t offset, int64_t length) const;
  void Clear() {
    bits_.clear();
    first_from_.clear();
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<int64_t> first_from_;  // after Freeze: the first marked block from each word on
};

// Calls `take` with the 0-based block of each record of the packet's conference index files in
// `work_dir` that names a block inside its message file of `length` bytes, past the producer
// block.
void ForEachIndexedBlock(const std::string& work_dir, int64_t length,
                         const std::function<void(int64_t)>& take);

// The bytes a packet's conference index files name beyond the size of its message file: each
// record after the first that names the same message counts that message again, up to the next
// message start that any record names (its own block count is checked as it is stored). 0 for
// a packet whose records each name a message of their own.
int64_t RepeatedMessageBytes(const std::string& work_dir);

}  // namespace brax
