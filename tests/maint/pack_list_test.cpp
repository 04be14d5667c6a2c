#include "maint/pack_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/toolkit.h"
#include "support/test_context.h"

namespace brax {
namespace {

MessageHeader Line(int n) {
  MessageHeader header;
  header.SetField(kHdrTo, 25, "TO " + std::to_string(n));
  header.SetField(kHdrFrom, 25, "FROM " + std::to_string(n));
  header.SetField(kHdrSubject, 25, "SUBJECT " + std::to_string(n));
  return header;
}

// Every row of the screen: its characters, then its attributes in hex.
std::vector<std::string> Rows(Context& ctx) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text, attrs;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = ctx.screen().at(row, column);
      text += static_cast<char>(cell.ch);
      attrs += "0123456789ABCDEF"[cell.attr >> 4];
      attrs += "0123456789ABCDEF"[cell.attr & 15];
    }
    rows.push_back(text + " " + attrs);
  }
  return rows;
}

// Each line drawn on its own: the rows scroll up by one once the last is taken.
void DrawOneByOne(Context& ctx, int lines) {
  int row = PackList::kTop - 1;
  for (int n = 0; n < lines; ++n) {
    if (++row > PackList::kBottom) {
      ScrollUp(ctx, PackList::kTop, 6, PackList::kBottom, 75, 1);
      row = PackList::kBottom;
    }
    const MessageHeader header = Line(n);
    const int attr = n % 3 == 0 ? 0x1E : 0x1B;
    PutText(ctx, header.FieldView(kHdrTo, 20), row, 7, attr);
    PutText(ctx, header.FieldView(kHdrFrom, 20), row, 29, attr);
    PutText(ctx, header.FieldView(kHdrSubject, 25), row, 51, attr);
  }
}

// Drawn in batches of the sizes given, in turn, the screen is the one drawn line by line.
TEST(PackListTest, BatchesLeaveTheScreenOfLinesDrawnOneByOne) {
  struct Case {
    int lines;
    std::vector<int> batches;
  };
  const std::vector<Case> cases = {
      {1, {1}},         {13, {13}},       {14, {14}},          {15, {15}},
      {30, {3, 27}},    {30, {13, 1, 16}}, {40, {14, 14, 12}}, {300, {256, 44}},
      {29, {1, 1, 27}}, {500, {7, 493}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    test::TestContext want, got;
    for (test::TestContext* t : {&want, &got}) {
      FillRect(t->ctx, 1, 1, 25, 80, 0x1F, '.');
    }
    DrawOneByOne(want.ctx, c.lines);
    PackList list;
    int n = 0;
    for (int batch : c.batches) {
      for (int i = 0; i < batch; ++i, ++n) list.Add(Line(n), n % 3 == 0 ? 0x1E : 0x1B);
      list.Draw(got.ctx);
    }
    ASSERT_EQ(n, c.lines);
    EXPECT_EQ(Rows(got.ctx), Rows(want.ctx));
  }
}

}  // namespace
}  // namespace brax
