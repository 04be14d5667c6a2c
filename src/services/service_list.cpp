#include "services/service_list.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "control/text.h"
#include "packet/file_helpers.h"
#include "packet/line_reader.h"
#include "packet/packet_names.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr int kDescriptionWidth = 60;
constexpr int kNameWidth = 10;
constexpr int kMagazineRecordSize = 42;
constexpr int kMagazineDescriptionWidth = 26;
constexpr int kMagazineNameWidth = 16;
// The record count lives in a 16-bit slot; the list stops growing there.
constexpr int32_t kMaxRecords = INT16_MAX;
constexpr int16_t kOpenMarker = 5;

// The open service list while one packet's entries are handled.
struct ServiceList {
  Context& ctx;
  DosFile file;
  int32_t count = 0;
  // Stored name -> first record holding it, so a long list is searched once, not per entry.
  std::unordered_map<std::string, int32_t> records;
};

// A name as stored in and compared with bytes 61-70.
std::string StoredName(std::string_view name) {
  return TrimRight(ToUpperAscii(name).substr(0, kNameWidth));
}

void LoadRecords(ServiceList& list) {
  std::vector<uint8_t> bytes(static_cast<size_t>(list.count) * kServiceRecordSize);
  list.file.Seek(0);
  uint32_t done = 0;
  if (!bytes.empty()) list.file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  for (int32_t r = 0; r < list.count; ++r) {
    const char* record = reinterpret_cast<const char*>(bytes.data()) + r * kServiceRecordSize;
    std::string name = TrimRight(std::string_view(record + kDescriptionWidth, kNameWidth));
    list.records.emplace(std::move(name), r + 1);
  }
}

void HandleEntry(ServiceList& list, std::string_view raw_name, std::string_view description) {
  // The name also names a file: anything but a plain file name is passed over, and so is one
  // whose file would be one of the reader's or this program's own.
  if (!IsPlainFileName(raw_name)) return;
  const std::string name = ToUpperAscii(raw_name);
  if (IsReservedFileName(name + ".ZIP", list.ctx.state.string(kApiConfigName))) return;
  const std::string stored = StoredName(name);
  if (list.records.find(stored) == list.records.end() && list.count < kMaxRecords) {
    std::string record = FitText(description, kDescriptionWidth) + FitText(stored, kNameWidth);
    list.file.Seek(static_cast<int64_t>(list.count) * kServiceRecordSize);
    list.ctx.packet.Check(list.file.Write(record.data(), kServiceRecordSize), list.file.host_path());
    ++list.count;
    list.records.emplace(stored, list.count);
    list.ctx.state.integer(kApiServiceCount) = static_cast<int16_t>(list.count);
  }
  const std::string source = list.ctx.state.string(kApiWorkDir) + name + ".ZIP";
  const std::string target = list.ctx.state.string(kApiSettingsDir) + name + ".ZIP";
  // The new file takes the old one's name; one the user made read-only stays, and the packet's
  // file is left out.
  if (IsNewer(source, target)) TakeOverFile(list.ctx.memory, list.ctx.packet, source, target);
}

void TakeServices(ServiceList& list, const std::string& dos_name) {
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) != kDosOk) return;
  LineReader reader;
  reader.Start(file);
  while (!reader.at_end()) {
    std::string name = reader.TakeLine();
    if (reader.at_end()) break;
    std::string description = reader.TakeLine();
    HandleEntry(list, name, description);
  }
  reader.Stop();
}

void TakeMagazines(ServiceList& list, const std::string& dos_name) {
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) != kDosOk) return;
  const int64_t records = file.Length() / kMagazineRecordSize;
  char record[kMagazineRecordSize];
  for (int64_t r = 0; r < records; ++r) {
    uint32_t done = 0;
    if (file.Seek(r * kMagazineRecordSize) != kDosOk ||
        file.Read(record, kMagazineRecordSize, &done) != kDosOk || done != kMagazineRecordSize) {
      break;
    }
    std::string description = TrimRight(std::string_view(record, kMagazineDescriptionWidth));
    std::string name =
        TrimRight(std::string_view(record + kMagazineDescriptionWidth, kMagazineNameWidth));
    name = name.substr(0, name.find('.'));
    HandleEntry(list, name, description);
  }
}

}  // namespace

void UpdateServiceList(Context& ctx) {
  SharedState& s = ctx.state;
  ServiceList list{ctx, DosFile(), 0, {}};
  const std::string list_name = s.string(kApiSettingsDir) + "SERVICES.LST";
  if (list.file.OpenOrCreate(list_name) != kDosOk || !ctx.packet.NoteCreated(list_name)) return;
  list.count =
      static_cast<int32_t>(std::min<int64_t>(list.file.Length() / kServiceRecordSize, kMaxRecords));
  s.integer(kApiServiceFile) = kOpenMarker;
  s.integer(kApiServiceCount) = static_cast<int16_t>(list.count);

  const std::string work = s.string(kApiWorkDir);
  const bool services = FileExists(work + "SERVICES.DAT");
  const bool magazines = FileExists(work + "MAGAZINE.DAT");
  if (services || magazines) LoadRecords(list);
  if (services) TakeServices(list, work + "SERVICES.DAT");
  if (magazines) TakeMagazines(list, work + "MAGAZINE.DAT");

  list.file.Close();
  s.integer(kApiServiceFile) = 0;
}

}  // namespace brax
