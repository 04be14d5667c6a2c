/*
 * Builds ZIP, LHA and ARC archives in memory from member descriptions. Every header field is
 * written as little-endian bytes, so tests control names, modes, sizes, methods and times exactly.
 * Member data is always stored uncompressed, with each format's checksum computed here: CRC-32 for
 * ZIP and a 16-bit CRC for LHA and ARC. LocalSecondsOf turns a DOS date and time into seconds
 * since 1970 in local time, for comparison with the times of unpacked files.
 */
#include "support/archive_fixture.h"

#include <ctime>

namespace brax::test {

namespace {

// Writes the low byte first; bits above 16 are dropped.
std::string Le16(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// Writes the low 16 bits first, then the next 16; bits above 32 are dropped.
std::string Le32(uint64_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16 & 0xFFFF); }

// Reflected CRC-32 with polynomial 0xEDB88320, started at all ones and inverted at the end, as ZIP
// headers carry it.
uint32_t ZipCrc(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// CRC-16 of LHA and ARC (polynomial 0xA001, reflected, starting at 0).
uint16_t ArcCrc(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

}  // namespace

std::string StoredZip(const std::vector<ArchiveMember>& members) {
  std::string local, central;
  for (const ArchiveMember& m : members) {
    // A claimed size below 0 means the real data size. Any other value goes into both size fields,
    // while the real data is still appended, so the headers can disagree with the bytes.
    const uint64_t size =
        m.claimed_size >= 0 ? static_cast<uint64_t>(m.claimed_size) : m.data.size();
    // Fields shared by the local header and the central entry: flags 0, method, time, date, CRC,
    // compressed and uncompressed size, name length and an extra-field length of 0.
    const std::string common = Le16(0) + Le16(m.zip_method) + Le16(m.dos_time) + Le16(m.dos_date) +
                               Le32(ZipCrc(m.data)) + Le32(size) + Le32(size) +
                               Le16(static_cast<uint32_t>(m.name.size())) + Le16(0);
    // Offset of this member's local header, which its central entry records.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    local += "PK\x03\x04" + Le16(10) + common + m.name + m.data;
    // Made by Unix (3), so the external attributes carry the mode.
    central += "PK\x01\x02" + Le16(0x031E) + Le16(10) + common + Le16(0) + Le16(0) + Le16(0) +
               Le32(static_cast<uint64_t>(m.unix_mode) << 16) + Le32(offset) + m.name;
  }
  const uint32_t count = static_cast<uint32_t>(members.size());
  // The end record has disk numbers 0, the member count twice, the central directory's size, its
  // offset (equal to the length of all local data) and a comment length of 0.
  return local + central + "PK\x05\x06" + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
         Le32(central.size()) + Le32(local.size()) + Le16(0);
}

std::string LhaWithMethod(const std::vector<ArchiveMember>& members, const std::string& method) {
  std::string out;
  for (const ArchiveMember& m : members) {
    // A level-0 header holds the method, both sizes, time, date, attribute 0x20, level 0, the name
    // length and name, then the CRC. It is preceded by its own length and an 8-bit sum of its
    // bytes.
    std::string header = method + Le32(m.data.size()) + Le32(m.data.size()) + Le16(m.dos_time) +
                         Le16(m.dos_date) + '\x20' + '\x00' + static_cast<char>(m.name.size()) +
                         m.name + Le16(ArcCrc(m.data));
    uint8_t sum = 0;
    for (unsigned char c : header) sum = static_cast<uint8_t>(sum + c);
    out += static_cast<char>(header.size());
    out += static_cast<char>(sum);
    out += header + m.data;
  }
  // A zero byte where the next header length would be ends the archive.
  return out + '\0';
}

std::string StoredLha(const std::vector<ArchiveMember>& members) {
  return LhaWithMethod(members, "-lh0-");
}

std::string StoredArc(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    // The name is cut to 12 bytes and zero-padded to 13. Each member is marker 0x1A, method 2, the
    // name, the compressed size, date, time, CRC and the original size.
    std::string name = m.name.substr(0, 12);
    name.resize(13, '\0');
    out += "\x1A\x02" + name + Le32(m.data.size()) + Le16(m.dos_date) + Le16(m.dos_time) +
           Le16(ArcCrc(m.data)) + Le32(m.data.size()) + m.data;
  }
  // A marker followed by a zero method byte ends the archive.
  return out + std::string("\x1A") + '\0';
}

// DOS dates hold years since 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0
// to 4. The default 0x5981 gives 44 + 1980 = 2024, month 12, day 1. Times hold hours, minutes and
// halved seconds. tm_isdst of -1 lets mktime decide daylight saving.
int64_t LocalSecondsOf(uint16_t dos_date, uint16_t dos_time) {
  std::tm t{};
  t.tm_year = (dos_date >> 9) + 80;
  t.tm_mon = (dos_date >> 5 & 0x0F) - 1;
  t.tm_mday = dos_date & 0x1F;
  t.tm_hour = dos_time >> 11;
  t.tm_min = dos_time >> 5 & 0x3F;
  t.tm_sec = (dos_time & 0x1F) * 2;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace brax::test
