/*
 * Tests the text-screen drawing helpers against an in-memory 25 by 80 screen with rows and columns
 * counted from 1. They cover writing, reading, filling, frames, windows with titles and shadows,
 * centring, scrolling, saving and restoring rectangles, and the product heading. The fixture owns
 * one test context and adds helpers to read cells, paint the whole screen, switch the colour
 * setting and list the cells that differ from a copied buffer. Most tests use that list to prove
 * that nothing outside the expected cells was written. Tests that depend on colour set the switch
 * first, since shadows and message box attributes follow it.
 */
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/test_context.h"

namespace brax {
namespace {

class ToolkitTest : public ::testing::Test {
 protected:
  Context& ctx() { return t_.ctx; }
  Cell& at(int row, int column) { return t_.ctx.screen().at(row, column); }
  // Colour on is stored as -1 in switch 4 and colour off as 0; the shadow and message box tests
  // take their expected attributes from this setting.
  void SetColour(bool colour) { t_.ctx.state.switches[4] = colour ? -1 : 0; }
  // Every cell in the given character and attribute.
  void Paint(uint8_t ch, uint8_t attr) {
    for (auto& row : t_.ctx.screen().cells) {
      for (Cell& cell : row) cell = {ch, attr};
    }
  }
  // Reads all 80 columns through ReadText itself, so checks that use Row also rely on ReadText
  // being right.
  std::string Row(int row) { return ReadText(ctx(), row, 1, 80); }
  // Cells that differ from `before`, as "row,column" texts.
  std::vector<std::string> Changes(const TextBuffer& before) {
    std::vector<std::string> out;
    // Walks rows, then columns, from 1, so the list comes out in screen order; the exact list
    // comparisons below depend on that order.
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        const Cell& a = before.at(r, c);
        const Cell& b = t_.ctx.screen().at(r, c);
        if (a.ch != b.ch || a.attr != b.attr)
          out.push_back(std::to_string(r) + "," + std::to_string(c));
      }
    }
    return out;
  }
  test::TestContext t_;
};

TEST_F(ToolkitTest, ScreenStartsBlankLightGrey) {
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      ASSERT_EQ(at(r, c).ch, ' ');
      ASSERT_EQ(at(r, c).attr, 0x07);
    }
  }
}

// A write runs on from column 80 to column 1 of the next row, so four characters starting at row
// 1, column 79 put 'c' and 'd' at the start of row 2.
TEST_F(ToolkitTest, PutTextWrapsAndStopsAtTheEndOfTheScreen) {
  PutText(ctx(), "abcd", 1, 79, 0x1F);
  EXPECT_EQ(ReadText(ctx(), 1, 79, 4), "abcd");
  EXPECT_EQ(at(2, 1).ch, 'c');
  EXPECT_EQ(at(2, 2).attr, 0x1F);
  TextBuffer before = ctx().screen();
  PutText(ctx(), "xyz", 25, 79, 0x70);  // 'z' would be past row 25
  EXPECT_EQ(ReadText(ctx(), 25, 79, 2), "xy");
  // Only the cells for 'x' and 'y' changed, so the character past row 25, column 80 is dropped
  // rather than wrapped back to row 1.
  EXPECT_EQ(Changes(before), (std::vector<std::string>{"25,79", "25,80"}));
  before = ctx().screen();
  // Empty text, a start below row 25 and a start wholly before the screen must each leave every
  // cell as it was.
  PutText(ctx(), "", 5, 5, 0x70);
  PutText(ctx(), "far", 26, 1, 0x70);
  PutText(ctx(), "neg", 0, -10, 0x70);
  PutText(ctx(), "ok", 1, 0, 0x70);  // only the cell at column 1 is on the screen
  EXPECT_EQ(Changes(before), (std::vector<std::string>{"1,1"}));
  // Column 0 is one cell before column 1, so 'o' falls off the screen and 'k' lands in column 1.
  EXPECT_EQ(at(1, 1).ch, 'k');
}

// An attribute of 255 or -1 writes only the characters and leaves each cell's attribute as it was.
// The loop writes the same row once with each value, and FillRect with 255 behaves the same way.
TEST_F(ToolkitTest, AttributeKeepValuesWriteOnlyCharacters) {
  FillRect(ctx(), 3, 3, 5, 20, 0x4E, '.');
  for (int keep : {255, -1}) {
    SCOPED_TRACE(keep);
    PutText(ctx(), "Hello", 4, 5, keep);
    // Reading one cell on each side shows that the fill's dots still frame the text.
    EXPECT_EQ(ReadText(ctx(), 4, 4, 7), ".Hello.");
    for (int c = 3; c <= 20; ++c) EXPECT_EQ(at(4, c).attr, 0x4E);
  }
  FillRect(ctx(), 3, 3, 3, 20, 255, '#');
  EXPECT_EQ(at(3, 10).ch, '#');
  EXPECT_EQ(at(3, 10).attr, 0x4E);
}

// ReadText wraps the same way PutText does. Reading three cells from the last cell gives three
// blanks, so cells off the screen read as spaces instead of shortening the result.
TEST_F(ToolkitTest, ReadTextRunsOnAcrossRows) {
  PutText(ctx(), "endstart", 3, 77, 0x07);
  EXPECT_EQ(ReadText(ctx(), 3, 77, 8), "endstart");
  EXPECT_EQ(ReadText(ctx(), 25, 80, 3), "   ");
  EXPECT_EQ(ReadText(ctx(), 1, 1, 0), "");
}

// Each case fills a 4 by 4 square with dots, frames it and checks the border rows and columns.
// Border cells take the style's characters and the frame attribute, while the inside keeps its
// dots and attribute. For styles 7 and 32, the style number itself is every border character.
TEST_F(ToolkitTest, FrameStyles) {
  struct Case {
    int style;
    std::string top, middle, bottom;
  } cases[] = {
      {1, "\xDA\xC4\xC4\xBF", "\xB3..\xB3", "\xC0\xC4\xC4\xD9"},
      {2, "\xC9\xCD\xCD\xBB", "\xBA..\xBA", "\xC8\xCD\xCD\xBC"},
      {3, "\xD5\xCD\xCD\xB8", "\xB3..\xB3", "\xD4\xCD\xCD\xBE"},
      {4, "\xD6\xC4\xC4\xB7", "\xBA..\xBA", "\xD3\xC4\xC4\xBD"},
      {7, "\x07\x07\x07\x07", "\x07..\x07", "\x07\x07\x07\x07"},
      {32, "    ", " .. ", "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    FillRect(ctx(), 5, 10, 8, 13, 0x07, '.');
    DrawFrame(ctx(), 5, 10, 8, 13, c.style, 0x1E);
    EXPECT_EQ(ReadText(ctx(), 5, 10, 4), c.top);
    EXPECT_EQ(ReadText(ctx(), 6, 10, 4), c.middle);
    EXPECT_EQ(ReadText(ctx(), 7, 10, 4), c.middle);
    EXPECT_EQ(ReadText(ctx(), 8, 10, 4), c.bottom);
    EXPECT_EQ(at(6, 10).attr, 0x1E);
    EXPECT_EQ(at(6, 11).attr, 0x07);  // the inside is not touched
  }
}

TEST_F(ToolkitTest, FullScreenWindowOfBlanks) {
  Paint('x', 0x1F);
  // A window that covers the whole screen with style 32 blanks every cell in the window attribute,
  // so a window fills its inside as well as drawing its frame.
  DrawWindow(ctx(), "", "", 1, 1, 25, 80, 32, 0x70, false);
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      ASSERT_EQ(at(r, c).ch, ' ');
      ASSERT_EQ(at(r, c).attr, 0x70);
    }
  }
}

TEST_F(ToolkitTest, WindowTextCentredOnTheScreenRow) {
  // Text is centred on the screen, not inside the window: 20 characters start at (80 - 20) / 2 + 1
  // = 31, on row 12, the middle of rows 10 to 14.
  DrawWindow(ctx(), "", "twenty characters!!!", 10, 5, 14, 75, 32, 0x4E, false);
  EXPECT_EQ(ReadText(ctx(), 12, 31, 20), "twenty characters!!!");
  EXPECT_EQ(at(12, 30).ch, ' ');
  EXPECT_EQ(at(12, 31).attr, 0x4E);
}

TEST_F(ToolkitTest, WindowTitleBetweenTeeCharacters) {
  // The title follows the corner and one border cell, is set between the two tee cells, and takes
  // the window attribute; the row below starts with the side border and then blanks.
  DrawWindow(ctx(), "Title", "", 5, 10, 9, 40, 2, 0x1F, false);
  EXPECT_EQ(ReadText(ctx(), 5, 10, 10), "\xC9\xCD\xB4Title\xC3\xCD");
  EXPECT_EQ(at(5, 13).attr, 0x1F);
  EXPECT_EQ(ReadText(ctx(), 6, 10, 3), "\xBA  ");
}

TEST_F(ToolkitTest, ShadowOnlyOnColourDisplay) {
  Paint('s', 0x1F);
  SetColour(false);
  TextBuffer before = ctx().screen();
  DrawWindow(ctx(), "", "", 3, 5, 23, 75, 1, 0x30, true);
  // With colour off, every changed cell lies inside the window, so no shadow is drawn.
  for (const std::string& cell : Changes(before)) {
    int r = std::stoi(cell), c = std::stoi(cell.substr(cell.find(',') + 1));
    ASSERT_TRUE(r >= 3 && r <= 23 && c >= 5 && c <= 75) << cell;
  }

  Paint('s', 0x1F);
  SetColour(true);
  // With colour on, the shadow is offset one row down and two columns right of the window at rows
  // 3 to 23 and columns 5 to 75. That gives columns 76 and 77 on rows 4 to 24, plus row 24 from
  // column 7. Only attributes change; the 's' characters stay.
  DrawWindow(ctx(), "", "", 3, 5, 23, 75, 1, 0x30, true);
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      bool inside = r >= 3 && r <= 23 && c >= 5 && c <= 75;
      bool shadow = (r >= 4 && r <= 24 && (c == 76 || c == 77)) || (r == 24 && c >= 7 && c <= 76);
      if (inside) continue;
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      EXPECT_EQ(at(r, c).ch, 's');
      EXPECT_EQ(at(r, c).attr, shadow ? 0x08 : 0x1F);
    }
  }
}

TEST_F(ToolkitTest, ShadowPastTheScreenEdgeIsCut) {
  SetColour(true);
  // The bottom shadow row would be row 26, so it is cut; row 25 left of the window keeps the
  // default attribute, and the frame's bottom-right cell is still drawn at 25,80.
  DrawWindow(ctx(), "", "", 20, 70, 25, 80, 1, 0x30, true);
  EXPECT_EQ(at(25, 69).attr, 0x07);
  EXPECT_EQ(at(25, 80).ch, 0xD9);
}

TEST_F(ToolkitTest, BarWindowFillsOneRowWithoutFrame) {
  SetColour(true);
  Paint('.', 0x07);
  // A window one row tall gets no frame or title. The row is blanked and the text centred at (80 -
  // 3) / 2 + 1 = 39, leaving 38 blanks before "bar" and 39 after it.
  DrawWindow(ctx(), "Ignored", "bar", 25, 1, 25, 80, 1, 0x70, false);
  EXPECT_EQ(Row(25), std::string(38, ' ') + "bar" + std::string(39, ' '));
  EXPECT_EQ(Row(24), std::string(80, '.'));
  DrawWindow(ctx(), "", "", 3, 10, 3, 20, 1, 0x70, true);
  EXPECT_EQ(ReadText(ctx(), 3, 9, 13), ". " + std::string(10, ' ') + ".");
  // The same offset applies to a one-row window: row 3 beside the window is untouched, and row 4
  // is shaded from column 12 (not 11) through column 22.
  EXPECT_EQ(at(3, 21).attr, 0x07);
  EXPECT_EQ(at(4, 21).attr, 0x08);
  EXPECT_EQ(at(4, 22).attr, 0x08);
  EXPECT_EQ(at(4, 12).attr, 0x08);
  EXPECT_EQ(at(4, 11).attr, 0x07);
}

TEST_F(ToolkitTest, CentreTextColumns) {
  // A text longer than the row starts where (80 - length) / 2 + 1 puts it: left of column 1 is
  // the row above, and the text runs on into the rows below.
  struct Case {
    // Division truncates toward zero. So 81 characters give (80 - 81) / 2 + 1 = 1 and start in
    // column 1, while 82 give -1 + 1 = 0, which is one cell before row 12, at column 80 of row 11.
    int length, row, column;
  } cases[] = {{20, 12, 31}, {78, 12, 2}, {79, 12, 1},  {80, 12, 1},  {1, 12, 40},
               {2, 12, 40},  {81, 12, 1}, {82, 11, 80}, {85, 11, 79}, {96, 11, 73}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ClearScreen(ctx());
    CentreText(ctx(), std::string(c.length, 'x'), 12, 0x07);
    EXPECT_EQ(at(c.row, c.column).ch, 'x');
    // The cell just before the first 'x' is the previous column, or column 80 of the row above
    // when the text starts in column 1.
    const int before = c.column > 1 ? c.column - 1 : 80;
    EXPECT_EQ(at(c.column > 1 ? c.row : c.row - 1, before).ch, ' ');
    // Cells are counted from 0 at row 1, column 1. For 96 characters starting at 11,73 the last
    // cell is 10*80 + 72 + 95 = 967, which is row 13, column 8.
    const int last_cell = (c.row - 1) * 80 + (c.column - 1) + c.length - 1;
    EXPECT_EQ(at(last_cell / 80 + 1, last_cell % 80 + 1).ch, 'x');
    const int after = last_cell + 1;
    EXPECT_EQ(at(after / 80 + 1, after % 80 + 1).ch, ' ');
  }
  // Only what would fall off the screen is dropped: 130 characters before the first cell.
  std::string long_text;
  // Cycling through 23 letters makes positions tell apart. The start column is (80 - 2100) / 2 + 1
  // = -1009, which is cell 880 - 1010 = -130, so 130 characters fall before the screen. The last
  // one lands on cell 1969, at row 25, column 50.
  for (int i = 0; i < 2100; ++i) long_text += static_cast<char>('A' + i % 23);
  ClearScreen(ctx());
  CentreText(ctx(), long_text, 12, 0x07);
  EXPECT_EQ(at(1, 1).ch, static_cast<uint8_t>(long_text[130]));
  EXPECT_EQ(at(25, 50).ch, static_cast<uint8_t>(long_text[2099]));
  EXPECT_EQ(at(25, 51).ch, ' ');
  TextBuffer before = ctx().screen();
  // An empty text changes no cell.
  CentreText(ctx(), "", 12, 0x70);
  EXPECT_TRUE(Changes(before).empty());
}

TEST_F(ToolkitTest, MessageBoxColourAndMonochrome) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour);
    ClearScreen(ctx());
    SetColour(colour);
    // The frame and the centred text are the same with colour on or off. "Note" starts at (80 - 4)
    // / 2 + 1 = 39, and the frame spans 10,10 to 14,70. Colour decides the text attribute and
    // whether the cells one row down and two columns right, at 15,12 and 11,71, are shaded.
    MessageBox(ctx(), "Note");
    EXPECT_EQ(ReadText(ctx(), 10, 10, 2), "\xDA\xC4");
    EXPECT_EQ(ReadText(ctx(), 14, 69, 2), "\xC4\xD9");
    EXPECT_EQ(ReadText(ctx(), 12, 39, 4), "Note");
    EXPECT_EQ(at(12, 39).attr, colour ? 0x30 : 0x70);
    EXPECT_EQ(at(15, 12).attr, colour ? 0x08 : 0x07);
    EXPECT_EQ(at(11, 71).attr, colour ? 0x08 : 0x07);
  }
}

TEST_F(ToolkitTest, ScrollKeepsAttributesOfFreedLines) {
  // Each of rows 1 to 5 gets three copies of its digit in attribute 0x10 times the row number.
  // "edge" just right of the rectangle shows that scrolling stays within columns 1 to 3.
  for (int r = 1; r <= 5; ++r) PutText(ctx(), std::string(3, '0' + r), r, 1, 0x10 * r);
  PutText(ctx(), "edge", 1, 4, 0x07);
  // Scrolling up by 2 moves row 3 to row 1 and row 5 to row 3, each with its attribute. The two
  // freed rows become blanks but keep the attributes they already had, 0x40 and 0x50.
  ScrollUp(ctx(), 1, 1, 5, 3, 2);
  EXPECT_EQ(ReadText(ctx(), 1, 1, 7), "333edge");
  EXPECT_EQ(at(1, 1).attr, 0x30);
  EXPECT_EQ(ReadText(ctx(), 3, 1, 3), "555");
  EXPECT_EQ(ReadText(ctx(), 4, 1, 3), "   ");
  EXPECT_EQ(at(4, 1).attr, 0x40);
  EXPECT_EQ(at(5, 2).attr, 0x50);

  // Scrolling down by 1 moves each row one lower and blanks row 1, which keeps attribute 0x30,
  // left there by the scroll up.
  ScrollDown(ctx(), 1, 1, 5, 3, 1);
  EXPECT_EQ(ReadText(ctx(), 1, 1, 3), "   ");
  EXPECT_EQ(at(1, 1).attr, 0x30);
  EXPECT_EQ(ReadText(ctx(), 2, 1, 3), "333");
  EXPECT_EQ(ReadText(ctx(), 4, 1, 3), "555");

  ScrollUp(ctx(), 1, 1, 5, 3, 9);  // more lines than the rectangle holds blanks it
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(ReadText(ctx(), r, 1, 3), "   ");
  ScrollDown(ctx(), 20, 70, 30, 90, 2);  // reaching off the screen is cut, not a fault
}

TEST_F(ToolkitTest, ClearScreenAndCursor) {
  Paint('q', 0x4F);
  ctx().screen().cursor.row = 9;
  ctx().screen().cursor.column = 33;
  // Clearing blanks every cell in the default attribute and moves the cursor back to row 1, column
  // 1.
  ClearScreen(ctx());
  EXPECT_EQ(Row(13), std::string(80, ' '));
  EXPECT_EQ(at(25, 80).attr, 0x07);
  EXPECT_EQ(ctx().screen().cursor.row, 1);
  EXPECT_EQ(ctx().screen().cursor.column, 1);
}

TEST_F(ToolkitTest, SaveAndRestoreRect) {
  PutText(ctx(), "abc", 2, 2, 0x1E);
  PutText(ctx(), "def", 3, 2, 0x2F);
  // SaveRect copies a rectangle's characters and attributes, here 2 rows by 3 columns, giving 6
  // cells. RestoreRect writes them back in place, undoing later drawing only inside the rectangle.
  SavedRect saved = SaveRect(ctx(), 2, 2, 3, 4);
  ASSERT_EQ(saved.cells.size(), 6u);
  MessageBox(ctx(), "over");
  FillRect(ctx(), 1, 1, 25, 80, 0x70, 'z');
  RestoreRect(ctx(), saved);
  EXPECT_EQ(ReadText(ctx(), 2, 1, 5), "zabcz");
  EXPECT_EQ(ReadText(ctx(), 3, 2, 3), "def");
  EXPECT_EQ(at(3, 4).attr, 0x2F);
  EXPECT_EQ(at(2, 2).attr, 0x1E);

  SavedRect edge = SaveRect(ctx(), 24, 79, 26, 81);  // partly off the screen
  FillRect(ctx(), 24, 79, 25, 80, 0x07, ' ');
  // Only the part on the screen was saved, so restoring puts back the 'z' that the blank fill
  // covered at 25,80.
  RestoreRect(ctx(), edge);
  EXPECT_EQ(at(25, 80).ch, 'z');
}

TEST_F(ToolkitTest, FarOffCoordinatesChangeNothing) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  // Colour is on so that windows would also try to draw shadows. Each call below uses the most
  // extreme int values or coordinates far off the screen and must leave every cell as it was.
  SetColour(true);
  TextBuffer before = ctx().screen();
  for (int far : {kMin, kMax, -5000, 5000}) {
    SCOPED_TRACE(far);
    PutText(ctx(), "text", far, far, 0x70);
    PutText(ctx(), "text", 1, far, 0x70);
    EXPECT_EQ(ReadText(ctx(), far, far, 3), "   ");
    FillRect(ctx(), far, far, far, far, 0x70, 'x');
    DrawFrame(ctx(), far, far, far, far, 1, 0x70);
    DrawWindow(ctx(), "T", "x", far, far, far, far, 1, 0x70, true);
    ScrollUp(ctx(), far, far, far, far, kMax);
    ScrollDown(ctx(), 1, 1, 25, 80, kMin);
    RestoreRect(ctx(), SaveRect(ctx(), far, far, far, far));
  }
  EXPECT_TRUE(Changes(before).empty());
}

TEST_F(ToolkitTest, ProductHeadingCentredOnRowTwoKeepingColours) {
  // Every record holds the same sentence, so the heading does not depend on record numbering.
  constexpr int kRecords = 40;
  // The message texts are read from 80-byte records held in memory; 40 of them cover message 31,
  // which the heading is looked up as.
  ctx().texts.image = ctx().memory.Allocate(80 * kRecords);
  ctx().texts.count = kRecords;
  std::string record = "Heading of @OPTEXT@";
  record.resize(80, ' ');
  for (int i = 0; i < kRecords; ++i)
    record.copy(reinterpret_cast<char*>(ctx().texts.image.data()) + 80 * i, 80);
  ctx().product_title = "Braxmoor";
  // The expected heading comes from the same lookup, message 31 with the product title, and must
  // contain that title.
  std::string heading = ctx().Msg(31, ctx().product_title);
  ASSERT_NE(heading.find("Braxmoor"), std::string::npos);
  FillRect(ctx(), 2, 1, 2, 80, 0x4E, ' ');
  DrawProductHeading(ctx());
  // The heading is expected at the usual centre column (80 - length) / 2 + 1, and all 80 cells of
  // row 2 must keep the fill attribute.
  int column = (80 - static_cast<int>(heading.size())) / 2 + 1;
  EXPECT_EQ(ReadText(ctx(), 2, column, static_cast<int>(heading.size())), heading);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(at(2, c).attr, 0x4E);
}

}  // namespace
}  // namespace brax
