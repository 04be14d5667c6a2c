/*
 * Encodes journal record fields byte by byte: integers least significant byte first, text with a
 * four-byte length before it, file identities and tree listings; Frame puts length and CRC before
 * a payload, and Reader in the header reads fields back in this order.
 */
#include "import/import_journal_records.h"

#include "packet/file_helpers.h"

namespace brax::journal {

void PutU32(std::string& out, uint32_t v) {
  // Low byte first, so 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutI64(std::string& out, int64_t v) {
  // The cast keeps a negative value's bit pattern; Reader::I64 casts it back.
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutBytes(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}
void PutIdentity(std::string& out, const FileState& state) {
  out.push_back(state.exists ? 1 : 0);
  PutI64(out, static_cast<int64_t>(state.device));
  PutI64(out, static_cast<int64_t>(state.inode));
  PutI64(out, state.length);
  PutI64(out, state.modified_ns);
}

void PutTreeEntries(std::string& out, const std::vector<TreeEntry>& entries) {
  PutU32(out, static_cast<uint32_t>(entries.size()));
  for (const TreeEntry& entry : entries) {
    PutBytes(out, entry.path);
    out.push_back(entry.directory ? 1 : 0);
    PutI64(out, static_cast<int64_t>(entry.device));
    PutI64(out, static_cast<int64_t>(entry.inode));
  }
  // Birth times follow all identities, so Reader can tell a listing without them by its end.
  for (const TreeEntry& entry : entries) PutI64(out, entry.born_ns);
}

std::string Frame(const std::string& payload) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(payload.size()));
  // The CRC covers the payload only, not the length before it.
  PutU32(out, Crc32(payload.data(), payload.size(), 0));
  return out + payload;
}

bool SameFile(const FileState& a, const FileState& b) {
  // Both must exist: two missing files never match.
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool SamePacket(const FileState& now, const FileState& noted) {
  return SameFile(now, noted) && now.length == noted.length &&
         now.modified_ns == noted.modified_ns;
}

}  // namespace brax::journal
