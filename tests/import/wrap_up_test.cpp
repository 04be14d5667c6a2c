/*
 * Tests WrapUpPacket on a temporary reader home: each case seeds the work, base and attachment
 * directories and the context's shared state, runs the wrap-up once, then checks the files on
 * disk. WrapHome extends the intake fixture with an attachment directory, and its path is stored
 * under kApiAttachDir before any call. The cases cover copying attachments listed in ATTACHED.LST,
 * emptying the work directory, writing NAMES.DAT, rewriting the merged CONTROL.DAT, and giving
 * back the read bitmap. The CONTROL.DAT case must call LoadBaseConferenceList and
 * ReadPacketControlFile before the wrap-up, in that order.
 */
#include "import/wrap_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packet/control_file.h"
#include "packet/intake_fixture.h"
#include "support/qwk_fixture.h"

namespace brax {
namespace {

using test::ControlText;
using test::IntakeHome;

namespace fs = std::filesystem;

struct WrapHome : IntakeHome {
  WrapHome() {
    // The path keeps its trailing slash, just as the fixture's work path does where it is joined
    // to a file name.
    attach = dir.MakeDir("attach") + "/";
    ctx.state.string(kApiAttachDir) = attach;
  }
  // Names come back sorted, so the comparison does not depend on the order the directory iterator
  // yields them.
  std::vector<std::string> Attached() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(attach)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string attach;
};

TEST(WrapUpTest, AttachmentsAreFileNamesInTheAttachmentDirectory) {
  WrapHome h;
  for (const char* name : {"A.TXT", "C.TXT", "D.TXT", "E,1.TXT", "G.TXT", "H.TXT"}) {
    h.dir.Write(std::string("work/") + name, std::string("content of ") + name);
  }
  h.dir.Write("attach/EXIST.TXT", "kept");
  // Each line holds two numbers, a source name in the work directory and a target name in the
  // attachment directory. Blanks around fields are trimmed, and quotes allow a comma or a space in
  // a name. Only B, C, D, F 1 and the kept EXIST end up in the attachment directory. Targets with
  // "..", an absolute path, a backslash, a drive letter or a control byte are refused, and so is a
  // source with a path part.
  h.dir.Write("work/ATTACHED.LST",
              "1,2,A.TXT,B.TXT\r\n"
              "1,2,C.TXT,\r\n"
              "1,2,,D.TXT\r\n"
              " 3 , 4 , \"E,1.TXT\" , \"F 1.TXT\"\r\n"
              "1,2,G.TXT,EXIST.TXT\r\n"
              "1,2,MISSING.TXT,M.TXT\r\n"
              "1,2,H.TXT,../H.TXT\r\n"
              "1,2,H.TXT," +
                  h.dir.At("abs.TXT") +
                  "\r\n"
                  "1,2,H.TXT,sub\\H.TXT\r\n"
                  "1,2,H.TXT,C:H.TXT\r\n"
                  "1,2,H.TXT,H\x01.TXT\r\n"
                  "1,2,../work/H.TXT,I.TXT\r\n");
  WrapUpPacket(h.ctx);
  EXPECT_EQ(h.Attached(),
            (std::vector<std::string>{"B.TXT", "C.TXT", "D.TXT", "EXIST.TXT", "F 1.TXT"}));
  EXPECT_EQ(h.dir.Read("attach/B.TXT"), "content of A.TXT");
  EXPECT_EQ(h.dir.Read("attach/F 1.TXT"), "content of E,1.TXT");
  EXPECT_EQ(h.dir.Read("attach/EXIST.TXT"), "kept");
  // H.TXT here is where a "../H.TXT" target would land if it left the attachment directory.
  EXPECT_FALSE(h.dir.Exists("H.TXT"));
  EXPECT_FALSE(h.dir.Exists("abs.TXT"));
  // Listed sources that were not copied are removed along with the rest of the work directory.
  EXPECT_TRUE(fs::is_empty(h.work));
}

// Read-only files, CONTROL.DAT among them, and a dot file are removed as well.
TEST(WrapUpTest, WorkDirectoryIsEmptiedOfReadOnlyFilesToo) {
  WrapHome h;
  for (const char* name : {"AAA.TXT", "CONTROL.DAT", "MESSAGES.DAT", ".hidden"}) {
    h.dir.Write(std::string("work/") + name, "x");
  }
  for (const char* name : {"AAA.TXT", "CONTROL.DAT"}) {
    fs::permissions(h.work + name, fs::perms::owner_write, fs::perm_options::remove);
  }
  WrapUpPacket(h.ctx);
  EXPECT_TRUE(fs::is_empty(h.work));
}

TEST(WrapUpTest, NamesFileHoldsTheUsersNames) {
  WrapHome h;
  h.ctx.state.integer(kApiUserNameCount) = 3;
  h.ctx.state.string(kApiUserName) = "John Doe";
  h.ctx.state.string(kApiUserName + 1) = std::string(30, 'n');
  h.ctx.state.string(kApiUserName + 2) = "x";
  WrapUpPacket(h.ctx);
  // The count line is followed by each name upper-cased and fitted to 25 columns: the 30-character
  // name is cut to 25.
  EXPECT_EQ(h.dir.Read("base/NAMES.DAT"), "3 \r\n" + test::Field("JOHN DOE", 25) + "\r\n" +
                                              std::string(25, 'N') + "\r\n" + test::Field("X", 25) +
                                              "\r\n");
}

TEST(WrapUpTest, MergedListIsWrittenWholeThroughTheTemporaryFile) {
  WrapHome h;
  test::Conferences base, packet, merged;
  for (int c = 0; c < 300; ++c) {
    base.push_back({c, "Base conference number " + std::to_string(c)});
    packet.push_back({c + 300, "Packet conference number " + std::to_string(c + 300)});
  }
  merged = base;
  merged.insert(merged.end(), packet.begin(), packet.end());
  h.dir.Write("base/CONTROL.DAT", ControlText(base));
  const std::string tail = "HELLO\r\nNEWS\r\nBYE\r\n1\r\nSECOND NAME\r\nlast line without end";
  const std::string packet_control = ControlText(packet, tail);
  h.dir.Write("work/CONTROL.DAT", packet_control);
  LoadBaseConferenceList(h.ctx);
  ReadPacketControlFile(h.ctx);
  WrapUpPacket(h.ctx);

  std::string head = packet_control.substr(0, packet_control.find("MAIN\r\n0\r\n") + 9);
  // 599 is one less than the 600 merged conferences, 300 from the base and 300 from the packet.
  // The packet's lines after the list are copied unchanged, including a last line that has no line
  // end.
  std::string expected = head + "0 \r\n599 \r\n" + test::ConferenceLines(merged) + tail;
  EXPECT_EQ(h.dir.Read("base/CONTROL.DAT"), expected);
  EXPECT_FALSE(h.dir.Exists("base/CONTROL.$$$"));
  EXPECT_FALSE(h.ctx.base_list_file.is_open());
  EXPECT_FALSE(h.ctx.packet_control_file.is_open());
  EXPECT_TRUE(fs::is_empty(h.work));
}

// A packet checksum that differs from the base checksum does not by itself cause a rewrite when no
// control file was read for this packet.
TEST(WrapUpTest, NoRewriteWithoutThisPacketsControlFile) {
  WrapHome h;
  const std::string base = ControlText({{0, "Main"}});
  h.dir.Write("base/CONTROL.DAT", base);
  LoadBaseConferenceList(h.ctx);
  // A checksum left from an earlier packet, and no control file of this one.
  h.ctx.conferences.packet_checksum = h.ctx.conferences.base_checksum + 1;
  WrapUpPacket(h.ctx);
  EXPECT_EQ(h.dir.Read("base/CONTROL.DAT"), base);
}

// The bitmap is released back to the pool, and its state flag is reset to zero.
TEST(WrapUpTest, ReadBitmapIsGivenBack) {
  WrapHome h;
  h.ctx.read_bitmap = h.ctx.memory.Allocate(16);
  h.ctx.state.integer(kApiBitmapMemory) = 1;
  WrapUpPacket(h.ctx);
  EXPECT_FALSE(h.ctx.read_bitmap);
  EXPECT_EQ(h.ctx.state.integer(kApiBitmapMemory), 0);
  EXPECT_EQ(h.ctx.memory.in_use(), 65536u);  // the conference table alone
}

}  // namespace
}  // namespace brax
