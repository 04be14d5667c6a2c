/*
 * Serves ReadAt from a 64 KiB window refilled at the read's position. How far ahead it reads grows
 * with the run of reads in file order and reaches at least the next marked message start. Attach
 * must come first: it clears the window, the run, the counters and the marks. Only the first
 * failing read status is kept.
 */
#include "import/packet_window.h"

#include <algorithm>
#include <cstring>

#include "packet/qwk.h"

namespace brax {

namespace {

// The read-ahead is this share of the bytes read in file order before it.
constexpr int64_t kAheadShare = 16;

}  // namespace

void PacketWindow::Attach(DosFile* file) {
  file_ = file;
  bytes_.resize(kSize);
  start_ = -1;
  size_ = 0;
  next_ = -1;
  run_ = 0;
  bytes_read_ = 0;
  status_ = kDosOk;
  starts_.Clear();
}

void PacketWindow::MarkMessageStart(int64_t offset) {
  if (offset >= 0) starts_.Mark(offset / kBlockSize);
}

uint32_t PacketWindow::ToNextStart(int64_t offset) const {
  const int64_t block = offset / kBlockSize;
  // The limit lies one window past the current block, so the distance fits in uint32_t.
  const int64_t next = starts_.NextAfter(block, block + 1 + kSize / kBlockSize);
  return next < 0 ? 0 : static_cast<uint32_t>(next * kBlockSize - offset);
}

uint32_t PacketWindow::ReadFile(int64_t offset, uint8_t* out, uint32_t count) {
  uint32_t got = 0;
  const int rc = file_->ReadAt(offset, out, count, &got);
  if (status_ == kDosOk) status_ = rc;
  bytes_read_ += got;
  return got;
}

uint32_t PacketWindow::ReadAt(int64_t offset, uint8_t* out, uint32_t count) {
  // A read that does not begin where the last one ended starts a new run.
  if (offset != next_) run_ = 0;
  uint32_t done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    const uint32_t want = count - done;
    if (start_ >= 0 && at >= start_ && at < start_ + size_) {
      const auto from = static_cast<uint32_t>(at - start_);
      const uint32_t n = std::min(want, size_ - from);
      std::memcpy(out + done, bytes_.data() + from, n);
      done += n;
      continue;
    }
    // After 320000 bytes in file order, the read-ahead is 20000 bytes; it never exceeds 65536
    // unless a marked start is farther than that.
    const auto ahead =
        std::max(static_cast<uint32_t>(std::min<int64_t>(kSize, (run_ + done) / kAheadShare)),
                 ToNextStart(at));
    if (ahead <= want) {
      // Nothing beyond the request is worth reading: straight into the caller's bytes.
      const uint32_t got = ReadFile(at, out + done, want);
      done += got;
      if (got < want) break;
      continue;
    }
    size_ = ReadFile(at, bytes_.data(), ahead);
    start_ = size_ > 0 ? at : -1;
    // An empty fill means the end of the file or a failed read, and the read returns short.
    if (size_ == 0) break;
  }
  run_ += done;
  next_ = offset + done;
  return done;
}

}  // namespace brax
