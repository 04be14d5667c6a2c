/*
 * Tests DisposeOfPacket, which deals with a packet after its messages were taken: it renames it to
 * a worked name or, with kill_packets set, deletes it. Extension gives the k-th of the 101 worked
 * extensions, which the first test uses to fill names ahead of time. A packet from which no
 * message was taken is always left in place.
 */
#include "packet/disposal.h"

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/test_context.h"

namespace brax {
namespace {

// k = 0 gives !WK, k = 1 to 10 give !W0 to !W9, and k = 11 to 100 give !10 to !99.
std::string Extension(int k) {
  if (k == 0) return "!WK";
  if (k <= 10) return "!W" + std::to_string(k - 1);
  return "!" + std::to_string(k - 1);
}

TEST(DisposalTest, RenamedToTheFirstFreeWorkedName) {
  // How many of the 101 names exist already -> the name the packet gets ("" keeps its own).
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "X.!WK"}, {1, "X.!W0"}, {10, "X.!W9"}, {11, "X.!10"}, {100, "X.!99"}, {101, ""}};
  for (const auto& [taken, expected] : cases) {
    SCOPED_TRACE(taken);
    test::TempDir dir;
    test::TestContext tc;
    // Taking the first taken names makes Extension(taken) the first free one; with all 101 taken
    // the packet keeps its own name.
    for (int k = 0; k < taken; ++k) dir.Write("mail/X." + Extension(k), "old");
    tc.ctx.packet.path = dir.Write("mail/X.QWK", "packet");
    tc.ctx.packet.messages_taken = 1;
    tc.ctx.packet.rename_allowed = true;
    DisposeOfPacket(tc.ctx);
    if (expected.empty()) {
      EXPECT_EQ(dir.Read("mail/X.QWK"), "packet");
    } else {
      EXPECT_FALSE(dir.Exists("mail/X.QWK"));
      EXPECT_EQ(dir.Read("mail/" + expected), "packet");
    }
    // A second call changes nothing.
    auto files = dir.ListFiles();
    // After a rename the packet's old path is gone, and after a failed rename nothing changed, so
    // the second call must leave the directory as it was.
    DisposeOfPacket(tc.ctx);
    EXPECT_EQ(dir.ListFiles(), files);
  }
}

TEST(DisposalTest, StemComesFromTheFileNameItself) {
  // The stem ends at the first dot of the file name, never of the directory name, and a name
  // without a dot gets the extension appended.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mail.in/X.QWK", "mail.in/X.!WK"},
      {"mail.in/PACKET", "mail.in/PACKET.!WK"},
      {"mail/A.B.QWK", "mail/A.!WK"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    test::TestContext tc;
    tc.ctx.packet.path = dir.Write(name, "packet");
    tc.ctx.packet.messages_taken = 3;
    tc.ctx.packet.rename_allowed = true;
    DisposeOfPacket(tc.ctx);
    EXPECT_FALSE(dir.Exists(name));
    EXPECT_EQ(dir.Read(expected), "packet");
  }
}

TEST(DisposalTest, WhenThePacketStaysOrGoes) {
  struct Case {
    std::string name;
    int taken;
    bool rename_allowed;
    bool kill;
    bool stays;
  };
  // Pairs per row: no message taken keeps the packet even with kill; rename not allowed and no
  // kill keeps it; a name already worked is not renamed again; kill deletes a worked name and a
  // taken one.
  const std::vector<Case> cases = {
      {"X.QWK", 0, true, false, true},  {"X.QWK", 0, true, true, true},
      {"X.QWK", 1, false, false, true}, {"X.!WK", 1, true, false, true},
      {"X.!WK", 1, false, true, false}, {"X.QWK", 2, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.taken) + " " + std::to_string(c.kill));
    test::TempDir dir;
    test::TestContext tc;
    dir.Write("mail/OTHER.QWK", "other");
    tc.ctx.packet.path = dir.Write("mail/" + c.name, "packet");
    tc.ctx.packet.messages_taken = static_cast<uint16_t>(c.taken);
    tc.ctx.packet.rename_allowed = c.rename_allowed;
    tc.ctx.options.kill_packets = c.kill;
    DisposeOfPacket(tc.ctx);
    EXPECT_EQ(dir.Exists("mail/" + c.name), c.stays);
    // The file count shows that nothing was created besides the packet and OTHER.QWK, and nothing
    // else was removed.
    EXPECT_EQ(dir.ListFiles().size(), c.stays ? 2u : 1u);
    EXPECT_TRUE(dir.Exists("mail/OTHER.QWK"));
  }
}

TEST(DisposalTest, KillDeletesOnlyThePacketNotWhatItsNameMatches) {
  test::TempDir dir;
  test::TestContext tc;
  dir.Write("mail/A.QWK", "a");
  // The star is part of a real file name; the kill deletes that one file rather than matching
  // A.QWK as a pattern.
  tc.ctx.packet.path = dir.Write("mail/*.QWK", "star");
  tc.ctx.packet.messages_taken = 1;
  tc.ctx.options.kill_packets = true;
  DisposeOfPacket(tc.ctx);
  EXPECT_FALSE(dir.Exists("mail/*.QWK"));
  EXPECT_TRUE(dir.Exists("mail/A.QWK"));
}

}  // namespace
}  // namespace brax
