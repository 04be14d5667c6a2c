// Drawing on the 80x25 text screen: text, rectangles, frames, windows, boxes, scrolling.
// Rows and columns count from 1; attribute 255 (or -1) keeps the attribute already in a cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/context.h"

namespace brax {

constexpr int kKeepAttr = 255;
constexpr int kShadowAttr = 0x08;

// Writes the characters from the given cell on, wrapping to column 1 of the next row.
void PutText(Context& ctx, std::string_view text, int row, int column, int attr);
std::string ReadText(Context& ctx, int row, int column, int length);
void FillRect(Context& ctx, int top, int left, int bottom, int right, int attr, char ch);
void DrawFrame(Context& ctx, int top, int left, int bottom, int right, int style, int attr);
void DrawWindow(Context& ctx, std::string_view title, std::string_view text, int top, int left,
                int bottom, int right, int style, int attr, bool shadow);
void CentreText(Context& ctx, std::string_view text, int row, int attr);
void MessageBox(Context& ctx, std::string_view text);
void ScrollUp(Context& ctx, int top, int left, int bottom, int right, int lines);
void ScrollDown(Context& ctx, int top, int left, int bottom, int right, int lines);
void ClearScreen(Context& ctx);

struct SavedRect {
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Cell> cells;
};
SavedRect SaveRect(Context& ctx, int top, int left, int bottom, int right);
void RestoreRect(Context& ctx, const SavedRect& saved);

// Message 31 with the product title, centred on row 2 in the colours already there.
void DrawProductHeading(Context& ctx);

}  // namespace brax
