/*
 * Keeps one bit per block in a growing vector of 64-bit words to record where messages start.
 * Freeze builds a table that gives the first start from each word on, so NextAfter answers in
 * constant time. Any new Mark drops that table, and NextAfter then scans word by word.
 * RepeatedMessageBytes walks the index files twice through ForEachIndexedBlock: first it marks the
 * starts and counts the repeats, then it sums each record's span and subtracts what the file holds
 * once.
 */
#include "import/message_starts.h"

#include <algorithm>
#include <bit>

#include "import/import.h"
#include "packet/qwk.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

bool MessageStarts::Mark(int64_t block) {
  if (block < 0 || block >= kBlocks) return false;
  const auto word = static_cast<size_t>(block / 64);
  if (word >= bits_.size()) bits_.resize(word + 1, 0);
  const uint64_t bit = uint64_t{1} << (block % 64);
  if ((bits_[word] & bit) != 0) return false;
  bits_[word] |= bit;
  // A new mark would make a frozen table wrong, so the table is dropped and NextAfter goes back to
  // scanning.
  first_from_.clear();
  return true;
}

void MessageStarts::Freeze() {
  first_from_.assign(bits_.size() + 1, -1);
  // Walks from the last word down. With bits_ = {0, 0x4}, first_from_ becomes {66, 66, -1}, and
  // the extra last entry stays -1 for "none".
  for (size_t w = bits_.size(); w-- > 0;) {
    first_from_[w] = bits_[w] != 0 ? static_cast<int64_t>(w * 64) + std::countr_zero(bits_[w])
                                   : first_from_[w + 1];
  }
}

int64_t MessageStarts::NextAfter(int64_t block, int64_t limit) const {
  if (!first_from_.empty()) {
    const int64_t from = std::max<int64_t>(block + 1, 0);
    const auto word = static_cast<size_t>(from / 64);
    if (word >= bits_.size()) return -1;
    const uint64_t rest = bits_[word] >> (from % 64);
    // The bits below `from` are shifted out of its own word; if nothing is left there, the frozen
    // table answers for the words that follow.
    const int64_t next = rest != 0 ? from + std::countr_zero(rest) : first_from_[word + 1];
    return next >= 0 && next < limit ? next : -1;
  }
  const int64_t last = std::min<int64_t>(limit, static_cast<int64_t>(bits_.size()) * 64);
  for (int64_t at = block + 1; at < last;) {
    const uint64_t bits = bits_[static_cast<size_t>(at / 64)] >> (at % 64);
    if (bits != 0) {
      const int64_t next = at + std::countr_zero(bits);
      return next < last ? next : -1;
    }
    // Skips to the start of the next word, so an empty word costs one step.
    at = (at / 64 + 1) * 64;
  }
  return -1;
}

int64_t MessageStarts::BytesPastNextStart(int64_t offset, int64_t length) const {
  const int64_t end = offset + length;
  // The limit rounds the message's end up to a whole block. A message at block 0 that is 3.5
  // blocks long, with the next start at block 2, yields its last 1.5 blocks.
  const int64_t next = NextAfter(offset / kBlockSize, (end + kBlockSize - 1) / kBlockSize);
  return next < 0 ? 0 : end - next * kBlockSize;
}

void ForEachIndexedBlock(const std::string& work_dir, int64_t length,
                         const std::function<void(int64_t)>& take) {
  std::vector<uint8_t> records(1000 * kIndexRecordSize);
  for (const DirEntry& entry : FindFiles(work_dir + "*.NDX", kAttrAnyFile)) {
    // Only index files whose name, up to the dot, maps to a conference are read.
    if (ConferenceOfIndexName(entry.name.substr(0, entry.name.find('.'))) < 0) continue;
    DosFile index;
    if (index.Open(work_dir + entry.name, FileAccess::kRead) != kDosOk) continue;
    uint32_t got = 0;
    while (index.Read(records.data(), static_cast<uint32_t>(records.size()), &got) == kDosOk &&
           got >= kIndexRecordSize) {
      for (uint32_t at = 0; at + kIndexRecordSize <= got; at += kIndexRecordSize) {
        // Block numbers in the index count from 1 and block 1 is the producer block. A record is
        // kept only if it names block 2 or later and that whole block lies inside the file.
        const int64_t block = MbfToLong(records.data() + at);
        if (block >= 2 && (block - 1) * kBlockSize + kBlockSize <= length) take(block - 1);
      }
    }
  }
}

int64_t RepeatedMessageBytes(const std::string& work_dir) {
  const int64_t length = FileSizeOf(work_dir + "MESSAGES.DAT");
  // The index files are read once; a second time only when a record names a message again.
  MessageStarts starts;
  int64_t distinct = 0, repeats = 0, first = -1;
  ForEachIndexedBlock(work_dir, length, [&](int64_t block) {
    if (!starts.Mark(block)) {
      ++repeats;
      return;
    }
    ++distinct;
    first = first < 0 ? block : std::min(first, block);
  });
  // With no repeats the second pass is skipped.
  if (repeats == 0) return 0;
  // Each record counts up to the next start, or to the end of the file, with its base and
  // personal index records; the first record of each message is the message file's own share.
  starts.Freeze();
  const int64_t end_block = (length + kBlockSize - 1) / kBlockSize;
  constexpr int64_t kRecordBytes = 2 * kIndexRecordSize;
  int64_t bytes = 0;
  ForEachIndexedBlock(work_dir, length, [&](int64_t block) {
    const int64_t next = starts.NextAfter(block, end_block);
    bytes += ((next < 0 ? end_block : next) - block) * kBlockSize + kRecordBytes;
  });
  // Example: two records name block 3, one names block 5, and the file ends at block 8. The sum is
  // 7 blocks plus 3 record pairs; subtracting 5 blocks and 2 pairs leaves the 2 blocks and 1 pair
  // of the second copy.
  return bytes - ((end_block - first) * kBlockSize + distinct * kRecordBytes);
}

}  // namespace brax
