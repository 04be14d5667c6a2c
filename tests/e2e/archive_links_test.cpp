// A packet whose archive holds symbolic links: only plain files are taken from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveLinksE2e, LinksInThePacketAreNeverFollowed) {
  ImportHome h;
  const std::string secret = h.dir.Write("outside/SECRET.TXT", "not for the base\r\n");
  const std::string victim = h.dir.Write("outside/VICTIM.TXT", "left alone\r\n");

  FixtureControl control;
  control.conferences = {{0, "Main"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, "1", 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  const std::string stage = h.dir.MakeDir("linkstage") + "/";
  for (const auto& [name, bytes] : files) WriteFileBytes(stage + name, bytes);
  // These three packet files are links to files outside the stage, and zip -y below stores them as
  // links, not as copies of what they point to.
  fs::create_symlink(secret, stage + "NEWFILES.DAT");
  fs::create_symlink(victim, stage + "ATTACHED.LST");
  fs::create_symlink(victim, stage + "WELCOME");
  RunResult zip = RunShell(stage, "zip -q -y " + h.inbox + "LINKS.QWK *");
  ASSERT_EQ(zip.exit_code, 0) << zip.output;

  RunResult run = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // The message came in; nothing read through a link reached the reader's files.
  std::string messages = h.Base("MESSAGES.DAT");
  // Only the one real message reaches the base: three blocks of 128 bytes.
  EXPECT_EQ(messages.size(), 3u * 128u);
  EXPECT_EQ(h.Base("NEWFILES.DAT").find("not for the base"), std::string::npos);
  // fs::exists follows links, so a link whose target is gone would pass it. is_symlink checks for
  // the link itself.
  EXPECT_FALSE(fs::exists(h.settings + "WELCOME"));
  EXPECT_FALSE(fs::is_symlink(h.settings + "WELCOME"));
  // The link targets keep their bytes, so nothing was written through a link.
  EXPECT_EQ(ReadFileBytes(victim), "left alone\r\n");
  EXPECT_EQ(ReadFileBytes(secret), "not for the base\r\n");
  // The run leaves nothing behind in the work directory.
  EXPECT_TRUE(fs::is_empty(h.work));
}

}  // namespace
}  // namespace brax::test
