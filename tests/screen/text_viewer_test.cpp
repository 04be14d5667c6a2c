#include "screen/text_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/test_context.h"

namespace brax {
namespace {

// "L07 abcdefghij..." so the line and the horizontal offset both show.
std::string NumberedLines(int count, const std::string& line_end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    char head[16];
    snprintf(head, sizeof head, "L%02d ", n);
    text += head + std::string("abcdefghijklmnopqrstuvwxyz") + line_end;
  }
  return text;
}

// A console that first answers `idle` looks without waiting with "no key", then takes its keys
// from a list; the screen is kept each time a key is taken, as the screen log would.
class IdleThenKeysConsole : public Console {
 public:
  struct Frame {
    bool waited;
    TextBuffer screen;
  };
  IdleThenKeysConsole(int idle, std::vector<int> keys) : idle_(idle), keys_(std::move(keys)) {}
  void Changed() override {}
  int WaitKey() override {
    frames.push_back({true, screen_});
    return next_ < keys_.size() ? keys_[next_++] : kKeyEsc;
  }
  int WaitKeyFor(uint32_t) override { return WaitKey(); }
  int PollKey() override {
    if (idle_ > 0) {
      --idle_;
      return kKeyNone;
    }
    if (next_ >= keys_.size()) return kKeyNone;
    frames.push_back({false, screen_});
    return keys_[next_++];
  }
  void Tone(int, int) override {}
  void Bell() override {}
  void SuspendForCommand() override {}
  void ResumeAfterCommand() override {}
  void Close() override {}
  size_t keys_left() const { return keys_.size() - next_; }
  std::vector<Frame> frames;

 private:
  int idle_;
  std::vector<int> keys_;
  size_t next_ = 0;
};

// Runs the viewer on a file with the given content and keys; keeps the screens seen at each key.
class TextViewerTest : public ::testing::Test {
 protected:
  void View(const std::string& content, int idle, std::vector<int> keys, bool colour = true) {
    const std::string path = dir_.Write("HELP.TXT", content);
    IdleThenKeysConsole console(idle, std::move(keys));
    MemoryPool memory;
    Context ctx(console, memory);
    ctx.state.switches[kSwitchColour] = colour ? -1 : 0;
    ctx.state.strings[kApiProgramDir] = "C:\\QM\\";
    // A recognisable screen to be put back.
    for (auto& row : ctx.screen().cells) {
      for (Cell& cell : row) cell = {'#', 0x1E};
    }
    ctx.screen().cursor = {12, 40, 6, 7, false};
    before_ = ctx.screen();
    ViewTextFile(ctx, path, "Help");
    after_ = ctx.screen();
    keys_left_ = console.keys_left();
    key_frames_.clear();
    all_frames_.clear();
    for (const auto& f : console.frames) {
      if (f.waited) key_frames_.push_back(f.screen);
      all_frames_.push_back(f.screen);
    }
  }
  static std::string Text(const TextBuffer& s, int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(s.at(row, column + i).ch));
    return text;
  }
  // The 15 panel rows of a screen, each 68 characters.
  static std::vector<std::string> Panel(const TextBuffer& s) {
    std::vector<std::string> rows;
    for (int r = 4; r <= 18; ++r) rows.push_back(Text(s, r, 7, 68));
    return rows;
  }
  static std::string Shown(int line, int offset = 1) {
    char head[16];
    snprintf(head, sizeof head, "L%02d ", line);
    std::string text = (head + std::string("abcdefghijklmnopqrstuvwxyz")).substr(offset - 1);
    text.resize(68, ' ');
    return text;
  }
  bool ScreenRestored() const {
    return std::memcmp(before_.cells, after_.cells, sizeof before_.cells) == 0 &&
           after_.cursor.row == 12 && after_.cursor.column == 40 && !after_.cursor.visible;
  }

  test::TempDir dir_;
  TextBuffer before_, after_;
  size_t keys_left_ = 0;
  std::vector<TextBuffer> key_frames_;  // screens at each wait for a key
  std::vector<TextBuffer> all_frames_;  // looks without waiting as well
};

TEST_F(TextViewerTest, TwentyLinesEndAndPaging) {
  // Four idle looks let indexing finish (16 lines at the start, 4 more) before End is read.
  View(NumberedLines(20), 4, {kKeyEnd, kKeyEsc});
  ASSERT_EQ(key_frames_.size(), 2u);
  auto panel = Panel(key_frames_[1]);
  for (int r = 0; r < 15; ++r) EXPECT_EQ(panel[r], Shown(6 + r)) << r;
  EXPECT_TRUE(ScreenRestored());

  View(NumberedLines(20), 4, {kKeyPgDn, kKeyPgDn, kKeyUp});
  ASSERT_EQ(key_frames_.size(), 2u);
  EXPECT_EQ(keys_left_, 1u);  // the second PgDn closed the viewer
  panel = Panel(key_frames_[1]);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(panel[r], Shown(16 + r));
  for (int r = 5; r < 15; ++r) EXPECT_EQ(panel[r], std::string(68, ' '));
  EXPECT_TRUE(ScreenRestored());
}

TEST_F(TextViewerTest, OffsetAfterRightTwiceHoldsForScrolledLines) {
  View(NumberedLines(20), 4,
       {kKeyRight, kKeyRight, kKeyDown, kKeyUp, kKeyUp, kKeyLeft, kKeyLeft, kKeyLeft, kKeyEsc});
  ASSERT_EQ(key_frames_.size(), 9u);
  auto after_right = Panel(key_frames_[2]);
  for (int r = 0; r < 15; ++r) EXPECT_EQ(after_right[r], Shown(1 + r, 11)) << r;
  auto after_down = Panel(key_frames_[3]);
  EXPECT_EQ(after_down[0], Shown(2, 11));
  EXPECT_EQ(after_down[14], Shown(16, 11));
  auto after_up = Panel(key_frames_[4]);
  EXPECT_EQ(after_up[0], Shown(1, 11));
  EXPECT_EQ(after_up[14], Shown(15, 11));
  EXPECT_EQ(Panel(key_frames_[5]), after_up);  // Up on the first line does nothing
  EXPECT_EQ(Panel(key_frames_[7])[0], Shown(1, 1));
  EXPECT_EQ(Panel(key_frames_[8])[0], Shown(1, 1));  // Left at offset 1 does nothing
}

TEST_F(TextViewerTest, IndexesBetweenKeysAndStopsAtFourThousandLines) {
  // Keys pressed at once on a long file: End sees only the lines indexed so far (17).
  View(NumberedLines(100), 0, {kKeyEnd, kKeyEsc});
  EXPECT_EQ(key_frames_.size(), 0u);  // both keys came through looks without waiting
  ASSERT_EQ(all_frames_.size(), 2u);
  EXPECT_EQ(Panel(all_frames_[1])[0], Shown(3));
  EXPECT_EQ(Panel(all_frames_[1])[14], Shown(17));
  // 31 is past the 18 lines indexed by the second PgDn: closed, Esc never read.
  View(NumberedLines(100), 0, {kKeyPgDn, kKeyPgDn, kKeyEsc});
  EXPECT_EQ(keys_left_, 1u);
  EXPECT_TRUE(ScreenRestored());

  // Indexing stops at 4000 lines, then keys are waited for.
  View(NumberedLines(4100, "\n"), 1000000, {kKeyEnd, kKeyEsc});
  ASSERT_EQ(key_frames_.size(), 2u);
  const auto panel = Panel(key_frames_[1]);
  EXPECT_EQ(panel[0].substr(0, 5), "L3986");
  EXPECT_EQ(panel[14].substr(0, 5), "L4000");
}

TEST_F(TextViewerTest, FrameLastLineAndPlaceholders) {
  View("first\r\n@API$(5) is home\r\nno line end", 0, {kKeyEsc});
  ASSERT_EQ(key_frames_.size(), 1u);
  const TextBuffer& f = key_frames_[0];
  auto at = [&](int row, int column) {
    return std::make_pair(int{f.at(row, column).ch}, int{f.at(row, column).attr});
  };
  EXPECT_EQ(Text(f, 4, 7, 5), "first");
  EXPECT_EQ(Text(f, 5, 7, 14), "C:\\QM\\ is home");
  EXPECT_EQ(Text(f, 6, 7, 11), "no line end");
  EXPECT_EQ(Text(f, 7, 7, 68), std::string(68, ' '));
  EXPECT_EQ(Text(f, 2, 39, 4), "Help");
  EXPECT_EQ(at(1, 1), std::make_pair(218, 0x70));
  EXPECT_EQ(at(3, 5), std::make_pair(219, 0x78));
  EXPECT_EQ(at(3, 6), std::make_pair(223, 0x38));
  EXPECT_EQ(at(10, 76), std::make_pair(219, 0x7F));
  EXPECT_EQ(at(19, 6), std::make_pair(220, 0x3F));
  EXPECT_EQ(at(4, 7).second, 0x30);
  EXPECT_EQ(at(21, 5), std::make_pair(218, 0x7F));
  EXPECT_EQ(at(21, 6), std::make_pair(196, 0x7F));
  EXPECT_EQ(at(21, 76), std::make_pair(191, 0x70));
  EXPECT_EQ(at(22, 5), std::make_pair(179, 0x7F));
  EXPECT_EQ(at(23, 5), std::make_pair(192, 0x7F));
  EXPECT_EQ(at(23, 6), std::make_pair(196, 0x70));
  EXPECT_FALSE(f.cursor.visible);
  EXPECT_TRUE(ScreenRestored());

  View("mono\r\n", 0, {kKeyEsc}, false);
  ASSERT_EQ(key_frames_.size(), 1u);
  EXPECT_EQ(key_frames_[0].at(3, 5).ch, ' ');
  EXPECT_EQ(key_frames_[0].at(3, 5).attr, 0x07);
  EXPECT_EQ(key_frames_[0].at(21, 5).attr, 0x70);
}

TEST_F(TextViewerTest, EmptyAndMissingFiles) {
  for (int key : {kKeyPgDn, kKeySpace, kKeyEnter, kKeyEsc}) {
    SCOPED_TRACE(key);
    View("", 0, {key, kKeyEsc});
    ASSERT_EQ(key_frames_.size(), 1u);
    for (const auto& row : Panel(key_frames_[0])) EXPECT_EQ(row, std::string(68, ' '));
    EXPECT_TRUE(ScreenRestored());
  }

  test::TestContext t("Esc");
  const TextBuffer before = t.ctx.screen();
  ViewTextFile(t.ctx, dir_.At("NOSUCH.HLP"), "");
  EXPECT_EQ(std::memcmp(before.cells, t.ctx.screen().cells, sizeof before.cells), 0);
  EXPECT_EQ(t.ctx.console.PollKey(), kKeyEsc);  // no key was taken
}

TEST_F(TextViewerTest, NoMemoryForTheTablesShowsNothing) {
  const std::string path = dir_.Write("HELP.TXT", NumberedLines(3));
  test::TestContext t("Esc", "", 1000);
  ViewTextFile(t.ctx, path, "");
  EXPECT_EQ(t.ctx.console.PollKey(), kKeyEsc);
}

}  // namespace
}  // namespace brax
