// The import journal's record format: each record is its length, its CRC-32 and its payload, so
// a stop can tear only the last one, and a reader can tell a torn record from a damaged one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_state.h"

namespace brax::journal {

inline constexpr char kMagic[] = "BRAXIMPJ";
inline constexpr uint32_t kVersion = 2;
inline constexpr uint32_t kMaxRecord = 1u << 30;

enum RecordType : uint8_t {
  kHeader = 'H',    // magic, version, packet path and identity, work directory
  kUnpack = 'U',    // the unpack begins in the empty work directory
  kUnpacked = 'W',  // what the unpack made in the work directory
  kFile = 'F',      // a file appended to: name, existed, identity, length, the torn tail, birth
  kCreated = 'N',   // a file the packet made, before its first byte: name, identity, birth time
  kNewFiles = 'G',  // directory, pattern, the names there before the packet
  kStaged = 'S',    // a staged file and the file it replaces in the commit
  kComplete = 'C',  // the packet is complete and flushed; its fate
  kFolder = 'D',    // the unpack's own folder: its path, identity and what it holds
};

void PutU32(std::string& out, uint32_t v);
void PutI64(std::string& out, int64_t v);
void PutBytes(std::string& out, std::string_view text);
void PutIdentity(std::string& out, const FileState& state);
// Entries of a tree listing: paths and identities, then their birth times (a list written
// before birth times were kept ends after the identities).
void PutTreeEntries(std::string& out, const std::vector<TreeEntry>& entries);
// One record: its length, its CRC-32 and the payload.
std::string Frame(const std::string& payload);

// Reads back what the Put operations wrote; ok() turns false at the first field that runs past
// the end, and stays false.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ >= bytes_.size(); }
  size_t at() const { return at_; }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at_++])) << (8 * i);
    return v;
  }
  int64_t I64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_++])) << (8 * i);
    return static_cast<int64_t>(v);
  }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  std::string_view Bytes(uint32_t n) {
    if (!Need(n)) return {};
    std::string_view v = bytes_.substr(at_, n);
    at_ += n;
    return v;
  }
  std::string Text() { return std::string(Bytes(U32())); }
  // A tree listing; its birth times are read when `births_follow`, or when anything follows the
  // identities (a listing written before birth times were kept has none).
  std::vector<TreeEntry> TreeEntries(bool births_follow) {
    std::vector<TreeEntry> entries;
    const uint32_t count = U32();
    for (uint32_t i = 0; i < count && ok(); ++i) {
      TreeEntry entry;
      entry.path = Text();
      entry.directory = U8() != 0;
      entry.device = static_cast<uint64_t>(I64());
      entry.inode = static_cast<uint64_t>(I64());
      entries.push_back(std::move(entry));
    }
    if (births_follow || !at_end()) {
      for (TreeEntry& entry : entries) entry.born_ns = I64();
    }
    return entries;
  }
  FileState Identity() {
    FileState state;
    state.exists = U8() != 0;
    state.device = static_cast<uint64_t>(I64());
    state.inode = static_cast<uint64_t>(I64());
    state.length = I64();
    state.modified_ns = I64();
    return state;
  }

 private:
  bool Need(uint64_t n) {
    if (!ok_ || bytes_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool SameFile(const FileState& a, const FileState& b);
// The packet as noted: the same file, neither grown nor touched since.
bool SamePacket(const FileState& now, const FileState& noted);

}  // namespace brax::journal
