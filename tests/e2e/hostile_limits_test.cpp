// Hostile packets that aim at limits: a name too long for its worked form, messages that would
// need more space than the base's disk has, and conference names made to grow the base's control
// file. Each runs the real binary on packets zipped by the real zip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 128;

PacketFiles BoardPacket(const std::string& number) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, number, 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// Zips `files` under a short name and gives the packet `name` in the inbox (the staging
// directory's name is built from the packet's).
std::string ZipAs(const ImportHome& h, const std::string& name, const PacketFiles& files) {
  const std::string packet = h.ZipPacket("STAGED.ZIP", files);
  fs::rename(packet, h.inbox + name);
  return h.inbox + name;
}

std::vector<std::string> InboxNames(const ImportHome& h) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(h.inbox)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t StoredMessages(const ImportHome& h) {
  std::vector<int32_t> headers;
  EXPECT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &headers), "");
  return headers.size();
}

// A packet whose worked name would be longer than a directory entry holds: it is imported once
// and renamed to a shorter worked name; the packets beside it are imported as ever, and the
// next run finds nothing left to import.
TEST(HostileLimitsE2e, PacketNameTooLongForItsWorkedForm) {
  struct Case {
    const char* what;
    std::string name;
    std::string worked;
  };
  const std::vector<Case> cases = {
      {"first dot at byte 253", std::string(252, 'L') + ".QW", std::string(251, 'L') + ".!WK"},
      {"no dot in 255 bytes", std::string(255, 'N'), std::string(251, 'N') + ".!WK"},
      // A cut never splits a character of two bytes.
      {"a two-byte character across the cut", std::string(250, 'U') + "\xC3\xA9.Q",
       std::string(250, 'U') + ".!WK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportHome h;
    ZipAs(h, "A.QWK", BoardPacket("1"));
    ZipAs(h, c.name, BoardPacket("2"));
    ZipAs(h, "Z.QWK", BoardPacket("3"));

    RunResult r = h.Run({"/IMPORT", h.inbox + "*"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(InboxNames(h), (std::vector<std::string>{"A.!WK", c.worked, "Z.!WK"})) << r.output;
    EXPECT_EQ(StoredMessages(h), 3u) << r.output;
    EXPECT_NE(r.out.find("renamed to " + c.worked), std::string::npos) << r.out;

    // Nothing is imported twice.
    const std::string base = h.Base("MESSAGES.DAT");
    r = h.Run({"/IMPORT", h.inbox + "*.QW*"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(h.Base("MESSAGES.DAT"), base);
  }
}

}  // namespace
}  // namespace brax::test
