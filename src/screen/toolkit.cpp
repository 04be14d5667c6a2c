/*
 * Drawing primitives on the screen buffer: placing and reading text, filling, frames, windows with
 * shadows, centring, scrolling, and saving and restoring rectangles. Coordinates are 1-based;
 * corners pass through Near first so later sums stay in range, and cells off the screen are
 * skipped. An attribute whose low byte is kKeepAttr leaves the cells' attributes as they were.
 * Each routine that changes cells calls console.Changed once it is done.
 */
#include "screen/toolkit.h"

#include <algorithm>
#include <cstring>

namespace brax {

namespace {

constexpr int kCells = kScreenRows * kScreenColumns;
// Rectangle corners are held within this distance, so no sum of a few of them can overflow.
constexpr int kFar = 1 << 20;
// A saved rectangle larger than this many cells is not kept.
constexpr long kMaxSavedCells = 1 << 20;

int Near(int v) { return std::clamp(v, -kFar, kFar); }

// The cell number (row-major from 0) of a 1-based row and column, off the screen included.
long Position(int row, int column) {
  // Row 2, column 1 is cell kScreenColumns; rows above the screen give negative numbers.
  return (static_cast<long>(row) - 1) * kScreenColumns + (static_cast<long>(column) - 1);
}

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

// Writes one cell; cells off the screen are passed over, attribute 255 keeps the old one.
void SetCell(TextBuffer& screen, int row, int column, uint8_t ch, int attr) {
  if (!OnScreen(row, column)) return;
  Cell& cell = screen.at(row, column);
  cell.ch = ch;
  if ((attr & 0xFF) != kKeepAttr) cell.attr = static_cast<uint8_t>(attr);
}

void SetAttr(TextBuffer& screen, int row, int column, uint8_t attr) {
  if (OnScreen(row, column)) screen.at(row, column).attr = attr;
}

struct FrameChars {
  uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

// Styles 1 to 4 pick line sets; any other value frames with that byte everywhere, so style 42 uses
// byte 42 for all six parts.
FrameChars FrameStyle(int style) {
  switch (style) {
    case 1:
      return {196, 179, 218, 191, 192, 217};
    case 2:
      return {205, 186, 201, 187, 200, 188};
    case 3:
      return {205, 179, 213, 184, 212, 190};
    case 4:
      return {196, 186, 214, 183, 211, 189};
    default: {
      auto ch = static_cast<uint8_t>(style);
      return {ch, ch, ch, ch, ch, ch};
    }
  }
}

// Moves the rectangle's rows by `lines` (up when positive); freed rows get blanks in their own
// attributes.
void Scroll(Context& ctx, int top, int left, int bottom, int right, int lines) {
  top = Near(top), left = Near(left), bottom = Near(bottom), right = Near(right);
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenColumns);
  if (top > bottom || left > right || lines == 0) return;
  TextBuffer& screen = ctx.screen();
  int height = bottom - top + 1;
  int shift = lines > 0 ? std::min(lines, height) : std::min(-std::max(lines, -height), height);
  // Whole row slices at once: the import and the pack scroll once per message.
  const size_t width = static_cast<size_t>(right - left + 1);
  auto copy_row = [&](int to, int from) {
    std::memmove(&screen.at(to, left), &screen.at(from, left), width * sizeof(Cell));
  };
  auto blank_row = [&](int row) {
    for (int column = left; column <= right; ++column) screen.at(row, column).ch = ' ';
  };
  if (lines > 0) {
    // Going downward from the top reads each source row before it is overwritten: top 4, bottom
    // 18, shift 1 moves rows 5-18 to 4-17 and blanks 18.
    for (int row = top; row + shift <= bottom; ++row) copy_row(row, row + shift);
    for (int row = bottom - shift + 1; row <= bottom; ++row) blank_row(row);
  } else {
    // Scrolling down runs from the bottom up for the same reason.
    for (int row = bottom; row - shift >= top; --row) copy_row(row, row - shift);
    for (int row = top; row < top + shift; ++row) blank_row(row);
  }
  ctx.console.Changed();
}

}  // namespace

void PutText(Context& ctx, std::string_view text, int row, int column, int attr) {
  if (text.empty()) return;
  // The cells are one run of rows, so wrapping to the next row is just the next cell.
  Cell* cells = &ctx.screen().cells[0][0];
  const bool keep_attr = (attr & 0xFF) == kKeepAttr;
  long position = Position(row, column);
  for (char c : text) {
    // Cells before the screen are skipped but still counted, so text starting above row 1 shows
    // only its part that reaches the screen.
    if (position >= kCells) break;
    if (position >= 0) {
      Cell& cell = cells[position];
      cell.ch = static_cast<uint8_t>(c);
      if (!keep_attr) cell.attr = static_cast<uint8_t>(attr);
    }
    ++position;
  }
  ctx.console.Changed();
}

// Cells off the screen read as blanks, so the result always has `length` characters.
std::string ReadText(Context& ctx, int row, int column, int length) {
  std::string out;
  if (length <= 0) return out;
  out.reserve(length);
  const TextBuffer& screen = ctx.screen();
  long position = Position(row, column);
  for (int i = 0; i < length; ++i, ++position) {
    bool on = position >= 0 && position < kCells;
    out += on ? static_cast<char>(
                    screen.cells[position / kScreenColumns][position % kScreenColumns].ch)
              : ' ';
  }
  return out;
}

void FillRect(Context& ctx, int top, int left, int bottom, int right, int attr, char ch) {
  top = Near(top), left = Near(left), bottom = Near(bottom), right = Near(right);
  TextBuffer& screen = ctx.screen();
  // The loops are clipped to the screen, so an inverted rectangle draws nothing.
  for (int row = std::max(top, 1); row <= std::min(bottom, kScreenRows); ++row) {
    for (int column = std::max(left, 1); column <= std::min(right, kScreenColumns); ++column) {
      SetCell(screen, row, column, static_cast<uint8_t>(ch), attr);
    }
  }
  ctx.console.Changed();
}

void DrawFrame(Context& ctx, int top, int left, int bottom, int right, int style, int attr) {
  top = Near(top), left = Near(left), bottom = Near(bottom), right = Near(right);
  TextBuffer& screen = ctx.screen();
  FrameChars f = FrameStyle(style);
  // Edges run strictly between the corners; the corners are set afterwards, and for a rectangle
  // with right before left only they appear.
  for (int column = std::max(left + 1, 1); column < std::min(right, kScreenColumns + 1); ++column) {
    SetCell(screen, top, column, f.horizontal, attr);
    SetCell(screen, bottom, column, f.horizontal, attr);
  }
  for (int row = std::max(top + 1, 1); row < std::min(bottom, kScreenRows + 1); ++row) {
    SetCell(screen, row, left, f.vertical, attr);
    SetCell(screen, row, right, f.vertical, attr);
  }
  SetCell(screen, top, left, f.top_left, attr);
  SetCell(screen, top, right, f.top_right, attr);
  SetCell(screen, bottom, left, f.bottom_left, attr);
  SetCell(screen, bottom, right, f.bottom_right, attr);
  ctx.console.Changed();
}

void DrawWindow(Context& ctx, std::string_view title, std::string_view text, int top, int left,
                int bottom, int right, int style, int attr, bool shadow) {
  top = Near(top), left = Near(left), bottom = Near(bottom), right = Near(right);
  // A one-row window is only filled: no frame and no title.
  if (top == bottom) {
    FillRect(ctx, top, left, top, right, attr, ' ');
  } else {
    DrawFrame(ctx, top, left, bottom, right, style, attr);
    FillRect(ctx, top + 1, left + 1, bottom - 1, right - 1, attr, ' ');
    if (!title.empty()) {
      // The title sits between two end characters on the top edge, starting two columns right of
      // the corner.
      std::string bar = "\xB4";
      bar.append(title);
      bar += '\xC3';
      PutText(ctx, bar, top, left + 2, attr);
    }
  }
  // The shadow changes only attributes: two columns right of the window and one row below it, from
  // its third column on, and only in colour.
  if (shadow && ctx.colour()) {
    TextBuffer& screen = ctx.screen();
    for (int row = top + 1; row <= bottom + 1; ++row) {
      SetAttr(screen, row, right + 1, kShadowAttr);
      SetAttr(screen, row, right + 2, kShadowAttr);
    }
    for (int column = left + 2; column <= right + 1; ++column) {
      SetAttr(screen, bottom + 1, column, kShadowAttr);
    }
    ctx.console.Changed();
  }
  // The text goes on the middle row: top 10, bottom 14 gives row 12.
  if (!text.empty()) CentreText(ctx, text, top + (bottom - top) / 2, kKeepAttr);
}

// Centred on the screen. A text longer than the row gets a column left of 1 and so starts on the
// row above, running on as PutText runs on; what falls off the screen is dropped.
void CentreText(Context& ctx, std::string_view text, int row, int attr) {
  if (text.empty()) return;
  // With 80 columns a 10-character text gets column 36; one longer than the row gets a column
  // below 1.
  const int64_t column = (kScreenColumns - static_cast<int64_t>(text.size())) / 2 + 1;
  const int64_t first_cell = int64_t{Near(row) - 1} * kScreenColumns + (column - 1);
  if (first_cell >= 0) {
    PutText(ctx, text, Near(row), static_cast<int>(column), attr);
  } else if (static_cast<uint64_t>(-first_cell) < text.size()) {
    // What would lie before the screen's first cell is dropped here.
    PutText(ctx, text.substr(static_cast<size_t>(-first_cell)), 1, 1, attr);
  }
}

void MessageBox(Context& ctx, std::string_view text) {
  DrawWindow(ctx, "", text, 10, 10, 14, 70, 1, ctx.ColourOr(0x30, 0x70), true);
}

void ScrollUp(Context& ctx, int top, int left, int bottom, int right, int lines) {
  // A zero or negative count is ignored, so ScrollUp never scrolls down.
  if (lines > 0) Scroll(ctx, top, left, bottom, right, lines);
}

void ScrollDown(Context& ctx, int top, int left, int bottom, int right, int lines) {
  if (lines > 0) Scroll(ctx, top, left, bottom, right, -lines);
}

void ClearScreen(Context& ctx) {
  TextBuffer& screen = ctx.screen();
  for (auto& row : screen.cells) {
    // The cursor is sent home, but its shape and visibility are kept.
    for (Cell& cell : row) cell = Cell{' ', 0x07};
  }
  screen.cursor.row = 1;
  screen.cursor.column = 1;
  ctx.console.Changed();
}

SavedRect SaveRect(Context& ctx, int top, int left, int bottom, int right) {
  top = Near(top), left = Near(left), bottom = Near(bottom), right = Near(right);
  SavedRect saved{top, left, bottom, right, {}};
  // An inverted rectangle is saved with no cells, and RestoreRect then does nothing.
  if (bottom < top || right < left) return saved;
  // An oversized rectangle is also saved with no cells; the size check in RestoreRect then makes
  // the restore do nothing.
  if (static_cast<long>(bottom - top + 1) * (right - left + 1) > kMaxSavedCells) return saved;
  const TextBuffer& screen = ctx.screen();
  saved.cells.reserve(static_cast<size_t>(bottom - top + 1) * (right - left + 1));
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      // Off-screen cells are saved as default cells, so the cells stay row-major over the full
      // rectangle.
      saved.cells.push_back(OnScreen(row, column) ? screen.at(row, column) : Cell{});
    }
  }
  return saved;
}

void RestoreRect(Context& ctx, const SavedRect& saved) {
  if (saved.bottom < saved.top || saved.right < saved.left) return;
  long width = static_cast<long>(saved.right) - saved.left + 1;
  long height = static_cast<long>(saved.bottom) - saved.top + 1;
  if (width > kMaxSavedCells || height > kMaxSavedCells ||
      saved.cells.size() != static_cast<size_t>(width * height)) {
    return;
  }
  TextBuffer& screen = ctx.screen();
  size_t i = 0;
  for (int row = saved.top; row <= saved.bottom; ++row) {
    for (int column = saved.left; column <= saved.right; ++column, ++i) {
      // Off-screen positions are skipped, but i still advances to stay aligned with the saved
      // cells.
      if (OnScreen(row, column)) screen.at(row, column) = saved.cells[i];
    }
  }
  ctx.console.Changed();
}

void DrawProductHeading(Context& ctx) {
  CentreText(ctx, ctx.Msg(31, ctx.product_title), 2, kKeepAttr);
}

}  // namespace brax
