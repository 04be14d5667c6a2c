// /IMPORT of packets whose file names hold shell syntax, option words and placeholders: each is
// unpacked as the file it is, imported and renamed, and nothing else runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

bool AnyFileNamed(const TempDir& dir, const std::string& name) {
  for (const auto& f : dir.ListFiles()) {
    if (fs::path(f).filename() == name) return true;
  }
  return false;
}

TEST(IntakeEndToEnd, HostilePacketNamesAreOnlyFileNames) {
  // The inbox path holds "/IN" ("/home/inbox/"), an option word of the runner.
  ImportHome h;
  const std::vector<std::string> stems = {"x;touch PWNED;", "a$(touch PWNED)", "b`touch PWNED`",
                                          "c@API$(5)", "d -o %2"};
  for (size_t i = 0; i < stems.size(); ++i) {
    FixtureControl control;
    control.conferences = {{0, "Main Board"}};
    PacketFiles files = PacketWithIndexes({PacketMessage(0, std::to_string(i + 1), 2)});
    files["CONTROL.DAT"] = ControlFile(control);
    h.ZipPacket(stems[i] + ".QWK", files);
  }
  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::vector<int32_t> stored;
  ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
  EXPECT_EQ(stored.size(), stems.size());
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    EXPECT_FALSE(fs::exists(h.inbox + stem + ".QWK"));
    EXPECT_TRUE(fs::exists(h.inbox + stem + ".!WK"));
  }
  EXPECT_FALSE(AnyFileNamed(h.dir, "PWNED"));
  EXPECT_TRUE(fs::is_empty(h.work));
}

}  // namespace
}  // namespace brax::test
