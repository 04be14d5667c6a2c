/*
 * Edits a one-line field in place in the screen buffer's cells. EditLine paints the text, shapes
 * and places the cursor, and handles keys until one leaves the field, then reads the cells back as
 * the result. EditField calls EditLine again for keys that only hit an edge of the field, carrying
 * the text and cursor column across calls, and maps the final exit code. Insert or overtype mode
 * is read from the cursor height in force, and type-over clears the whole field on the first typed
 * character.
 */
#include "screen/field_editor.h"

#include <algorithm>

namespace brax {

namespace {

// Cursor shapes of the emulated adapter. The screen model's cells are 8 scan lines high (the
// start-up cursor is 6-7); a cursor in force that reaches below line 7 can only come from a
// 14-line cell, so that is taken as the monochrome adapter's cell.
struct CursorShapes {
  // Start and end scan lines of the cursor in overtype and in insert mode.
  int overtype_start, overtype_end, insert_start, insert_end;
};
constexpr CursorShapes kEightLineShapes{6, 7, 3, 7};
constexpr CursorShapes kFourteenLineShapes{12, 13, 6, 13};

bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0; }

char UpperIf(bool upper_case, int ch) {
  if (upper_case && ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
  return static_cast<char>(ch);
}

// Used length: position (from 1) of the last character that is not a blank.
int UsedLength(const std::string& text) {
  int used = static_cast<int>(text.size());
  while (used > 0 && IsBlank(static_cast<uint8_t>(text[used - 1]))) --used;
  return used;
}

}  // namespace

EditResult EditLine(Context& ctx, std::string text, bool upper_case, int exit_attr, int edit_attr,
                    int row, int first_column, int cursor_column, int16_t& type_over) {
  TextBuffer& screen = ctx.screen();
  const CursorState saved_cursor = screen.cursor;
  const CursorShapes& shapes = saved_cursor.end_line > 7 ? kFourteenLineShapes : kEightLineShapes;
  // A cursor of four or more scan lines means insert: 3-7 is five lines, insert; 6-7 is two,
  // overtype.
  bool insert = saved_cursor.end_line - saved_cursor.start_line + 1 >= 4;
  // Only -1 arms type-over; zeroing the caller's value means the same variable passed back in no
  // longer arms it.
  bool type_over_armed = type_over == -1;
  type_over = 0;

  // One blank keeps the width at least 1, so last_column is never left of first_column.
  if (text.empty()) text.push_back(' ');
  // The field is clipped at the screen's right edge: 20 characters starting at column 70 of 80
  // give width 11.
  const int width = std::min<int>(static_cast<int>(text.size()), kScreenColumns - first_column + 1);
  const int last_column = first_column + width - 1;
  auto cell = [&](int column) -> Cell& { return screen.at(row, column); };

  for (int i = 0; i < width; ++i) {
    cell(first_column + i).ch = static_cast<uint8_t>(UpperIf(upper_case, text[i]));
    cell(first_column + i).attr = static_cast<uint8_t>(edit_attr);
  }
  int cursor = std::clamp(cursor_column, first_column, last_column);

  // Only characters move; attributes stay in their cells.
  auto delete_at = [&](int column) {
    for (int c = column; c < last_column; ++c) cell(c).ch = cell(c + 1).ch;
    cell(last_column).ch = ' ';
  };

  int exit_code = 0;
  for (bool editing = true; editing;) {
    screen.cursor.start_line = insert ? shapes.insert_start : shapes.overtype_start;
    screen.cursor.end_line = insert ? shapes.insert_end : shapes.overtype_end;
    screen.cursor.row = row;
    screen.cursor.column = cursor;
    ctx.console.Changed();
    const int key = ctx.console.WaitKey();
    // Any key of zero or below disarms type-over, so moving around keeps the text.
    if (key <= 0) type_over_armed = false;

    if (key >= 1 && key <= 255 && key != kKeyBackspace && key != kKeyTab && key != kKeyEnter &&
        key != kKeyEsc) {
      // The first typed character blanks the whole field and starts at its left end.
      if (type_over_armed) {
        for (int c = first_column; c <= last_column; ++c) {
          cell(c).ch = ' ';
          cell(c).attr = static_cast<uint8_t>(edit_attr);
        }
        cursor = first_column;
        type_over_armed = false;
      }
      if (insert) {
        // Insert pushes characters right, dropping the field's last one.
        for (int c = last_column; c > cursor; --c) cell(c).ch = cell(c - 1).ch;
      }
      cell(cursor).ch = static_cast<uint8_t>(UpperIf(upper_case, key));
      // Typing into the last column ends the edit with that key as the exit code.
      if (cursor == last_column) {
        exit_code = key;
        editing = false;
      } else {
        ++cursor;
      }
      continue;
    }
    switch (key) {
      case kKeyEnter:
      case kKeyEsc:
      case kKeyTab:
        exit_code = key;
        editing = false;
        break;
      case kKeyBackspace:
        // Backspace at the first column leaves the field instead of deleting.
        if (cursor == first_column) {
          exit_code = key;
          editing = false;
        } else {
          --cursor;
          delete_at(cursor);
        }
        break;
      case kKeyDel:
        delete_at(cursor);
        break;
      case kKeyLeft:
        if (cursor == first_column) {
          exit_code = key;
          editing = false;
        } else {
          --cursor;
        }
        break;
      case kKeyRight:
        if (cursor == last_column) {
          exit_code = key;
          editing = false;
        } else {
          ++cursor;
        }
        break;
      case kKeyHome:
        cursor = first_column;
        break;
      case kKeyEnd: {
        int last_used = last_column;
        while (last_used >= first_column && IsBlank(cell(last_used).ch)) --last_used;
        // Field 10-19 holding "abc" in 10-12 puts the cursor at 13; an all-blank field gives 10, a
        // full one 19.
        cursor = last_used < first_column ? first_column : std::min(last_used + 1, last_column);
        break;
      }
      case kKeyIns:
        insert = !insert;
        break;
      default:
        // Other extended keys (and a key of 0) leave the field; codes above 255 are not keys.
        if (key <= 0) {
          exit_code = key;
          editing = false;
        }
        break;
    }
  }

  // The text is read back from the cells, so it carries every edit made on screen.
  EditResult result;
  result.text.resize(width);
  for (int i = 0; i < width; ++i) {
    result.text[i] = static_cast<char>(cell(first_column + i).ch);
    cell(first_column + i).attr = static_cast<uint8_t>(exit_attr);
  }
  result.used_length = UsedLength(result.text);
  result.exit_code = static_cast<int16_t>(exit_code);
  result.cursor_column = cursor;
  // Only the cursor shape is restored; its position stays where editing left it.
  screen.cursor.start_line = saved_cursor.start_line;
  screen.cursor.end_line = saved_cursor.end_line;
  ctx.console.Changed();
  return result;
}

EditResult EditField(Context& ctx, std::string text, bool upper_case, int exit_attr, int edit_attr,
                     int row, int first_column) {
  // Type-over is armed once per field: a key that cancels it keeps it cancelled while the
  // editor is re-entered for boundary keys, and the shared switch itself is left as it is.
  int16_t type_over = ctx.state.switches[kSwitchTypeOver];
  int cursor_column = 1;
  EditResult result;
  for (;;) {
    // The cursor is visible only while a key is awaited.
    ctx.screen().cursor.visible = true;
    result = EditLine(ctx, text, upper_case, exit_attr, edit_attr, row, first_column, cursor_column,
                      type_over);
    ctx.screen().cursor.visible = false;
    ctx.console.Changed();
    text = result.text;
    cursor_column = result.cursor_column;
    // A printable exit, which only typing into the last column yields, is reported as Enter.
    if (result.exit_code >= 32 && result.exit_code <= 255 &&
        result.used_length == UsedLength(result.text)) {
      result.exit_code = kKeyEnter;
    }
    const int code = result.exit_code;
    // Key 0, Backspace, Left and Right re-enter the field at the carried cursor column, which
    // EditLine clamps to the field.
    if (code != 0 && code != kKeyBackspace && code != kKeyLeft && code != kKeyRight) break;
  }
  // Shift-Tab and Tab become Up and Down.
  if (result.exit_code == kKeyShiftTab) result.exit_code = kKeyUp;
  if (result.exit_code == kKeyTab) result.exit_code = kKeyDown;

  // Trailing NULs become blanks before the field is repainted in the exit attribute.
  size_t end = result.text.size();
  while (end > 0 && result.text[end - 1] == '\0') result.text[--end] = ' ';
  TextBuffer& screen = ctx.screen();
  for (size_t i = 0; i < result.text.size(); ++i) {
    Cell& c = screen.at(row, first_column + static_cast<int>(i));
    c.ch = static_cast<uint8_t>(result.text[i]);
    c.attr = static_cast<uint8_t>(exit_attr);
  }
  ctx.console.Changed();
  return result;
}

}  // namespace brax
