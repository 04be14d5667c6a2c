// The folder list "FOLDERS.DAT" and the folder files of the folder directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/shared_state.h"
#include "packet/qwk.h"
#include "platform/dos_file.h"

namespace brax {

constexpr int kFolderRecordSize = 50;
constexpr int kFolderNameWidth = 8;
constexpr int kFolderDescriptionWidth = 41;

struct FolderRecord {
  std::string file_name;    // bytes 1-8 as stored
  std::string description;  // bytes 10-50 as stored
};

// Record 1 of the folder list: its number of folders (0 when it cannot be read).
int16_t ReadFolderCount(DosFile& list);
// Folder i (1-based), that is record i + 1; false when it is not all there.
bool ReadFolderRecord(DosFile& list, int i, FolderRecord& record);

// Why `list`, whose record 1 gives `count` folders, is not a folder list: a length that is not
// whole records, fewer records than the count, or a file name field that is not a plain file
// name. Empty when it is one.
std::string FolderListFault(DosFile& list, int16_t count);

// The description without trailing blanks and NULs, or else the file name field so trimmed.
std::string FolderDisplayName(const FolderRecord& record);
// Folder directory + file name field without trailing blanks and NULs + ".FOL"; empty when the
// field is not a plain file name (a separator, a drive, "..", a control character or nothing).
std::string FolderFilePath(std::string_view folder_dir, const FolderRecord& record);

// Block 1 of a folder file: the message count as a 16-bit little-endian number, then zeros.
std::array<uint8_t, kBlockSize> FolderHeaderBlock(int16_t count);

enum class FolderAction { kLeave, kPurge, kTooLarge };
// What the purge does with a folder file of `size` bytes (-1 when missing) given the free space.
FolderAction FolderActionFor(int64_t size, int64_t free_space);

// Whether the purge keeps a message: active (225 or 227) and, with an age limit above 0,
// younger than the limit by its date field.
bool KeepFolderMessage(const MessageHeader& header, int16_t today, int16_t age_limit,
                       const SharedState& state);

}  // namespace brax
