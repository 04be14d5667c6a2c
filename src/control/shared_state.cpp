#include "control/shared_state.h"

#include <algorithm>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace {


// Reads `count` 16- or 32-bit little-endian numbers; a file that ends early gives zeros.
std::vector<int32_t> ReadNumbers(DosFile& file, int64_t count, int width) {
  std::vector<int32_t> values;
  if (count <= 0) return values;
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(width), 0);
  uint32_t done = 0;
  file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  values.resize(static_cast<size_t>(count), 0);
  for (size_t k = 0; k < values.size(); ++k) {
    const uint8_t* p = &bytes[k * static_cast<size_t>(width)];
    if (width == 2) {
      values[k] = static_cast<int16_t>(p[0] | (p[1] << 8));
    } else {
      values[k] = static_cast<int32_t>(
          static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
  }
  return values;
}

// Moves past data the arrays have no room for, so that what follows is read from its place.
void Skip(DosFile& file, int64_t bytes) {
  if (bytes > 0) file.Seek(file.Position() + bytes);
}

// Entries the file announces for "highest index" `highest`; a negative count announces none.
int64_t EntriesUpTo(int highest) { return highest < 0 ? 0 : static_cast<int64_t>(highest) + 1; }

}  // namespace

bool LoadSharedState(std::string_view dos_name, SharedState& state) {
  // Only a regular file counts: reading a pipe, socket or device could wait for ever.
  if (!FileExists(dos_name, kAttrReadOnly | kAttrHidden)) return false;
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) != kDosOk) return false;
  // The version word must be there whole; a file that ends before it is refused.
  uint8_t version_bytes[2] = {0, 0};
  uint32_t done = 0;
  file.Read(version_bytes, 2, &done);
  const int16_t version = static_cast<int16_t>(version_bytes[0] | (version_bytes[1] << 8));
  if (done != 2 || version < kLowestSharedStateVersion) return false;
  std::vector<int32_t> head = ReadNumbers(file, 4, 2);
  state = SharedState{};

  const int64_t integers = EntriesUpTo(head[0]);
  const int64_t longs = EntriesUpTo(head[1]);
  const int64_t switches = std::max<int32_t>(head[2], 0);
  const int64_t strings = EntriesUpTo(head[3]);

  const int64_t integers_kept = std::min<int64_t>(integers, SharedState::kMaxInteger + 1);
  std::vector<int32_t> values = ReadNumbers(file, integers_kept, 2);
  for (int64_t k = 0; k < integers_kept; ++k) state.integers[k] = static_cast<int16_t>(values[k]);
  Skip(file, 2 * (integers - integers_kept));

  const int64_t longs_kept = std::min<int64_t>(longs, SharedState::kMaxLong + 1);
  values = ReadNumbers(file, longs_kept, 4);
  for (int64_t k = 0; k < longs_kept; ++k) state.longs[k] = values[k];
  Skip(file, 4 * (longs - longs_kept));

  const int64_t switches_kept = std::min<int64_t>(switches, SharedState::kMaxSwitch);
  values = ReadNumbers(file, switches_kept, 2);
  for (int64_t k = 0; k < switches_kept; ++k) {
    state.switches[k + 1] = static_cast<int16_t>(values[k]);
  }
  Skip(file, 2 * (switches - switches_kept));

  // The whole string table, also the entries past the array, whose text must be skipped.
  std::vector<int32_t> table = ReadNumbers(file, 2 * strings, 2);
  for (int64_t k = 0; k < strings; ++k) {
    // Bytes 2-3 of an entry hold the length; a negative one is taken as no text.
    const int32_t length = std::max<int32_t>(table[2 * k + 1], 0);
    if (k > SharedState::kMaxString) {
      Skip(file, length);
      continue;
    }
    std::string text(static_cast<size_t>(length), '\0');
    done = 0;
    if (length > 0) file.Read(text.data(), static_cast<uint32_t>(length), &done);
    text.resize(done);
    state.strings[k] = std::move(text);
  }
  file.Close();
  return true;
}

}  // namespace brax
