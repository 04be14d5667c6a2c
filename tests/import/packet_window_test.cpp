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

TEST(PacketWindowTest, ReadsTheFileAboutOnceInAnyOrder) {
  test::TempDir dir;
  std::vector<Message> messages;
  const std::string bytes = MessageFile(3000, messages);
  const std::string path = dir.Write("MESSAGES.DAT", bytes);
  const int n = static_cast<int>(messages.size());

  std::vector<int> grouped, interleaved, two_mixed;
  for (int i = 0; i < n; ++i) grouped.push_back(i);
  for (int c = 0; c < 50; ++c) {
    for (int i = c; i < n; i += 50) interleaved.push_back(i);
  }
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
