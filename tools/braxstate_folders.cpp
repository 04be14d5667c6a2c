/*
 * Lists and extends a folder list. The list's first record is a header that holds the folder count
 * as a 16-bit number, low byte first, and each later fixed-size record holds one folder's name and
 * description. OpenList opens and checks the list for both commands. ListFolders reads each
 * counted record and sizes the NAME.FOL file beside the list. AddFolder rejects bad or duplicate
 * names, writes the new record after the counted ones into a whole copy of the list, and swaps
 * that copy in by rename. It then makes an empty folder file when none exists.
 */
#include "braxstate_folders.h"

#include <filesystem>
#include <iostream>

#include "braxstate_description.h"
#include "braxstate_init.h"
#include "control/run_report.h"
#include "control/text.h"
#include "folders/folder_files.h"

namespace braxstate {

namespace {

namespace fs = std::filesystem;
using brax::kFolderDescriptionWidth;
using brax::kFolderNameWidth;
using brax::kFolderRecordSize;

// The folder file of `name` in the list's directory.
fs::path FolderFileOf(const std::string& list_path, const std::string& name) {
  // For "home/folders/FOLDERS.DAT" and "NEWS" this gives "home/folders/NEWS.FOL", and the name
  // keeps its case.
  return fs::path(list_path).parent_path() / (name + ".FOL");
}

// Opens the list and checks it as /FOLDERS does; the folder count, or -1 with the reason told.
int OpenList(const std::string& list_path, brax::DosFile& list) {
  if (list.Open(list_path, brax::FileAccess::kRead) != brax::kDosOk) {
    std::cerr << "braxstate: cannot read " << list_path << "\n";
    return -1;
  }
  const int16_t count = brax::ReadFolderCount(list);
  const std::string fault = brax::FolderListFault(list, count);
  if (!fault.empty()) {
    std::cerr << "braxstate: " << list_path << " is not a folder list (" << fault << ")\n";
    return -1;
  }
  // A negative count that passes the check is treated as no folders.
  return count < 0 ? 0 : count;
}

}  // namespace

int ListFolders(const std::string& list_path) {
  brax::DosFile list;
  const int count = OpenList(list_path, list);
  if (count < 0) return 1;
  std::cout << list_path << ": " << count << (count == 1 ? " folder" : " folders") << "\n";
  for (int i = 1; i <= count; ++i) {
    brax::FolderRecord record;
    brax::ReadFolderRecord(list, i, record);
    const std::string name = brax::TrimRight(record.file_name);
    const fs::path file = FolderFileOf(list_path, name);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // The first block of a folder file is its header, and the division drops a trailing partial
    // block. A file of three blocks and ten bytes reports 2 blocks of messages, and a file of one
    // block or less reports empty.
    std::string held = ec ? "no folder file"
                       : size <= static_cast<uintmax_t>(brax::kBlockSize)
                           ? "empty"
                           : std::to_string(size / brax::kBlockSize - 1) + " blocks of messages";
    std::cout << i << "  " << name << "  " << brax::PrintableText(record.description) << "  "
              << file.string() << " (" << held << ")\n";
  }
  return 0;
}

int AddFolder(const std::string& list_path, const std::string& name, const std::string& title) {
  if (!IsShortName(name)) {
    std::cerr << "braxstate: the folder name \"" << name
              << "\" must be 1 to 8 letters, digits, '_' or '-' (its file is NAME.FOL)\n";
    return 1;
  }
  if (title.size() > static_cast<size_t>(kFolderDescriptionWidth)) {
    std::cerr << "braxstate: the title is longer than " << kFolderDescriptionWidth << " bytes\n";
    return 1;
  }
  std::string bytes(kFolderRecordSize, '\0');  // a new list: its header, no folders
  int count = 0;
  std::error_code ec;
  if (fs::exists(list_path, ec)) {
    brax::DosFile list;
    count = OpenList(list_path, list);
    if (count < 0) return 1;
    for (int i = 1; i <= count; ++i) {
      brax::FolderRecord record;
      brax::ReadFolderRecord(list, i, record);
      // Names are compared without case after trailing blanks are trimmed, so "news" matches
      // "NEWS".
      if (brax::EqualsNoCase(brax::TrimRight(record.file_name), name)) {
        std::cerr << "braxstate: " << list_path << " already lists folder " << name << "\n";
        return 1;
      }
    }
    list.Close();
    // The count is kept in 16 bits, so no record can be added past INT16_MAX.
    if (count >= INT16_MAX) {
      std::cerr << "braxstate: " << list_path << " is full\n";
      return 1;
    }
    // The whole list replaces the blank header built above, including any records left past the
    // count.
    if (!ReadWhole(list_path, bytes)) {
      std::cerr << "braxstate: cannot read " << list_path << "\n";
      return 1;
    }
  }
  // Records past the count are left over from removed folders: the new one replaces the first.
  std::string record = name;
  // The record is the name padded with blanks to kFolderNameWidth, then a NUL, then the title, all
  // padded with blanks to kFolderRecordSize.
  record.resize(kFolderNameWidth, ' ');
  record += '\0';
  record += title;
  record.resize(kFolderRecordSize, ' ');
  // Record 0 is the header, so with 2 folders the new record starts at byte 3 × kFolderRecordSize,
  // and a shorter file is grown to hold it.
  const size_t at = static_cast<size_t>(count + 1) * kFolderRecordSize;
  if (bytes.size() < at + kFolderRecordSize) bytes.resize(at + kFolderRecordSize);
  bytes.replace(at, kFolderRecordSize, record);
  ++count;
  // The count is stored low byte first, so 300 becomes 0x2C then 0x01.
  bytes[0] = static_cast<char>(count & 0xFF);
  bytes[1] = static_cast<char>((count >> 8) & 0xFF);
  // The reader's list is replaced whole, never left half written.
  const std::string fresh = list_path + ".new";
  if (!WriteWhole(fresh, bytes)) return 1;
  fs::rename(fresh, list_path, ec);
  if (ec) {
    std::cerr << "braxstate: cannot replace " << list_path << ": " << ec.message() << "\n";
    fs::remove(fresh, ec);
    return 1;
  }

  const fs::path file = FolderFileOf(list_path, name);
  std::cout << "Added folder " << count << " to " << list_path << ": " << name << "  " << title
            << "\n";
  // symlink_status makes a dangling link count as present, so no folder file is written through
  // it.
  if (!fs::exists(fs::symlink_status(file, ec))) {
    const auto header = brax::FolderHeaderBlock(0);
    if (!WriteWhole(file.string(), std::string(header.begin(), header.end()))) return 1;
    std::cout << "Made the empty folder file " << file.string() << "\n";
  } else {
    std::cout << "Its folder file " << file.string() << " is there already\n";
  }
  return 0;
}

}  // namespace braxstate
