#include "import/packet_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace brax {
namespace {

constexpr uint32_t kBlock = 128;
constexpr uint32_t kCopyChunk = 30720;  // the import's copy buffer

struct Message {
  int64_t offset;
  uint32_t length;
};

// A message file of `count` messages of 2-21 blocks (one of 400 blocks every 97th), after the
// producer block; each byte tells its offset apart from its neighbours'.
std::string MessageFile(int count, std::vector<Message>& messages) {
  std::string bytes(kBlock, 'P');
  uint32_t seed = 7;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t blocks = i % 97 == 96 ? 400 : 2 + (seed >> 16) % 20;
    messages.push_back({static_cast<int64_t>(bytes.size()), blocks * kBlock});
    for (uint32_t k = 0; k < blocks * kBlock; ++k) {
      bytes += static_cast<char>((bytes.size() * 131) >> 3);
    }
  }
  return bytes;
}

// Reads the messages the way the import does: the header block, then the text in pieces no
// longer than the copy buffer.
std::string Walk(PacketWindow& window, const std::vector<Message>& messages,
                 const std::vector<int>& order) {
  std::string out;
  std::vector<uint8_t> buffer(kCopyChunk);
  for (int i : order) {
    const Message& m = messages[i];
    int64_t at = m.offset;
    for (uint32_t left = m.length; left > 0;) {
      const uint32_t chunk = at == m.offset ? kBlock : std::min(left, kCopyChunk);
      EXPECT_EQ(window.ReadAt(at, buffer.data(), chunk), chunk);
      out.append(reinterpret_cast<const char*>(buffer.data()), chunk);
      at += chunk;
      left -= chunk;
    }
  }
  return out;
}

// The walk's orders of `n` messages: in file order, and 50 conferences in turn.
std::vector<int> Grouped(int n) {
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back(i);
  return order;
}
std::vector<int> Interleaved(int n) {
  std::vector<int> order;
  for (int c = 0; c < 50; ++c) {
    for (int i = c; i < n; i += 50) order.push_back(i);
  }
  return order;
}

TEST(PacketWindowTest, ReadsTheFileAboutOnceInAnyOrder) {
  test::TempDir dir;
  std::vector<Message> messages;
  const std::string bytes = MessageFile(3000, messages);
  const std::string path = dir.Write("MESSAGES.DAT", bytes);
  const int n = static_cast<int>(messages.size());

  std::vector<int> grouped = Grouped(n), interleaved = Interleaved(n), two_mixed;
  // Two conferences whose messages alternate in runs of 1-4.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      if ((i / (1 + i % 4)) % 2 == c) two_mixed.push_back(i);
    }
  }
  struct Case {
    const char* name;
    const std::vector<int>& order;
    bool starts_marked;
  } cases[] = {{"grouped", grouped, false},
               {"interleaved", interleaved, false},
               {"two mixed", two_mixed, false},
               {"grouped, starts marked", grouped, true},
               {"interleaved, starts marked", interleaved, true},
               {"two mixed, starts marked", two_mixed, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    ASSERT_EQ(file.Open(path, FileAccess::kRead), kDosOk);
    PacketWindow window;
    window.Attach(&file);
    if (c.starts_marked) {
      for (const Message& m : messages) window.MarkMessageStart(m.offset);
    }
    std::string expected, got = Walk(window, messages, c.order);
    int64_t wanted = 0;
    for (int i : c.order) {
      expected += bytes.substr(messages[i].offset, messages[i].length);
      wanted += messages[i].length;
    }
    EXPECT_TRUE(got == expected);
    EXPECT_GE(window.bytes_read(), wanted);
    EXPECT_LE(window.bytes_read(), static_cast<int64_t>(bytes.size()) * 11 / 10);
    // Knowing where each message ends, a walk that jumps at every message reads nothing it
    // does not use.
    if (c.starts_marked && &c.order == &interleaved) {
      EXPECT_EQ(window.bytes_read(), wanted);
    }
  }
}

// The walk as the import makes it with the messages read ahead: each 1000 records of the index
// are handed on before they are walked.
std::string WalkReadAhead(PacketWindow& window, const std::vector<Message>& messages,
                          const std::vector<int>& listed, const std::vector<int>& walked) {
  std::string out;
  for (size_t from = 0; from < std::max(listed.size(), walked.size()); from += 1000) {
    std::vector<int64_t> offsets;
    for (size_t i = from; i < std::min(listed.size(), from + 1000); ++i) {
      offsets.push_back(messages[listed[i]].offset);
    }
    window.ReadAheadOf(offsets);
    const std::vector<int> part(walked.begin() + std::min(walked.size(), from),
                                walked.begin() + std::min(walked.size(), from + 1000));
    out += Walk(window, messages, part);
  }
  window.EndReadAhead();
  return out;
}

TEST(PacketWindowTest, MessagesReadAheadReachTheWalkAsTheFileHoldsThem) {
  test::TempDir dir;
  std::vector<Message> messages;
  // About 5.7 MB: the read-ahead ring goes round several times.
  const std::string bytes = MessageFile(4000, messages);
  const std::string path = dir.Write("MESSAGES.DAT", bytes);
  const int n = static_cast<int>(messages.size());
  std::vector<int> grouped = Grouped(n), interleaved = Interleaved(n), reversed, first_half;
  reversed.assign(interleaved.rbegin(), interleaved.rend());
  first_half.assign(interleaved.begin(), interleaved.begin() + n / 2);
  struct Case {
    const char* name;
    const std::vector<int>& listed;  // handed on to be read ahead
    const std::vector<int>& walked;
    bool exact;  // every byte read once, and only what the walk takes
  } cases[] = {{"grouped", grouped, grouped, true},
               {"interleaved", interleaved, interleaved, true},
               {"the walk stops half way", interleaved, first_half, false},
               {"the walk goes another way", interleaved, reversed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    ASSERT_EQ(file.Open(path, FileAccess::kRead), kDosOk);
    PacketWindow window;
    window.Attach(&file);
    for (const Message& m : messages) window.MarkMessageStart(m.offset);
    const std::string got = WalkReadAhead(window, messages, c.listed, c.walked);
    std::string expected;
    for (int i : c.walked) expected += bytes.substr(messages[i].offset, messages[i].length);
    EXPECT_TRUE(got == expected);
    if (c.exact) EXPECT_EQ(window.bytes_read(), static_cast<int64_t>(bytes.size()) - kBlock);
    // What was read ahead and not taken is dropped; the window reads on by itself.
    EXPECT_TRUE(Walk(window, messages, {n - 1}) == bytes.substr(messages[n - 1].offset));
  }
}

TEST(PacketWindowTest, ComesShortAtTheEndOfTheFile) {
  test::TempDir dir;
  const std::string path = dir.Write("MESSAGES.DAT", std::string(1000, 'x') + "tail");
  DosFile file;
  ASSERT_EQ(file.Open(path, FileAccess::kRead), kDosOk);
  PacketWindow window;
  window.Attach(&file);
  uint8_t buffer[16] = {};
  EXPECT_EQ(window.ReadAt(1000, buffer, 16), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "tail");
  EXPECT_EQ(window.ReadAt(1004, buffer, 16), 0u);
  EXPECT_EQ(window.ReadAt(5000, buffer, 16), 0u);
}

}  // namespace
}  // namespace brax
