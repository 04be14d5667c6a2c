#include "packet/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace brax {
namespace {

using Piece = std::pair<std::string, int>;  // line, line end length
using Pieces = std::vector<Piece>;

std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (c == 0x1A) {
      out += "<EOF>";
    } else {
      out += c;
    }
  }
  return out.size() > 200 ? out.substr(0, 200) + "...(" + std::to_string(bytes.size()) + ")"
                          : out;
}

class LineReaderTest : public testing::Test {
 protected:
  // Every piece the reader delivers from `bytes`, starting at `start`.
  Pieces ReadAll(const std::string& bytes, int64_t start = 0) {
    // A fresh name each time: rewriting one file would wait for its old data to reach the disk.
    std::string path = dir_.Write("TEXT" + std::to_string(++files_) + ".DAT", bytes);
    DosFile file;
    EXPECT_EQ(file.Open(path, FileAccess::kRead), kDosOk);
    file.Seek(start);
    LineReader reader;
    reader.Start(file);
    Pieces pieces;
    do {
      std::string line = reader.TakeLine();
      pieces.emplace_back(line, reader.line_end_length());
    } while (reader.state() == 0 && pieces.size() <= bytes.size() + 1);
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(reader.TakeLine(), "");  // the call after the end stops the reader
    EXPECT_TRUE(reader.at_end());
    return pieces;
  }

  test::TempDir dir_;
  int files_ = 0;
};

// Splits as the reader does when the whole file is one chunk: at the first CR of the rest
// (2 with an LF after it), else at the first LF; the last piece loses its trailing 0x1A bytes.
Pieces ReferenceSplit(const std::string& bytes) {
  Pieces pieces;
  size_t pos = 0;
  while (true) {
    size_t cr = bytes.find('\r', pos);
    size_t end = cr != std::string::npos ? cr : bytes.find('\n', pos);
    if (end == std::string::npos) break;
    int length = cr != std::string::npos && cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? 2 : 1;
    pieces.emplace_back(bytes.substr(pos, end - pos), length);
    pos = end + static_cast<size_t>(length);
  }
  std::string last = bytes.substr(pos);
  while (!last.empty() && last.back() == 0x1A) last.pop_back();
  pieces.emplace_back(last, 0);
  return pieces;
}

TEST_F(LineReaderTest, SmallFiles) {
  struct Case {
    std::string bytes;
    Pieces expected;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", {{"A", 2}, {"B", 2}, {"", 0}}},
      {"A\r\nB", {{"A", 2}, {"B", 0}}},
      {"A\rB\nC", {{"A", 1}, {"B", 1}, {"C", 0}}},
      {"A\nB\nC", {{"A", 1}, {"B", 1}, {"C", 0}}},
      {"A\rB\rC\r", {{"A", 1}, {"B", 1}, {"C", 1}, {"", 0}}},
      {"A\r\r\nB", {{"A", 1}, {"", 2}, {"B", 0}}},
      {"\r\n\r\n", {{"", 2}, {"", 2}, {"", 0}}},
      {"A\n\rB", {{"A\n", 1}, {"B", 0}}},
      {"A\r\n\x1A", {{"A", 2}, {"", 0}}},
      {"A\r\n\x1A\x1A\x1A", {{"A", 2}, {"", 0}}},
      {"A\x1A", {{"A", 0}}},
      {"A\x1A\r\nB\x1A" "C", {{"A\x1A", 2}, {"B\x1A" "C", 0}}},  // only the very end is removed
      {"", {{"", 0}}},
      {"\x1A", {{"", 0}}},
      {"\n", {{"", 1}, {"", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(ReadAll(c.bytes), c.expected);
  }
}

TEST_F(LineReaderTest, CrAnywhereInTheChunkWinsOverAnEarlierLf) {
  // Within one chunk a line ends at the first CR when the rest holds one, so LFs before it
  // stay in the line; only when no CR is left do LFs end lines.
  EXPECT_EQ(ReadAll("A\nB\nC\rD\nE"),
            (Pieces{{"A\nB\nC", 1}, {"D", 1}, {"E", 0}}));
  EXPECT_EQ(ReadAll("A\nB\r\nC"), (Pieces{{"A\nB", 2}, {"C", 0}}));
  // With the CR in the next chunk, the LF in this one ends the line.
  std::string bytes = std::string(4090, 'a') + "\nbbbbbbbbbb\rc";
  EXPECT_EQ(ReadAll(bytes), (Pieces{{std::string(4090, 'a'), 1}, {"bbbbbbbbbb", 1}, {"c", 0}}));
}

TEST_F(LineReaderTest, StartsAtTheCurrentPosition) {
  EXPECT_EQ(ReadAll("skip\r\nA\r\nB", 6), (Pieces{{"A", 2}, {"B", 0}}));
  EXPECT_EQ(ReadAll("AB", 5), (Pieces{{"", 0}}));
}

TEST_F(LineReaderTest, ChunkEndBetweenCrAndLfKeepsThePair) {
  std::string first(4095, 'a');
  EXPECT_EQ(ReadAll(first + "\r\nB\r\n"), (Pieces{{first, 2}, {"B", 2}, {"", 0}}));
  // The chunk ends just before the pair.
  std::string shorter(4096, 'a');
  EXPECT_EQ(ReadAll(shorter + "\r\nB"), (Pieces{{shorter, 2}, {"B", 0}}));
  // A chunk ending before CR CR LF keeps the second pair whole.
  EXPECT_EQ(ReadAll(shorter + "\r\r\nB"), (Pieces{{shorter, 1}, {"", 2}, {"B", 0}}));
}

TEST_F(LineReaderTest, LinesLongerThanAChunkComeBackWhole) {
  for (size_t length : {4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 8194u, 20000u}) {
    SCOPED_TRACE(length);
    std::string longer;
    for (size_t i = 0; i < length; ++i) longer += static_cast<char>('a' + i % 26);
    EXPECT_EQ(ReadAll("x\r\n" + longer + "\r\ny"), (Pieces{{"x", 2}, {longer, 2}, {"y", 0}}));
    EXPECT_EQ(ReadAll(longer), (Pieces{{longer, 0}}));
    EXPECT_EQ(ReadAll(longer + "\x1A"), (Pieces{{longer, 0}}));
  }
}

TEST_F(LineReaderTest, EndOfFileCharactersOnlyAtTheVeryEnd) {
  // The 0x1A run ends the file across a chunk end.
  std::string body = std::string(4094, 'a') + "\r\n";
  EXPECT_EQ(ReadAll(body + std::string(10, '\x1A')),
            (Pieces{{std::string(4094, 'a'), 2}, {"", 0}}));
  std::string text(4095, 'a');
  EXPECT_EQ(ReadAll(text + "\x1A\x1A"), (Pieces{{text, 0}}));
}

TEST_F(LineReaderTest, GeneratedFilesAroundChunkEnds) {
  // Line ends, runs of them and long lines placed on and around the first two chunk ends.
  const std::vector<std::string> cr_patterns = {"\r\n", "\r", "\r\r\n", "\r\n\r\n", "\r\r",
                                                "\r\n\r", "\r\r\r\n"};
  const std::vector<std::string> lf_patterns = {"\n", "\n\n", "\n\n\n"};
  const std::vector<std::string> suffixes = {"", "\r\n", "tail", "tail\r\n\x1A", "\x1A\x1A"};
  int files = 0;
  for (size_t boundary : {4096u, 8192u}) {
    for (int offset = -4; offset <= 3; ++offset) {
      for (bool lf_family : {false, true}) {
        const auto& patterns = lf_family ? lf_patterns : cr_patterns;
        const std::string end = lf_family ? "\n" : "\r\n";
        for (const std::string& pattern : patterns) {
          for (bool short_lines : {false, true}) {
            for (const std::string& suffix : suffixes) {
              if (lf_family && suffix.find('\r') != std::string::npos) continue;
              // The pattern starts at boundary + offset.
              std::string bytes;
              size_t target = boundary + offset;
              if (short_lines) {
                for (size_t n = 1; bytes.size() + n + end.size() + 1 < target; n = n % 97 + 1) {
                  bytes += std::string(n, static_cast<char>('a' + n % 26)) + end;
                }
              }
              bytes += std::string(target - bytes.size(), 'z');
              bytes += pattern + "after" + end + std::string(4100, 'q') + end + "last" + suffix;
              SCOPED_TRACE(testing::Message() << "boundary " << boundary << " offset " << offset
                                              << " pattern " << Printable(pattern)
                                              << (short_lines ? " short lines" : " one line")
                                              << " suffix " << Printable(suffix));
              EXPECT_EQ(ReadAll(bytes), ReferenceSplit(bytes));
              ++files;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(files, 300);
}

TEST_F(LineReaderTest, GeneratedFilesEndingAroundAChunkEnd) {
  for (size_t length = 4090; length <= 4100; ++length) {
    for (const std::string& end : {std::string("\r\n"), std::string("\r"), std::string("\n"),
                                   std::string("\r\n\x1A"), std::string("\x1A")}) {
      std::string bytes = "first\r\n";
      bytes += std::string(length - bytes.size() - end.size(), 'm') + end;
      SCOPED_TRACE(testing::Message() << length << " " << Printable(end));
      EXPECT_EQ(ReadAll(bytes), ReferenceSplit(bytes));
    }
  }
}

TEST_F(LineReaderTest, StartingAgainReplacesTheState) {
  std::string a = dir_.Write("A.DAT", "a1\r\na2\r\na3\r\n");
  std::string b = dir_.Write("B.DAT", "b1\r\nb2");
  DosFile fa, fb;
  ASSERT_EQ(fa.Open(a, FileAccess::kRead), kDosOk);
  ASSERT_EQ(fb.Open(b, FileAccess::kRead), kDosOk);
  LineReader reader;
  reader.Start(fa);
  EXPECT_EQ(reader.TakeLine(), "a1");
  reader.Start(fb);
  EXPECT_EQ(reader.TakeLine(), "b1");
  EXPECT_EQ(reader.TakeLine(), "b2");
  EXPECT_TRUE(reader.at_end());
  // A reader never started, or stopped, gives empty text.
  LineReader idle;
  EXPECT_EQ(idle.TakeLine(), "");
  EXPECT_TRUE(idle.at_end());
  DosFile closed;
  idle.Start(closed);
  EXPECT_EQ(idle.TakeLine(), "");
  EXPECT_TRUE(idle.at_end());
  reader.Start(fa);
  reader.Stop();
  EXPECT_EQ(reader.TakeLine(), "");
}

}  // namespace
}  // namespace brax
