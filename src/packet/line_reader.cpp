#include "packet/line_reader.h"

#include <algorithm>
#include <cstring>

namespace brax {

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr char kEndOfFile = 0x1A;

}  // namespace

void LineReader::Start(DosFile& file) {
  file_ = &file;
  state_ = -1;
}

void LineReader::Stop() {
  std::vector<uint8_t>().swap(chunk_);
  std::string().swap(carry_);
  carry_pending_ = false;
  read_needed_ = false;
  cr_known_ = false;
  scan_ = 0;
  state_ = kStopped;
  file_ = nullptr;
}

bool LineReader::ReadChunk() {
  read_needed_ = false;
  cr_known_ = false;
  scan_ = 0;
  uint32_t size = kChunkSize;
  if (static_cast<int64_t>(size) > remaining_) {
    size = static_cast<uint32_t>(std::max<int64_t>(remaining_, 0));
    last_chunk_ = true;
  }
  chunk_.resize(size);
  uint32_t done = 0;
  if (file_->Read(chunk_.data(), size, &done) != kDosOk) return false;
  if (done < size) {
    // The file shrank under us: what came is all there is.
    chunk_.resize(done);
    last_chunk_ = true;
    remaining_ = 0;
    return true;
  }
  int64_t after = remaining_ - size;
  if (size > 0 && after >= 1) {
    // Keep a CR LF pair together across the chunk's end.
    int64_t chunk_end = file_->Position();
    uint8_t extra[2] = {0, 0};
    uint32_t got = 0;
    if (chunk_.back() == kCr) {
      if (file_->Read(extra, 1, &got) == kDosOk && got == 1 && extra[0] == kLf) {
        chunk_.push_back(kLf);
      } else if (got > 0) {
        file_->Seek(chunk_end);
      }
    } else if (after >= 2) {
      if (file_->Read(extra, 2, &got) == kDosOk && got == 2 && extra[0] == kCr) {
        // The CR joins the chunk with the LF after it; a second CR stays in the file, as it
        // may begin a CR LF pair of its own.
        chunk_.push_back(kCr);
        if (extra[1] == kLf) {
          chunk_.push_back(kLf);
        } else {
          file_->Seek(chunk_end + 1);
        }
      } else if (got > 0) {
        file_->Seek(chunk_end);
      }
    }
  }
  remaining_ -= static_cast<int64_t>(chunk_.size());
  return true;
}

std::string LineReader::TakeLine() {
  std::string line;
  if (file_ == nullptr || !file_->is_open() || state_ == kStopped) {
    Stop();
    return line;
  }
  if (state_ < 0) {
    state_ = 0;
    int64_t position = file_->Position();
    int64_t length = file_->Length();
    remaining_ = position >= 0 && length > position ? length - position : 0;
    chunk_.clear();
    chunk_.reserve(kChunkSize + 2);
    carry_.clear();
    last_chunk_ = false;
    carry_pending_ = false;
    read_needed_ = true;
  }
  while (true) {
    line_end_length_ = 2;
    if (read_needed_ && !ReadChunk()) {
      state_ = kStopped;
      line_end_length_ = 0;
      return line;
    }
    const size_t size = chunk_.size();
    const uint8_t* data = chunk_.data();
    if (!cr_known_ || next_cr_ < scan_) {
      const void* cr = scan_ < size ? std::memchr(data + scan_, kCr, size - scan_) : nullptr;
      next_cr_ = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - data) : size;
      cr_known_ = true;
    }
    size_t end = next_cr_;
    if (end < size) {
      line_end_length_ = end + 1 < size && data[end + 1] == kLf ? 2 : 1;
    } else {
      const void* lf = scan_ < size ? std::memchr(data + scan_, kLf, size - scan_) : nullptr;
      if (lf) {
        end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - data);
        line_end_length_ = 1;
      }
    }
    if (end < size) {
      if (carry_pending_) {
        line.swap(carry_);
        carry_.clear();
        carry_pending_ = false;
      }
      line.append(reinterpret_cast<const char*>(data) + scan_, end - scan_);
      scan_ = end + static_cast<size_t>(line_end_length_);
      if (scan_ >= size && !last_chunk_) read_needed_ = true;
      return line;
    }

    // No line end in the rest of the chunk.
    const char* rest = reinterpret_cast<const char*>(data) + scan_;
    const size_t rest_length = size - std::min(scan_, size);
    if (last_chunk_) {
      // The last piece: the carry in front, end-of-file characters at its end removed.
      line_end_length_ = 0;
      if (carry_pending_) line.swap(carry_);
      line.append(rest, rest_length);
      size_t keep = line.find_last_not_of(kEndOfFile);
      line.resize(keep == std::string::npos ? 0 : keep + 1);
      carry_pending_ = false;
      Stop();
      return line;
    }
    // The line goes on in the next chunk; a line longer than a chunk keeps growing its carry.
    if (carry_pending_) {
      carry_.append(rest, rest_length);
    } else {
      carry_.assign(rest, rest_length);
      carry_pending_ = true;
    }
    read_needed_ = true;
  }
}

}  // namespace brax
