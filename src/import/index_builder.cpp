/*
 * Walks the packet's message file header by header, shows each header as a line in a scrolling
 * window, and writes one index record per message into a per-conference ".NDX" file in the work
 * directory. IndexWriter keeps one conference file open with a buffer of pending records; a change
 * of conference flushes and closes it before the next file is opened. A file met for the first
 * time in the walk is deleted first and noted through ctx.packet.NoteCreated before any record
 * reaches it. The screen under the window is saved before the walk and restored after it.
 */
#include "import/index_builder.h"

#include <cstring>
#include <string>
#include <vector>

#include "control/text.h"
#include "packet/qwk.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

// Records gathered before one write to the open index file.
constexpr int kBufferRecords = 400;
constexpr int kListTop = 6;
constexpr int kListBottom = 21;
constexpr int kLineWidth = 68;

// "003.NDX" for conferences up to 999, "1000.NDX" above.
std::string IndexFileName(int conference) {
  std::string digits = std::to_string(conference);
  // Pads to three digits: 7 gives "007.NDX" and 42 gives "042.NDX". Negative numbers are not
  // padded.
  if (conference >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits + ".NDX";
}

// A conference of -1 means no file has been opened yet. waiting counts the records in buffer.
struct IndexWriter {
  DosFile file;
  int conference = -1;
  std::vector<uint8_t> buffer;
  int waiting = 0;

  // The count is cleared even when the file is closed (after NoteCreated failed), so those records
  // are dropped.
  void Append() {
    if (waiting > 0 && file.is_open()) {
      file.SeekToEnd();
      file.Write(buffer.data(), static_cast<uint32_t>(waiting * kIndexRecordSize));
    }
    waiting = 0;
  }
};

}  // namespace

int64_t BuildPacketIndexes(Context& ctx) {
  const std::string work_dir = ctx.state.string(kApiWorkDir);
  DosFile messages;
  if (messages.Open(ctx.state.string(kApiPacketMessages), FileAccess::kRead) != kDosOk) return 0;
  const int64_t length = messages.Length();
  const int64_t block_count = length / kBlockSize;
  int64_t unread = 0;

  SavedRect saved = SaveRect(ctx, 1, 1, 25, 80);
  DrawWindow(ctx, "", "", 3, 5, 22, 75, 1, ctx.ColourOr(0x31, 0x0F), true);
  FillRect(ctx, kListTop, 6, kListBottom, 74, ctx.ColourOr(0x30, 0x07), ' ');
  PutText(ctx, FitText(" Conf Msg#    Message To                Subject", kLineWidth), 4, 6,
          kKeepAttr);

  IndexWriter writer;
  writer.buffer.assign(kBufferRecords * kIndexRecordSize, 0);
  std::vector<bool> seen(65536, false);  // by 16-bit conference number
  int line = 2;
  // walk is a 1-based block number, and the record stores it. The walk starts at block 2, so the
  // first header is read at offset kBlockSize.
  int64_t walk = 2;
  do {
    MessageHeader header;
    uint32_t got = 0;
    if (messages.Seek((walk - 1) * kBlockSize) != kDosOk) break;
    messages.Read(header.bytes.data(), kBlockSize, &got);
    if (got != kBlockSize) break;
    int32_t n = header.BlockCount();
    // A header at walk 5 gives unread = length - 4 * kBlockSize: everything from that header on.
    if (n < 1) {
      unread = length - (walk - 1) * kBlockSize;
      break;
    }

    int conference = header.Conference();
    std::string text = RightAlign(std::to_string(conference), 4) + "  " +
                       header.Field(kHdrNumber, 7) + " " + header.Field(kHdrTo, 25) + " " +
                       header.Field(kHdrSubject, 25);
    // line starts at 2, so the first row is 6 (kListTop). Past 17 the list scrolls one row and
    // writing stays on row 21 (kListBottom).
    if (line > 17) {
      ScrollUp(ctx, kListTop, 6, kListBottom, 74, 1);
      line = 17;
    }
    PutText(ctx, FitText(text, kLineWidth), line + 4, 6, kKeepAttr);
    ++line;

    // Conferences outside 0..255 get 0 in the record's one-byte field.
    uint8_t conf_byte = conference >= 0 && conference <= 255 ? static_cast<uint8_t>(conference) : 0;
    auto record = MakeIndexRecord(static_cast<int32_t>(walk), conf_byte);

    if (conference != writer.conference) {
      if (writer.conference >= 0) {
        writer.Append();
        writer.file.Close();
      }
      std::string path = work_dir + IndexFileName(conference);
      // A name first met in this walk starts afresh: an entry the archive left under it (a
      // dangling link, say) is removed, so the records land in the work directory only.
      const bool first = !seen[conference + 32768];
      if (first) {
        DeleteFile(path);
        seen[conference + 32768] = true;
      }
      writer.file.OpenOrCreate(path);
      // Noted as the packet's before its first record, so a stop before the work directory is
      // listed again still removes it.
      if (first && !ctx.packet.NoteCreated(path)) writer.file.Close();
      writer.conference = conference;
      writer.waiting = 0;
    }
    std::memcpy(writer.buffer.data() + writer.waiting * kIndexRecordSize, record.data(),
                kIndexRecordSize);
    if (++writer.waiting == kBufferRecords) writer.Append();
    // Skips to the next header by this message's block count.
    walk += n;
  } while (walk < block_count);
  writer.Append();

  RestoreRect(ctx, saved);
  writer.file.Close();
  messages.Close();
  return unread;
}

}  // namespace brax
