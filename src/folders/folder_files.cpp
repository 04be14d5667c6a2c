/*
 * Reads, checks and interprets a folder list of fixed-size records: record 0 begins with a
 * little-endian 16-bit folder count, and records 1 to count each hold a folder's file name and
 * description. The helpers turn a record into a display name or a .FOL path, rebuild the count
 * block, decide whether a folder file is purged, and decide which of its messages survive by
 * active flag and age.
 */
#include "folders/folder_files.h"

#include <algorithm>

#include "control/dates.h"
#include "control/run_report.h"
#include "control/text.h"
#include "packet/packet_names.h"

namespace brax {

int16_t ReadFolderCount(DosFile& list) {
  uint8_t record[kFolderRecordSize];
  uint32_t done = 0;
  if (list.Seek(0) != kDosOk || list.Read(record, kFolderRecordSize, &done) != kDosOk || done < 2) {
    return 0;
  }
  // The low byte comes first, so bytes 0x2C 0x01 give 300; a count of 0x8000 or more comes out
  // negative.
  return static_cast<int16_t>(record[0] | (record[1] << 8));
}

bool ReadFolderRecord(DosFile& list, int i, FolderRecord& record) {
  char bytes[kFolderRecordSize];
  uint32_t done = 0;
  if (list.Seek(int64_t{i} * kFolderRecordSize) != kDosOk ||
      list.Read(bytes, kFolderRecordSize, &done) != kDosOk || done != kFolderRecordSize) {
    // A failed read leaves the record empty rather than partly filled.
    record = {};
    return false;
  }
  record.file_name.assign(bytes, kFolderNameWidth);
  record.description.assign(bytes + 9, kFolderDescriptionWidth);
  return true;
}

std::string FolderListFault(DosFile& list, int16_t count) {
  const int64_t length = list.Length();
  if (length < 0) return "its length cannot be read";
  if (length == 0) return "it is empty, without the record that gives the count";
  if (length % kFolderRecordSize != 0) {
    return "it is " + std::to_string(length) + " bytes, not whole records of " +
           std::to_string(kFolderRecordSize);
  }
  // The count record is not a folder, so a list four records long holds three folders, and a count
  // of 5 is reported.
  const int64_t folders = length / kFolderRecordSize - 1;
  if (count > folders) {
    return "it gives " + std::to_string(count) + " folders but holds records for " +
           std::to_string(std::max<int64_t>(folders, 0));
  }
  for (int i = 1; i <= count; ++i) {
    FolderRecord record;
    if (!ReadFolderRecord(list, i, record))
      return "folder " + std::to_string(i) + " cannot be read";
    std::string name = TrimRight(record.file_name);
    if (!IsPlainFileName(name)) {
      return "folder " + std::to_string(i) + " has the file name \"" + PrintableName(name) +
             "\", not a plain file name";
    }
  }
  // An empty string means the list passed every check.
  return {};
}

std::string FolderDisplayName(const FolderRecord& record) {
  std::string name = TrimRight(record.description);
  return name.empty() ? TrimRight(record.file_name) : name;
}

std::string FolderFilePath(std::string_view folder_dir, const FolderRecord& record) {
  std::string name = TrimRight(record.file_name);
  if (!IsPlainFileName(name)) return {};
  // The folder directory is joined as given, so it must already end with its separator.
  return std::string(folder_dir) + name + ".FOL";
}

std::array<uint8_t, kBlockSize> FolderHeaderBlock(int16_t count) {
  std::array<uint8_t, kBlockSize> block{};
  block[0] = static_cast<uint8_t>(count & 0xFF);
  block[1] = static_cast<uint8_t>((static_cast<uint16_t>(count) >> 8) & 0xFF);
  return block;
}

FolderAction FolderActionFor(int64_t size, int64_t free_space) {
  // The purge test comes first; a file no bigger than one block is still kTooLarge when the free
  // space is at or below its size.
  if (size > kBlockSize && size < free_space) return FolderAction::kPurge;
  if (size >= free_space) return FolderAction::kTooLarge;
  return FolderAction::kLeave;
}

bool KeepFolderMessage(const MessageHeader& header, int16_t today, int16_t age_limit,
                       const SharedState& state) {
  uint8_t flag = header.ActiveFlag();
  if (flag != kFlagActive && flag != kFlagActiveOther) return false;
  // A limit of zero or less keeps every active message whatever its date.
  if (age_limit <= 0) return true;
  int16_t day = DayNumber(header.FieldView(kHdrDate, 8), state).day;
  // The difference is widened to 32 bits so it cannot overflow int16; with today 500 and limit 30,
  // day 471 is kept and day 470 dropped.
  return int32_t{today} - day < age_limit;
}

}  // namespace brax
