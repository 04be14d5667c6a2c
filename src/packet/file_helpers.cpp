#include "packet/file_helpers.h"

#include <array>
#include <vector>

#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr size_t kLargestCopyBuffer = 31744;
constexpr size_t kCopyBufferStep = 1024;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies the source over the target through a buffer of "DOS memory"; the source stays.
void CopyFile(MemoryPool& memory, std::string_view source, std::string_view target) {
  // Copying a file onto itself would empty it before it is read.
  if (IsSameFile(source, target)) return;
  MemoryBlock buffer;
  for (size_t size = kLargestCopyBuffer; size >= kCopyBufferStep && !buffer;
       size -= kCopyBufferStep) {
    buffer = memory.Allocate(size);
  }
  if (!buffer) return;
  DosFile in;
  if (in.Open(source, FileAccess::kRead) != kDosOk) return;
  DosFile out;
  if (out.Create(target) != kDosOk) return;
  const auto size = static_cast<uint32_t>(buffer.size());
  while (true) {
    uint32_t got = 0;
    in.Read(buffer.data(), size, &got);
    if (got == 0) break;
    // A failed write (disk full) ends the copy; the source is still there.
    if (out.Write(buffer.data(), got) != kDosOk) break;
  }
}

// The date's high and low byte, then the time's; empty when the file cannot be opened.
std::vector<uint8_t> StampBytes(std::string_view name) {
  DosFile file;
  if (file.Open(name, FileAccess::kRead) != kDosOk) return {};
  uint16_t date = 0, time = 0;
  if (file.Stamp(&date, &time) != kDosOk) return {};
  return {static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date & 0xFF),
          static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time & 0xFF)};
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

void MoveFile(MemoryPool& memory, std::string_view source, std::string_view target) {
  if (target.empty() || source.empty() || !FileExists(source)) return;
  if (UpperAscii(source[0]) == UpperAscii(target[0])) {
    // The target is deleted first, and a read-only file cannot be deleted, so the rename that
    // would follow fails as well: a read-only target stays.
    if (IsReadOnlyFile(target)) return;
    // One rename replaces an existing target, so the target name is never missing.
    if (RenameFileSameDevice(source, target) != kDosNotSameDevice) return;
  }
  CopyFile(memory, source, target);
}

bool IsNewer(std::string_view source, std::string_view target) {
  if (source.empty() || !FileExists(source)) return false;
  if (target.empty() || !FileExists(target)) return true;
  // Compared as unsigned bytes; a longer stamp wins over its own beginning.
  return StampBytes(source) > StampBytes(target);
}

std::string EmptyDirectory(const std::string& dir) {
  std::string failed;
  if (dir.empty()) return failed;
  for (const DirEntry& entry : FindFiles(dir + "*.*", kAttrAnyFile)) {
    if (entry.attr & kAttrReadOnly) MakeWritable(dir + entry.name);
    if (DeleteFile(dir + entry.name) != kDosOk && failed.empty()) failed = dir + entry.name;
  }
  return failed;
}

bool DeleteIfPresent(std::string_view dos_spec) {
  std::vector<DirEntry> matches = FindFiles(dos_spec, kAttrAnyFile);
  if (matches.empty()) return false;
  std::string directory = DirectoryPart(dos_spec);
  for (const DirEntry& entry : matches) {
    if (DeleteFile(directory + entry.name) != kDosOk) break;
  }
  return true;
}

int ReadBytes(DosFile& file, void* buffer, uint32_t buffer_length, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  // A count beyond the buffer is refused rather than let run past it.
  if (buffer == nullptr || buffer_length == 0 || count > buffer_length) return kDosRefused;
  return file.Read(buffer, count, done);
}

int WriteBytes(DosFile& file, const void* buffer, uint32_t buffer_length, uint32_t count,
               uint32_t* done) {
  if (done) *done = 0;
  if (buffer == nullptr || buffer_length == 0 || count > buffer_length) return kDosRefused;
  return file.Write(buffer, count, done);
}

int SeekRecord(DosFile& file, uint32_t record_length, uint16_t record_number) {
  if (!file.is_open() || record_length == 0 || record_number == 0) return kDosRefused;
  return file.Seek(static_cast<int64_t>(record_number - 1) * record_length);
}

int SeekRecordLong(DosFile& file, uint32_t record_length, int32_t record_number) {
  if (!file.is_open() || record_length == 0) return kDosRefused;
  int64_t offset = (static_cast<int64_t>(record_number) - 1) * record_length;
  if (offset < 0 || offset > static_cast<int64_t>(UINT32_MAX)) return kDosRefused;
  return file.Seek(offset);
}

int SeekToEnd(DosFile& file) { return file.SeekToEnd(); }

uint32_t Crc32(const void* data, uint64_t length, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (uint64_t i = 0; i < length; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace brax
