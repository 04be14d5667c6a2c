/*
 * Reads and writes the fixed 10-byte conference records of the settings file: option bits in bytes
 * 0 and 1, a setting word at 2, keep days at 4 and a new-message count at 6, all little-endian.
 * Records are numbered from 1, and record 1 is the personal record. EnsureConferenceRecords writes
 * that record into an empty file and then appends fresh conference records, all in one write,
 * until the file is long enough for the highest conference. While a packet is imported,
 * DatabasePath points every access at the staged copy.
 */
#include "import/message_base.h"

#include <algorithm>
#include <vector>

#include "packet/conference_tables.h"
#include "packet/file_helpers.h"

namespace brax {

namespace {

constexpr int16_t kPersonalKeepDays = 9999;
constexpr int16_t kDefaultKeepDays = 7;
// Bits 0 to 15 fill bytes 0 and 1, highest bit first.
constexpr int kOptionBits = 16;

// Low byte first: the bytes 0x0F 0x27 give 9999. The cast to int16_t turns anything above 0x7FFF
// negative.
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void Put16(uint8_t* p, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool ConferenceRecord::OptionBit(int n) const {
  if (n < 0 || n >= kOptionBits) return false;
  // Bit 0 is 0x80 of byte 0 and bit 9 is 0x40 of byte 1. Out-of-range bits read as off, and
  // setting them does nothing.
  return (bytes[n / 8] & (0x80 >> (n % 8))) != 0;
}

void ConferenceRecord::SetOptionBit(int n, bool on) {
  if (n < 0 || n >= kOptionBits) return;
  auto mask = static_cast<uint8_t>(0x80 >> (n % 8));
  if (on) {
    bytes[n / 8] |= mask;
  } else {
    bytes[n / 8] &= static_cast<uint8_t>(~mask);
  }
}

int16_t ConferenceRecord::SettingWord() const { return Get16(&bytes[2]); }

int16_t ConferenceRecord::KeepDays() const { return Get16(&bytes[4]); }

void ConferenceRecord::SetKeepDays(int16_t days) { Put16(&bytes[4], days); }

int32_t ConferenceRecord::NewCount() const {
  // The same low-byte-first order over four bytes, read as unsigned and then cast, so the top bit
  // gives a negative count.
  uint32_t v = static_cast<uint32_t>(bytes[6]) | (static_cast<uint32_t>(bytes[7]) << 8) |
               (static_cast<uint32_t>(bytes[8]) << 16) | (static_cast<uint32_t>(bytes[9]) << 24);
  return static_cast<int32_t>(v);
}

void ConferenceRecord::SetNewCount(int32_t count) {
  auto v = static_cast<uint32_t>(count);
  for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<uint8_t>(v >> (8 * i));
}

ConferenceRecord NewPersonalRecord() {
  ConferenceRecord record;
  record.SetKeepDays(kPersonalKeepDays);
  return record;
}

ConferenceRecord NewConferenceRecord(int16_t max_days) {
  ConferenceRecord record;
  record.bytes[0] = 0xC0;  // import and purge-read options
  // A max_days of 0 or below falls back to 7 days.
  record.SetKeepDays(max_days < 1 ? kDefaultKeepDays : max_days);
  return record;
}

bool ReadConferenceRecord(DosFile& file, int32_t n, ConferenceRecord& record) {
  // Record n lies at byte (n - 1) * 10. `record` changes only when all 10 bytes arrive, so a short
  // or failed read leaves the caller's value as it was.
  if (n < 1 || SeekRecordLong(file, kConferenceRecordSize, n) != kDosOk) return false;
  ConferenceRecord read;
  uint32_t got = 0;
  if (file.Read(read.bytes.data(), kConferenceRecordSize, &got) != kDosOk ||
      got != kConferenceRecordSize) {
    return false;
  }
  record = read;
  return true;
}

int WriteConferenceRecord(DosFile& file, int32_t n, const ConferenceRecord& record) {
  if (n < 1) return kDosRefused;
  int status = SeekRecordLong(file, kConferenceRecordSize, n);
  if (status != kDosOk) return status;
  return file.Write(record.bytes.data(), kConferenceRecordSize);
}

void EnsureConferenceRecords(Context& ctx, int highest) {
  DosFile file;
  if (file.OpenOrCreate(DatabasePath(ctx)) != kDosOk) return;
  int64_t length = file.Length();
  // A partial record at the end is not counted: a length of 25 gives n = 2, and the new records
  // start at byte 20, over the 5 stray bytes.
  int64_t n = length > 0 ? length / kConferenceRecordSize : 0;
  if (n == 0) {
    // The personal record always comes first, so conference records begin at record 2.
    ctx.packet.Check(WriteConferenceRecord(file, kPersonalRecord, NewPersonalRecord()),
                     DatabasePath(ctx));
    n = 1;
  }
  // Conference numbers stop at the table's end, so the file never grows past it.
  int64_t wanted = static_cast<int64_t>(std::min(highest, kHighestConferenceIndex)) + 2;
  if (n >= wanted) return;
  // All new records in one write, starting over a partial record at the end.
  ConferenceRecord fresh = NewConferenceRecord(ctx.options.max_days);
  std::vector<uint8_t> records;
  records.reserve(static_cast<size_t>(wanted - n) * kConferenceRecordSize);
  for (int64_t r = n + 1; r <= wanted; ++r) {
    records.insert(records.end(), fresh.bytes.begin(), fresh.bytes.end());
  }
  // Byte n * 10 is just past the last whole record. If the seek fails, nothing is written and no
  // fault is recorded.
  if (file.Seek(n * kConferenceRecordSize) != kDosOk) return;
  // A failure only matters to an import, which then rolls its packet back.
  ctx.packet.Check(file.Write(records.data(), static_cast<uint32_t>(records.size())),
                   DatabasePath(ctx));
}

std::string DatabasePath(const Context& ctx) {
  if (!ctx.packet.database_path.empty()) return ctx.packet.database_path;
  return ctx.state.strings[kApiSettingsDir] + "DATABASE.DAT";
}

}  // namespace brax
