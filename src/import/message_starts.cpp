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
  return true;
}

int64_t MessageStarts::NextAfter(int64_t block, int64_t limit) const {
  const int64_t last = std::min<int64_t>(limit, static_cast<int64_t>(bits_.size()) * 64);
  for (int64_t at = block + 1; at < last;) {
    const uint64_t bits = bits_[static_cast<size_t>(at / 64)] >> (at % 64);
    if (bits != 0) {
      const int64_t next = at + std::countr_zero(bits);
      return next < last ? next : -1;
    }
    at = (at / 64 + 1) * 64;
  }
  return -1;
}

int64_t MessageStarts::BytesPastNextStart(int64_t offset, int64_t length) const {
  const int64_t end = offset + length;
  const int64_t next = NextAfter(offset / kBlockSize, (end + kBlockSize - 1) / kBlockSize);
  return next < 0 ? 0 : end - next * kBlockSize;
}

int64_t RepeatedMessageBytes(const std::string& work_dir) {
  const int64_t length = FileSizeOf(work_dir + "MESSAGES.DAT");
  MessageStarts starts;
  std::vector<int64_t> repeated;  // a block for each record after the first that names it
  std::vector<uint8_t> records(1000 * kIndexRecordSize);
  for (const DirEntry& entry : FindFiles(work_dir + "*.NDX", kAttrAnyFile)) {
    if (ConferenceOfIndexName(entry.name.substr(0, entry.name.find('.'))) < 0) continue;
    DosFile index;
    if (index.Open(work_dir + entry.name, FileAccess::kRead) != kDosOk) continue;
    uint32_t got = 0;
    while (index.Read(records.data(), static_cast<uint32_t>(records.size()), &got) == kDosOk &&
           got >= kIndexRecordSize) {
      for (uint32_t at = 0; at + kIndexRecordSize <= got; at += kIndexRecordSize) {
        const int64_t block = MbfToLong(records.data() + at);
        if (block < 2 || (block - 1) * kBlockSize + kBlockSize > length) continue;
        if (!starts.Mark(block - 1)) repeated.push_back(block - 1);
      }
    }
  }
  // Each message named again counts up to the next start, or to the end of the file.
  std::sort(repeated.begin(), repeated.end());
  const int64_t end_block = (length + kBlockSize - 1) / kBlockSize;
  int64_t bytes = 0, share = 0;
  for (size_t i = 0; i < repeated.size(); ++i) {
    if (i == 0 || repeated[i] != repeated[i - 1]) {
      const int64_t next = starts.NextAfter(repeated[i], end_block);
      share = ((next < 0 ? end_block : next) - repeated[i]) * kBlockSize + 2 * kIndexRecordSize;
    }
    bytes += share;
  }
  return bytes;
}

}  // namespace brax
