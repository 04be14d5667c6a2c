// Archives written byte by byte for the built-in unpacker's tests: stored ZIP members with any
// name, mode and claimed size, and the LHA and ARC formats no packaged tool here writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brax::test {

struct ArchiveMember {
  std::string name;
  std::string data;
  uint32_t unix_mode = 0100644;  // ZIP only: a link is 0120777, a character device 0020644
  int64_t claimed_size = -1;     // ZIP only: the size the headers give, when not the data's
  uint16_t zip_method = 0;       // ZIP only: the method the headers give; the data stays stored
  uint16_t dos_date = 0x5981;    // 2024-12-01
  uint16_t dos_time = 0x6000;    // 12:00:00
};

// A ZIP archive of stored members (local headers, central directory, end record).
std::string StoredZip(const std::vector<ArchiveMember>& members);
// An LHA archive of level-0 "-lh0-" (stored) members.
std::string StoredLha(const std::vector<ArchiveMember>& members);
// The same with another `method` in the headers; the data stays stored. For a reader's answer
// to a method it does not know.
std::string LhaWithMethod(const std::vector<ArchiveMember>& members, const std::string& method);
// An ARC archive of stored (method 2) members.
std::string StoredArc(const std::vector<ArchiveMember>& members);

// The seconds since 1970 of a DOS date and time in local time.
int64_t LocalSecondsOf(uint16_t dos_date, uint16_t dos_time);

}  // namespace brax::test
