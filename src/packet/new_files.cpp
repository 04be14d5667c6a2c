#include "packet/new_files.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "packet/control_file.h"
#include "packet/line_reader.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr int kTrailerSize = 8;
// The part of the appended area before the bitmap length that does not depend on h and l.
constexpr int64_t kAreaFixedPart = 269;
constexpr int16_t kHeldMarker = 1;

int32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

int AppendLine(DosFile& file, const std::string& line) {
  std::string text = line + "\r\n";
  return file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

void MergeNewFilesList(Context& ctx) {
  const std::string packet_name = ctx.state.string(kApiWorkDir) + "NEWFILES.DAT";
  if (!FileExists(packet_name)) return;
  DosFile packet_file;
  if (int rc = packet_file.Open(packet_name, FileAccess::kRead); rc != kDosOk) {
    ctx.packet.CheckRead(rc, packet_name);
    return;
  }
  DosFile base_file;
  const std::string base_name = ctx.state.string(kApiBaseDir) + "NEWFILES.DAT";
  const int rc = base_file.OpenOrCreate(base_name);
  ctx.packet.Check(rc, base_name);
  if (rc != kDosOk || !ctx.packet.NoteCreated(base_name)) return;
  // An empty list has no line 1 to take: nothing is appended.
  if (packet_file.Length() <= 0) return;
  const int64_t base_length = base_file.Length();
  base_file.SeekToEnd();

  // Line 1 heads the list; the base keeps only the first one it ever got.
  std::string first = ReadWholeLine(packet_file);
  if (base_length == 0) {
    ctx.packet.Check(AppendLine(base_file, first), base_file.host_path());
    if (ctx.packet.failed()) return;
  }

  LineReader reader;
  reader.Start(packet_file);
  while (!reader.at_end()) {
    ctx.packet.Check(AppendLine(base_file, reader.TakeLine()), base_file.host_path());
    if (ctx.packet.failed()) break;
  }
  reader.Stop();
}

void LoadReadBitmap(Context& ctx) {
  SharedState& s = ctx.state;
  // Whatever an earlier packet left is dropped first, so no packet inherits another's marks.
  ctx.read_bitmap.Release();
  s.integer(kApiBitmapLength) = 0;
  s.integer(kApiBitmapMemory) = 0;
  s.long_value(kApiBitmapStart) = 0;

  DosFile packet;
  if (packet.Open(ctx.packet.path, FileAccess::kRead) != kDosOk) return;
  const int64_t length = packet.Length();
  if (length < kTrailerSize) return;
  uint8_t trailer[kTrailerSize] = {};
  uint32_t done = 0;
  if (packet.Seek(length - kTrailerSize) != kDosOk ||
      packet.Read(trailer, kTrailerSize, &done) != kDosOk || done != kTrailerSize) {
    return;
  }
  if (std::memcmp(trailer, "QMK", 3) != 0) return;
  const int32_t start = LittleEndian32(trailer + 3);
  s.long_value(kApiBitmapStart) = start;
  if (start <= 0) return;

  // Where the length word stands, 1-based; it depends on this packet's conference list.
  const int64_t h = ctx.conferences.highest;
  const int64_t l = ctx.conferences.sorted_last_index;
  const int64_t position = start + kAreaFixedPart + (h / 8 + 1) + (2 * l + 10);
  if (position < 1 || position - 1 + 2 > length) return;
  uint8_t word[2] = {};
  if (packet.Seek(position - 1) != kDosOk || packet.Read(word, 2, &done) != kDosOk || done != 2) {
    return;
  }
  const int16_t size = static_cast<int16_t>(word[0] | word[1] << 8);
  if (size < 3) return;
  MemoryBlock bitmap = ctx.memory.Allocate(static_cast<size_t>(size));
  if (!bitmap) return;
  // Bytes the file does not hold stay 0: no read mark.
  packet.Read(bitmap.data(), static_cast<uint32_t>(size), &done);
  ctx.read_bitmap = std::move(bitmap);
  s.integer(kApiBitmapLength) = size;
  s.integer(kApiBitmapMemory) = kHeldMarker;
}

bool BitmapReadMark(const Context& ctx, int32_t sequence) {
  if (!ctx.read_bitmap || ctx.state.integers[kApiBitmapMemory] == 0 || sequence <= 0) {
    return false;
  }
  const uint32_t bit = static_cast<uint32_t>(sequence) - 1;
  if (bit / 8 >= ctx.read_bitmap.size()) return false;
  return (ctx.read_bitmap.data()[bit / 8] & (1u << (bit % 8))) != 0;
}

}  // namespace brax
