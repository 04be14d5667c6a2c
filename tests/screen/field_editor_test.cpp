/*
 * Tests the one-line field editor. EditLine edits a field in place on row kRow from column
 * kColumn, given an exit attribute, an edit attribute, a starting cursor column and a type-over
 * flag. EditField wraps it: it starts at the first cell, takes type-over from a switch and maps
 * exit codes for its caller. Keys come from a TestContext key string, or from RecordingConsole,
 * which records the cursor at each wait. The cases check the text returned and drawn, the cursor
 * column, the exit code, the attributes left on the field, and the cursor shape and visibility
 * afterwards.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/test_context.h"

namespace brax {
namespace {

constexpr int kRow = 5;
constexpr int kColumn = 10;
constexpr int kExitAttr = 0x0E;
constexpr int kEditAttr = 0x70;

// Reads back the characters in the first width cells of the field row, starting at kColumn.
std::string FieldCells(Context& ctx, int width) {
  std::string text;
  for (int i = 0; i < width; ++i)
    text.push_back(static_cast<char>(ctx.screen().at(kRow, kColumn + i).ch));
  return text;
}

// EditLine on a fresh context: field `text`, cursor in cell `cursor_cell` (from 1).
struct LineCase {
  const char* name;
  std::string text;
  bool insert;
  // Cells count from 1, so cell n is column kColumn + n - 1, and the same holds for
  // expected_cursor_cell.
  int cursor_cell;
  bool type_over;
  std::string keys;
  std::string expected;
  int expected_cursor_cell;
  // Enter gives 13, Esc 27, Backspace 8 and Tab 9, and a character typed in the last cell gives
  // its own code. Boundary and extended keys give negative codes, as Left in the first cell gives
  // -75.
  int expected_exit;
};

TEST(EditLineTest, KeysChangeTheFieldOnTheScreen) {
  // Type-over makes the first typed character clear the field and start at cell 1. Right cancels
  // type-over and Backspace does not, and a cursor left of the field is clamped to cell 1.
  const std::vector<LineCase> cases = {
      {"overtype X", "ABC  ", false, 1, false, "X Enter", "XBC  ", 2, 13},
      {"insert X", "ABC  ", true, 1, false, "X Enter", "XABC ", 2, 13},
      {"insert X drops last", "ABCDE", true, 1, false, "X Enter", "XABCD", 2, 13},
      {"char in last cell ends", "ABCDE", false, 5, false, "z", "ABCDz", 5, 'z'},
      {"End after text", "AB   ", false, 1, false, "End Enter", "AB   ", 3, 13},
      {"End on full field", "ABCDE", false, 1, false, "End Enter", "ABCDE", 5, 13},
      {"End on blank field", "     ", false, 4, false, "End Enter", "     ", 1, 13},
      {"Backspace in second cell", "ABCDE", false, 2, false, "Backspace Enter", "BCDE ", 1, 13},
      {"Backspace in first cell", "ABCDE", false, 1, false, "Backspace", "ABCDE", 1, 8},
      {"Del in last cell", "ABCDE", false, 5, false, "Del Enter", "ABCD ", 5, 13},
      {"Del in middle", "ABCDE", false, 2, false, "Del Tab", "ACDE ", 2, 9},
      {"Left in first cell", "ABC", false, 1, false, "Left", "ABC", 1, -75},
      {"Right in last cell", "ABC", false, 3, false, "Right", "ABC", 3, -77},
      {"Home", "ABC", false, 3, false, "Home X Esc", "XBC", 2, 27},
      {"Ins toggles to insert", "ABC ", false, 1, false, "Ins X Enter", "XABC", 2, 13},
      {"other extended key", "ABC", false, 2, false, "F1", "ABC", 2, -59},
      {"type-over replaces all", "HELLO", false, 1, true, "7 Enter", "7    ", 2, 13},
      {"Right cancels type-over", "HELLO", false, 1, true, "Right 7 Enter", "H7LLO", 3, 13},
      {"Backspace keeps type-over", "HELLO", false, 2, true, "Backspace 7 Enter", "7    ", 2, 13},
      {"type-over in insert mode", "HELLO", true, 3, true, "7 8 Enter", "78   ", 3, 13},
      {"cursor left of field clamps", "ABC", false, -4, false, "X Enter", "XBC", 2, 13},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestContext t(c.keys);
    Context& ctx = t.ctx;
    if (c.insert) {
      ctx.screen().cursor.start_line = 3;
      ctx.screen().cursor.end_line = 7;
    }
    // type_over is passed by reference with -1 meaning on, and every case expects it back at 0.
    int16_t type_over = c.type_over ? -1 : 0;
    const int width = static_cast<int>(c.text.size());
    EditResult r = EditLine(ctx, c.text, false, kExitAttr, kEditAttr, kRow, kColumn,
                            kColumn + c.cursor_cell - 1, type_over);
    EXPECT_EQ(FieldCells(ctx, width), c.expected);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.cursor_column, kColumn + c.expected_cursor_cell - 1);
    EXPECT_EQ(r.exit_code, c.expected_exit);
    EXPECT_EQ(type_over, 0);
    // On exit the whole field is redrawn in kExitAttr, while the cell just past it is still 0x07,
    // so nothing beyond width was drawn.
    for (int i = 0; i < width; ++i) EXPECT_EQ(ctx.screen().at(kRow, kColumn + i).attr, kExitAttr);
    EXPECT_EQ(ctx.screen().at(kRow, kColumn + width).attr, 0x07);  // nothing past the field
  }
}

TEST(EditLineTest, UpperCaseFlagAndUsedLength) {
  test::TestContext t("x Enter");
  int16_t type_over = 0;
  EditResult r =
      EditLine(t.ctx, "ab    ", true, kExitAttr, kEditAttr, kRow, kColumn, kColumn + 2, type_over);
  EXPECT_EQ(r.text, "ABX   ");
  EXPECT_EQ(r.used_length, 3);

  test::TestContext blank("Del Del Del Enter");
  r = EditLine(blank.ctx, "abc", false, kExitAttr, kEditAttr, kRow, kColumn, kColumn, type_over);
  EXPECT_EQ(r.text, "   ");
  // Deleting every character leaves blanks and a used length of 0.
  EXPECT_EQ(r.used_length, 0);
}

// A console that records the cursor each time the editor waits for a key.
class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {}
  void Changed() override {}
  int WaitKey() override {
    // The cursor is recorded before a key is taken, so seen[i] is the state in force while key i
    // was awaited; an empty queue answers Esc.
    seen.push_back(screen_.cursor);
    if (keys_.empty()) return kKeyEsc;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int WaitKeyFor(uint32_t) override { return WaitKey(); }
  int PollKey() override { return 0; }
  void Tone(int, int) override {}
  void Bell() override {}
  void SuspendForCommand() override {}
  void ResumeAfterCommand() override {}
  void Close() override {}
  std::vector<CursorState> seen;

 private:
  std::deque<int> keys_;
};

TEST(EditLineTest, CursorShapeFollowsTheModeAndIsRestored) {
  struct ShapeCase {
    int start, end;  // cursor in force at the call
    int first_start, toggled_start, shape_end;
  };
  // A cursor four or more lines tall starts insert mode, and Ins switches shape while keeping the
  // end line: 6-7 becomes 3-7, 3-7 becomes 6-7, 12-13 becomes 6-13 and 6-13 becomes 12-13.
  const std::vector<ShapeCase> cases = {
      {6, 7, 6, 3, 7},      // normal cursor: overtype, Ins gives the half block
      {3, 7, 3, 6, 7},      // half block in force: insert first
      {12, 13, 12, 6, 13},  // 14-line cell
      {6, 13, 6, 12, 13},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "-" << c.end);
    RecordingConsole console({kKeyIns, 'Q', kKeyEnter});
    MemoryPool memory;
    Context ctx(console, memory);
    ctx.screen().cursor.start_line = c.start;
    ctx.screen().cursor.end_line = c.end;
    // A tall cursor starts in insert, so Ins turns it to overtype and Q replaces a; a short one
    // ends up in insert, so Q pushes ab right.
    EditResult r = EditField(ctx, "ab  ", false, kExitAttr, kEditAttr, kRow, kColumn);
    // There are three waits, one per key: the shape at the call, the shape after Ins, and the
    // cursor one cell on after Q.
    ASSERT_EQ(console.seen.size(), 3u);
    EXPECT_EQ(console.seen[0].start_line, c.first_start);
    EXPECT_EQ(console.seen[1].start_line, c.toggled_start);
    EXPECT_EQ(console.seen[1].end_line, c.shape_end);
    EXPECT_TRUE(console.seen[0].visible);
    EXPECT_EQ(console.seen[0].row, kRow);
    EXPECT_EQ(console.seen[0].column, kColumn);
    EXPECT_EQ(console.seen[2].column, kColumn + 1);
    // Afterwards the cursor is hidden and its original lines are put back.
    EXPECT_FALSE(ctx.screen().cursor.visible);
    EXPECT_EQ(ctx.screen().cursor.start_line, c.start);
    EXPECT_EQ(ctx.screen().cursor.end_line, c.end);
    // The first key decided the mode: insert keeps "ab", overtype replaces 'a'.
    EXPECT_EQ(r.text, c.end - c.start + 1 >= 4 ? "Qb  " : "Qab ");
  }
}

TEST(EditFieldTest, ExitCodesAreMappedForTheCaller) {
  struct FieldCase {
    std::string keys;
    int exit;
    std::string text;
  };
  // Tab and Down both map to -80 and ShiftTab and Up both to -72, while F1 and PgDn keep their own
  // negative codes.
  const std::vector<FieldCase> cases = {
      {"Tab", -80, "ABC  "},
      {"ShiftTab", -72, "ABC  "},
      {"Up", -72, "ABC  "},
      {"Down", -80, "ABC  "},
      {"F1", -59, "ABC  "},
      {"Esc", 27, "ABC  "},
      {"Enter", 13, "ABC  "},
      {"PgDn", -81, "ABC  "},
      // A character typed into the last cell leaves the field like Enter.
      {"End x y", 13, "ABCxy"},
      // Boundary keys keep the edit going.
      {"Left Backspace X Enter", 13, "XBC  "},
      {"End Right Right Right q", 13, "ABCDq"},
      {"Right Left Left Left Z Enter", 13, "ZBC  "},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.keys);
    test::TestContext t(c.keys);
    // The End Right case starts with four letters, so End lands on the last cell and the extra
    // Rights stay there; q typed there ends the field.
    const std::string start = c.keys.rfind("End Right", 0) == 0 ? "ABCD " : "ABC  ";
    EditResult r = EditField(t.ctx, start, false, kExitAttr, kEditAttr, kRow, kColumn);
    EXPECT_EQ(r.exit_code, c.exit);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(FieldCells(t.ctx, 5), c.text);
    EXPECT_EQ(t.ctx.screen().at(kRow, kColumn).attr, kExitAttr);
    EXPECT_FALSE(t.ctx.screen().cursor.visible);
  }
}

TEST(EditFieldTest, TypeOverComesFromSwitch34AndLeavesItSet) {
  for (int16_t sw : {int16_t{-1}, int16_t{0}}) {
    SCOPED_TRACE(sw);
    test::TestContext t("9 Enter");
    // A switch value of -1 turns type-over on for the call; EditField reads the switch and does
    // not clear it.
    t.ctx.state.switches[kSwitchTypeOver] = sw;
    EditResult r = EditField(t.ctx, "1234", false, kExitAttr, kEditAttr, kRow, kColumn);
    EXPECT_EQ(r.text, sw == -1 ? "9   " : "9234");
    EXPECT_EQ(t.ctx.state.switches[kSwitchTypeOver], sw);
  }
  // Cancelled by Left in the first cell, type-over stays cancelled when the edit goes on.
  test::TestContext t("Left 9 Enter");
  t.ctx.state.switches[kSwitchTypeOver] = -1;
  // Left in the first cell does not end EditField but does cancel type-over, so 9 overwrites only
  // the first cell.
  EXPECT_EQ(EditField(t.ctx, "1234", false, kExitAttr, kEditAttr, kRow, kColumn).text, "9234");
}

TEST(EditFieldTest, TrailingNulBytesBecomeBlanks) {
  test::TestContext t("Enter");
  EditResult r =
      EditField(t.ctx, std::string("AB\0\0", 4), false, kExitAttr, kEditAttr, kRow, kColumn);
  // Trailing NUL bytes are drawn and returned as blanks and are not counted in used_length.
  EXPECT_EQ(r.text, "AB  ");
  EXPECT_EQ(FieldCells(t.ctx, 4), "AB  ");
  EXPECT_EQ(r.used_length, 2);
}

}  // namespace
}  // namespace brax
