/*
 * Purges the folder files named in the folder list FOLDERS.DAT. Run checks the list, gives each
 * folder a screen row and picks an action for it. For each folder that is purged, PurgeFolder
 * streams its messages block by block through BlockStreams into the work file TEMP.$$$, writing
 * only those KeepFolderMessage accepts. The work file takes the folder's name only when something
 * was removed. The old files wait in `replaced`, and the directory is flushed once after the last
 * folder, so all the renames of a run share one flush.
 */
#include "folders/folder_purge.h"

#include <string>

#include "control/dates.h"
#include "control/run_report.h"
#include "control/text.h"
#include "folders/block_stream.h"
#include "folders/folder_files.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"
#include "platform/held_files.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

// A folder past row 22 scrolls the list area up one line and takes row 22 again.
constexpr int kFirstRow = 6;
constexpr int kLastRow = 22;
// Both counters are 5 characters wide; ShowWorkFileFailure blanks 20 characters from column 54,
// which is through column 73, so it covers both.
constexpr int kKeptColumn = 54;
constexpr int kRemovedColumn = 69;

struct FolderPurge {
  Context& ctx;
  BlockStreams& streams;
  std::string folder_dir;
  std::string work_path;
  int row = 0;
  // Set by the Esc poll during a copy; Run also stops after the folder at hand when it is set.
  bool escape = false;
  std::string name{};  // display name of the folder at hand
  HeldFiles replaced{};  // the folders' old files, freed once the purge is done
  bool moved = false;    // a work file took a folder's name

  void ShowCounter(int column, int16_t count) {
    PutText(ctx, RightAlign(std::to_string(count), 5), row, column, kKeepAttr);
  }

  // The outcome of a work file that could not be made: counters blanked, message 4.
  void ShowWorkFileFailure() {
    PutText(ctx, std::string(20, ' '), row, kKeptColumn, kKeepAttr);
    PutText(ctx, ctx.Msg(4), row, 56, kKeepAttr);
    ReportFolder(ctx, name, "its new copy could not be written; left as it was");
  }

  // The flushed work file takes the folder's name; the old folder stays open in `replaced`.
  // Its directory entry is flushed once, after the last folder.
  bool PutInPlace(DosFile& folder, const std::string& folder_path) {
    // The work file's data reaches the disk before it takes the folder's name.
    if (SyncByName(work_path) != kDosOk) return false;
    replaced.Hold(std::move(folder));
    if (RenameFile(work_path, folder_path) != kDosOk) return false;
    moved = true;
    return true;
  }

  void PurgeFolder(const std::string& folder_path);
  void Run();
};

void FolderPurge::PurgeFolder(const std::string& folder_path) {
  DosFile folder;
  if (folder.Open(folder_path, FileAccess::kRead) != kDosOk) {
    PutText(ctx, ctx.Msg(5), row, 60, kKeepAttr);
    ReportFolder(ctx, name, "cannot be opened; left as it was");
    return;
  }
  // Zeros for now: the kept count is known only after the copy and is written over block 1 at the
  // end.
  std::array<uint8_t, kBlockSize> count_block{};
  // Block 1 of the folder holds its count, not a message, so reading starts at block 2.
  folder.Seek(kBlockSize);
  DosFile work;
  if (work.Create(work_path) != kDosOk) {
    folder.Close();
    DeleteFile(work_path);
    ShowWorkFileFailure();
    return;
  }

  streams.StartInput(folder);
  streams.StartOutput(work);
  // The count block goes through the stream, so that every later write starts on a page
  // boundary; a failed write of it shows as a failed write of the work file.
  streams.header().bytes = count_block;
  streams.PutBlock();
  int16_t kept = 0, removed = 0;
  const int16_t today = DayNumber("TODAY", ctx.state).day;
  const int64_t folder_length = folder.Length();
  // Given to CarryText so Esc is seen even inside a long message; marking end of data makes the
  // main loop end after this message.
  auto poll_escape = [this] {
    if (ctx.console.PollKey() == kKeyEsc) {
      streams.set_end_of_data();
      escape = true;
    }
  };

  while (!streams.end_of_data()) {
    streams.Refill();
    if (streams.end_of_data()) break;
    streams.TakeBlock();
    MessageHeader& header = streams.header();
    if (IsValidHeader(header)) {
      const int64_t text_bytes = HeldTextOf(streams, header, folder_length, kStatusCharacters);
      bool keep = KeepFolderMessage(header, today, ctx.options.age_limit, ctx.state);
      if (keep) {
        ShowCounter(kKeptColumn, ++kept);
        streams.PutBlock();
      } else {
        ShowCounter(kRemovedColumn, ++removed);
      }
      streams.CarryText(text_bytes, keep, poll_escape);
      // Blank padding to a whole block keeps the next kept header on a block boundary.
      if (keep) streams.PadToBlock(' ');
    } else {
      // Lost place: pass over blocks until one looks like a header.
      streams.Refill();
      while (!streams.end_of_data()) {
        streams.PeekBlock();
        if (IsRecognisedHeader(streams.header())) break;
        streams.Skip(kBlockSize);
        streams.Refill();
      }
    }
  }

  bool written = true;
  // After Esc nothing is finalised: the work file is deleted below and the folder stays as it was.
  if (!escape) {
    streams.FinalFlush();
    // Written at offset 0 only after FinalFlush, so every streamed block is already in the file.
    count_block = FolderHeaderBlock(kept);
    uint32_t done = 0;
    written = !streams.write_failed() && !streams.read_failed() && work.Seek(0) == kDosOk &&
              work.Write(count_block.data(), kBlockSize, &done) == kDosOk && done == kBlockSize;
  }
  streams.EndOutput();
  work.Close();
  if (!escape && !written) {
    ShowWorkFileFailure();
  } else if (!escape && removed >= 1 && !PutInPlace(folder, folder_path)) {
    ShowWorkFileFailure();
  } else {
    ReportFolder(ctx, name,
                 escape ? "stopped by Esc; left as it was"
                        : std::to_string(kept) + " kept, " + std::to_string(removed) + " removed");
  }
  // Removes the work file on every path where it did not take a folder's name.
  if (FileExists(work_path)) DeleteFile(work_path);
}

void FolderPurge::Run() {
  DrawWindow(ctx, "", "", 1, 1, 25, 80, 32, 0x70, false);
  DrawWindow(ctx, "", "", 3, 5, 23, 75, 32, ctx.ColourOr(0x4E, 0x0F), true);
  FillRect(ctx, 5, 5, 23, 75, ctx.ColourOr(0x4F, 0x0F), ' ');
  PutText(ctx, ctx.Msg(1), 4, 7, kKeepAttr);
  PutText(ctx, ctx.Msg(2), 4, 50, kKeepAttr);
  PutText(ctx, ctx.Msg(3), 4, 62, kKeepAttr);

  const std::string list_path = folder_dir + "FOLDERS.DAT";
  if (!FileExists(list_path)) {
    ReportProblem(ctx, "/FOLDERS: no folder list " + PrintablePath(list_path) +
                           " (the folder directory is string 18 of API.$$$)");
    return;
  }
  DosFile list;
  list.Open(list_path, FileAccess::kRead);
  const int16_t count = ReadFolderCount(list);
  const std::string fault = FolderListFault(list, count);
  if (!fault.empty()) {
    ReportProblem(ctx, "/FOLDERS: " + PrintablePath(list_path) + " is not a folder list (" + fault +
                           "); no folder was touched");
    return;
  }
  // No folders yet is a new user's normal state and goes unsaid (a nightly run stays quiet); a
  // count below zero is a damaged list.
  if (count < 0)
    ReportProblem(ctx,
                  "/FOLDERS: the folder list " + PrintablePath(list_path) + " lists no folders");
  // A count of zero or less ends here, and the streams are released whether or not they were
  // obtained.
  if (!streams.Obtain(ctx.memory) || count < 1) {
    streams.Release();
    return;
  }
  streams.StartWriteBehind(ctx.memory);
  // Any file already at the work path is removed, so Create starts from nothing.
  if (FileExists(work_path)) DeleteFile(work_path);
  // Measured once: the same figure decides every folder's action.
  const int64_t free_space = FreeDiskSpace(folder_dir);

  row = kFirstRow - 1;
  for (int i = 1; i <= count; ++i) {
    FolderRecord record;
    ReadFolderRecord(list, i, record);
    // Example: rows 6 to 22 hold 17 folders, so the 18th gives row 23, which scrolls, and is drawn
    // on row 22.
    if (++row > kLastRow) {
      ScrollUp(ctx, kFirstRow, 7, kLastRow, 75, 1);
      row = kLastRow;
    }
    PutText(ctx, std::string(49, '.'), row, 7, ctx.ColourOr(0x4E, 0x07));
    name = FolderDisplayName(record);
    PutText(ctx, name, row, 7, ctx.ColourOr(0x4F, 0x0F));
    PutText(ctx, "     ", row, kKeptColumn, kKeepAttr);
    PutText(ctx, "     ", row, kRemovedColumn, kKeepAttr);

    std::string folder_path = FolderFilePath(folder_dir, record);
    // A field that is not a plain file name is treated like a missing file, so its report reads
    // "no folder file".
    int64_t size = folder_path.empty() ? -1 : FileSizeOf(folder_path);
    switch (FolderActionFor(size, free_space)) {
      case FolderAction::kPurge:
        PurgeFolder(folder_path);
        break;
      case FolderAction::kTooLarge:
        PutText(ctx, ctx.Msg(6), row, 58, kKeepAttr);
        ReportFolder(ctx, name, "larger than the free space; left as it was");
        break;
      case FolderAction::kLeave:
        ReportFolder(ctx, name, size < 0 ? "no folder file" : "empty");
        break;
    }
    if (escape) break;
  }
  list.Close();
  streams.Release();
  // The directory is flushed only when a rename happened, so the new names survive a power cut.
  if (moved && SyncByName(folder_dir) != kDosOk) {
    ReportProblem(ctx, "/FOLDERS: the folder directory " + PrintablePath(folder_dir) +
                           " could not be flushed; a power cut may undo the purge");
  }
  // The old folder files are closed only after every rename and the directory flush.
  replaced.CloseInBackground();
}

}  // namespace

void RunFolderPurge(Context& ctx) {
  BlockStreams streams;
  // The work file lives in the folder directory itself, so its rename stays inside that directory.
  FolderPurge purge{ctx, streams, ctx.state.strings[kApiFolderDir],
                    ctx.state.strings[kApiFolderDir] + "TEMP.$$$"};
  purge.Run();
}

}  // namespace brax
