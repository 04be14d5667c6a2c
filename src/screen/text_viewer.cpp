/*
 * Shows a text file in a scrolling panel of 15 rows. LineIndex records where each line starts, one
 * line per call, rereading the file in 512-byte chunks both to index and to fetch a line's text.
 * The viewer draws from a top line number and a horizontal offset, redrawing fully only when the
 * top changes or a redraw is forced. Until indexing completes, keys are polled and one line is
 * indexed per poll; after that the viewer blocks on WaitKey. The screen and cursor are saved
 * before drawing and restored on close.
 */
#include "screen/text_viewer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

// Lines past this count are never indexed and cannot be shown.
constexpr int kMaxLines = 4000;
constexpr int kPanelRows = 15;
constexpr int kPanelTop = 4;
constexpr int kPanelLeft = 7;
constexpr int kPanelWidth = 68;
constexpr int kPanelRight = kPanelLeft + kPanelWidth - 1;
constexpr uint32_t kChunk = 512;

// The open file with its line index, built a line at a time.
class LineIndex {
 public:
  // The length is read once; later growth of the file is not seen.
  explicit LineIndex(DosFile& file) : file_(file) { length_ = file.Length(); }

  int count() const { return static_cast<int>(starts_.size()); }
  bool complete() const { return complete_; }

  // Indexes one more line.
  void IndexOne() {
    if (complete_) return;
    if (next_ >= length_) {
      complete_ = true;
      return;
    }
    starts_.push_back(next_);
    std::string ignored;
    next_ = ReadLine(next_, ignored);
    // Indexing stops at end of file or at kMaxLines lines.
    if (next_ >= length_ || count() >= kMaxLines) complete_ = true;
  }

  // Text of line n (from 1); empty for a line not indexed.
  std::string Line(int n) {
    std::string text;
    // The line is read from the file again on every call.
    if (n >= 1 && n <= count()) ReadLine(starts_[n - 1], text);
    return text;
  }

 private:
  // Reads the line starting at `pos` up to its end (CR LF, LF or CR); returns where the next
  // line starts.
  int64_t ReadLine(int64_t pos, std::string& text) {
    char buffer[kChunk];
    file_.Seek(pos);
    for (;;) {
      uint32_t got = 0;
      file_.Read(buffer, kChunk, &got);
      // At end of file a line with no terminator ends here.
      if (got == 0) return pos;
      for (uint32_t i = 0; i < got; ++i) {
        const char ch = buffer[i];
        if (ch == '\n') return pos + i + 1;
        if (ch == '\r') {
          // A CR followed by LF inside the chunk counts as one CR LF terminator.
          if (i + 1 < got) return pos + i + 1 + (buffer[i + 1] == '\n' ? 1 : 0);
          // A CR as the chunk's last byte needs one more byte to tell CR LF from a lone CR.
          char next = 0;
          uint32_t one = 0;
          file_.Read(&next, 1, &one);
          return pos + i + 1 + (one == 1 && next == '\n' ? 1 : 0);
        }
        text.push_back(ch);
      }
      pos += got;
    }
  }

  DosFile& file_;
  int64_t length_ = 0;
  int64_t next_ = 0;
  bool complete_ = false;
  std::vector<int64_t> starts_;
};

void DrawFrameAndPanel(Context& ctx, std::string_view title) {
  DrawFrame(ctx, 1, 1, 25, 80, 1, 0x70);
  FillRect(ctx, 2, 2, 24, 79, 0x70, ' ');
  if (ctx.colour()) {
    // In colour the panel gets shaded edges; in monochrome it is a plain panel.
    FillRect(ctx, 4, 6, 18, 75, 0x30, ' ');
    FillRect(ctx, 3, 5, 19, 5, 0x78, static_cast<char>(219));
    FillRect(ctx, 3, 76, 19, 76, 0x7F, static_cast<char>(219));
    PutText(ctx, std::string(70, static_cast<char>(223)), 3, 6, 0x38);
    PutText(ctx, std::string(70, static_cast<char>(220)), 19, 6, 0x3F);
  } else {
    FillRect(ctx, 3, 5, 19, 76, 0x07, ' ');
  }
  DrawFrame(ctx, 21, 5, 23, 76, 1, 0x70);
  if (ctx.colour()) {
    PutText(ctx, static_cast<char>(218) + std::string(70, static_cast<char>(196)), 21, 5, 0x7F);
    PutText(ctx, std::string(1, static_cast<char>(179)), 22, 5, 0x7F);
    PutText(ctx, std::string(1, static_cast<char>(192)), 23, 5, 0x7F);
  }
  CentreText(ctx, title, 2, kKeepAttr);
  CentreText(ctx, ctx.Msg(39), 22, kKeepAttr);
}

}  // namespace

void ViewTextFile(Context& ctx, std::string_view dos_name, std::string_view title) {
  if (!FileExists(dos_name)) return;
  // The screen copy and the line index, as the memory ceiling sees them.
  MemoryBlock tables = ctx.memory.Allocate(kScreenRows * kScreenColumns * 2 + kMaxLines * 4);
  if (!tables) return;
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) != kDosOk) return;

  const SavedRect saved_screen = SaveRect(ctx, 1, 1, 25, 80);
  const CursorState saved_cursor = ctx.screen().cursor;
  ctx.screen().cursor.visible = false;

  LineIndex index(file);
  while (!index.complete() && index.count() <= kPanelRows) index.IndexOne();
  DrawFrameAndPanel(ctx, title);

  int top = 1;
  int offset = 1;
  int drawn_top = -1;  // forces the first drawing
  auto show_line = [&](int n, int row) {
    std::string text;
    // Placeholders are expanded before the horizontal cut, so the offset counts expanded text.
    if (n >= 1 && n <= index.count()) text = ExpandPlaceholders(index.Line(n), ctx.state);
    text = offset - 1 < static_cast<int>(text.size()) ? text.substr(offset - 1) : std::string();
    // Padding to the panel width overwrites the previous line; a longer line is cut.
    text.resize(kPanelWidth, ' ');
    PutText(ctx, text, row, kPanelLeft, kKeepAttr);
  };

  for (;;) {
    if (top != drawn_top) {
      for (int r = 0; r < kPanelRows; ++r) show_line(top + r, kPanelTop + r);
      drawn_top = top;
      ctx.console.Changed();
    }
    int key = 0;
    if (index.complete()) {
      key = ctx.console.WaitKey();
    } else {
      // Indexing continues one line per poll while no key is pressed; a key of 0 means none came.
      while (key == 0 && !index.complete()) {
        key = ctx.console.PollKey();
        index.IndexOne();
      }
      if (key == 0) continue;  // indexing finished: wait for the key from now on
    }

    bool close = false;
    switch (key) {
      case kKeyHome:
        top = 1;
        break;
      case kKeyEnd:
        // With fewer lines than the panel holds this drops below 1 and the clamps reset it.
        top = index.count() - kPanelRows + 1;
        break;
      case kKeyUp:
        if (top > 1) {
          --top;
          // Scrolling by one row and drawing only the new row avoids a full redraw; drawn_top
          // records it.
          ScrollDown(ctx, kPanelTop, kPanelLeft, kPanelTop + kPanelRows - 1, kPanelRight, 1);
          show_line(top, kPanelTop);
          drawn_top = top;
        }
        break;
      case kKeyDown:
        // Down is allowed until the last line is at the top of the panel.
        if (top < index.count()) {
          ++top;
          ScrollUp(ctx, kPanelTop, kPanelLeft, kPanelTop + kPanelRows - 1, kPanelRight, 1);
          show_line(top + kPanelRows - 1, kPanelTop + kPanelRows - 1);
          drawn_top = top;
        }
        break;
      case kKeyPgUp:
        top -= kPanelRows;
        break;
      case kKeyPgDn:
      case kKeySpace:
      case kKeyEnter:
        top += kPanelRows;
        // Paging past the last line closes: 20 lines, top 16 gives 31, which is past 20.
        if (top > index.count()) close = true;
        break;
      case kKeyRight:
        // The offset moves in steps of 5 from 1, so Left keeps it at 1 or more.
        offset += 5;
        drawn_top = -1;
        break;
      case kKeyLeft:
        if (offset > 1) {
          offset -= 5;
          drawn_top = -1;
        }
        break;
      case kKeyEsc:
        close = true;
        break;
      default:
        break;
    }
    if (close) break;
    if (top > index.count()) top = index.count();
    // An empty file leaves top at 0, and every row is drawn blank.
    if (top < 1) top = index.count() == 0 ? 0 : 1;
  }

  file.Close();
  RestoreRect(ctx, saved_screen);
  ctx.screen().cursor = saved_cursor;
  ctx.console.Changed();
}

}  // namespace brax
