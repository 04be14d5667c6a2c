// braxstate init: a reader home from nothing, in which braxmoor imports and packs at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

RunResult Init(const TempDir& dir, const std::string& args, const std::string& path = "") {
  std::string env = path.empty() ? "" : "env PATH='" + path + "' ";
  return RunShell(dir.path(), env + "'" + BraxstateBinary() + "' init " + args);
}

TEST(InitE2e, HomeFromNothingImportsAndPacks) {
  TempDir dir;
  RunResult init = Init(dir, "home --board MYBBS");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  const std::string home = dir.At("home") + "/";
  EXPECT_NE(init.output.find("/IMPORT '" + home + "inbox/*.QWK'"), std::string::npos)
      << init.output;
  EXPECT_NE(init.output.find("/PACK MYBBS\n"), std::string::npos);
  EXPECT_EQ(dir.Read("home/BRAXTXT"), ReadFileBytes(BuiltBraxtxt()));
  EXPECT_EQ(dir.Read("home/BRAXMOOR.HLP"), ReadFileBytes(BuiltHelpFile()));
  EXPECT_EQ(dir.Read("home/folders/FOLDERS.DAT"), std::string(50, '\0'));

  ZipPacketInto(dir, home + "inbox/MYBBS.QWK", SmallBoardPacket());
  RunResult import = RunBraxmoor(home, {"/IMPORT", home + "inbox/*.QWK"},
                                 {{"BRAXMOOR_CLOCK", "2026-12-01 10:00:00"}});
  ASSERT_EQ(import.exit_code, 0);
  const std::string base = "home/BBS/MYBBS/DATABASE/";
  std::vector<int32_t> headers;
  EXPECT_EQ(CheckBaseSequence(dir.Read(base + "MESSAGES.DAT"), &headers), "");
  EXPECT_EQ(headers.size(), 3u);
  EXPECT_EQ(dir.Read(base + "000.NDX").size(), 10u);
  EXPECT_EQ(dir.Read(base + "001.NDX").size(), 5u);
  EXPECT_TRUE(dir.Exists("home/BBS/MYBBS/DATABASE.DAT"));
  EXPECT_TRUE(dir.Exists("home/inbox/MYBBS.!WK"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.At("home/work")));

  // Two days on, within the keep days of the new conferences, the pack keeps every message and
  // writes the reader's last-read stamp; fifty days on it keeps none and removes the base's files.
  const std::string before = dir.Read(base + "MESSAGES.DAT");
  RunBraxmoor(home, {"/PACK", "MYBBS"}, {{"BRAXMOOR_CLOCK", "2026-12-03 10:00:00"}});
  EXPECT_EQ(dir.Read(base + "MESSAGES.DAT"), before);
  EXPECT_EQ(dir.Read(base + "LASTREAD.DAT").substr(0, 10), "12-03-2026");
  RunBraxmoor(home, {"/PACK", "MYBBS"}, {{"BRAXMOOR_CLOCK", "2027-01-20 10:00:00"}});
  for (const char* file : {"MESSAGES.DAT", "000.NDX", "001.NDX", "LASTREAD.DAT"}) {
    EXPECT_FALSE(dir.Exists(base + file)) << file;
  }
  EXPECT_TRUE(dir.Exists(base + "CONTROL.DAT"));
}

// A new home has no folders yet: a nightly /FOLDERS run there is quiet, so cron mails nothing.
TEST(InitE2e, FoldersInANewHomeSaysNothing) {
  TempDir dir;
  ASSERT_EQ(Init(dir, "home --board MYBBS").exit_code, 0);
  const std::string home = dir.At("home") + "/";
  const std::string list = dir.Read("home/folders/FOLDERS.DAT");
  RunResult r = RunBraxmoor(home, {"/FOLDERS", "/AGE", "30"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("home/folders/FOLDERS.DAT"), list);
  EXPECT_FALSE(dir.Exists("home/folders/TEMP.$$$"));
}

TEST(InitE2e, UnpackCommandsForTheArchiversInstalled) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;
    std::vector<std::string> commands;  // fields of types 1-5
  };
  const std::vector<Case> cases = {
      {"none", {}, {"", "", "", "", ""}},
      {"the usual ones",
       {"unzip", "arj", "lha", "zoo", "nomarch"},
       {"unzip -o -qq %1 -d %2 /NOCLS", "cd %2 && nomarch %1 /NOCLS", "arj e -y %1 %2 /NOCLS",
        "lha -xifw=%2 %1 /NOCLS", "cd %2 && zoo -extract %1 /NOCLS"}},
      {"one for several types",
       {"7z", "unar"},
       {"7z e -y -o%2 %1 /NOCLS", "unar -q -f -D -o %2 %1 /NOCLS", "7z e -y -o%2 %1 /NOCLS",
        "7z e -y -o%2 %1 /NOCLS", "unar -q -f -D -o %2 %1 /NOCLS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bin = dir.MakeDir("bin");
    for (const std::string& program : c.programs) {
      dir.Write("bin/" + program, "#!/bin/sh\n");
      std::filesystem::permissions(bin + "/" + program, std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
    ASSERT_EQ(Init(dir, "home", bin).exit_code, 0);
    std::string config = dir.Read("home/READER.CFG");
    ASSERT_EQ(config.size(), 2041u);
    EXPECT_EQ(config.substr(0, 1791), std::string(1791, '\0'));
    for (int type = 1; type <= 5; ++type) {
      std::string field = c.commands[type - 1];
      field.resize(50, '\0');
      EXPECT_EQ(config.substr(1741 + 50 * type, 50), field) << "type " << type;
    }
  }
}

// The LHA command init sets, run by lhasa under the name Debian gives it, with the packet named
// relative to the home as a user types it.
TEST(InitE2e, TheLhaCommandUnpacksWithLhasa) {
  RunResult lhasa = RunShell("/", "command -v lhasa");
  ASSERT_EQ(lhasa.exit_code, 0) << "lhasa is not installed (scripts/ensure-deps.sh installs it)";
  TempDir dir;
  const std::string bin = dir.MakeDir("bin");
  std::filesystem::create_symlink(lhasa.out.substr(0, lhasa.out.find('\n')), bin + "/lha");
  const std::string path = bin + ":/usr/bin:/bin";
  ASSERT_EQ(Init(dir, "home --board TESTBBS", path).exit_code, 0);
  EXPECT_EQ(dir.Read("home/READER.CFG").substr(1741 + 50 * 4, 23),
            std::string("lha -xifw=%2 %1 /NOCLS\0", 23));
  const std::string home = dir.At("home") + "/";
  WriteFileBytes(home + "inbox/PORT.QWK",
                 ReadFileBytes(std::string(BRAX_SOURCE_DIR) + "/tests/fixtures/packet-lh5.lzh"));
  RunResult import = RunBraxmoor(home, {"/IMPORT", "inbox/*.QWK"}, {{"PATH", path}});
  ASSERT_EQ(import.exit_code, 0);
  EXPECT_EQ(import.err, "");
  EXPECT_TRUE(dir.Exists("home/inbox/PORT.!WK"));
  const std::string messages = dir.Read("home/BBS/TESTBBS/DATABASE/MESSAGES.DAT");
  EXPECT_EQ(CheckBaseSequence(messages, nullptr), "");
  EXPECT_EQ(messages.size(), 48u * 128u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.At("home/work")));
}

TEST(InitE2e, RefusesAnExistingHomeAndBadArguments) {
  TempDir dir;
  ASSERT_EQ(Init(dir, "home").exit_code, 0);
  EXPECT_NE(dir.Read("home/API.$$$").find("MAIN"), std::string::npos);
  const std::vector<std::string> files = dir.ListFiles();
  dir.Write("file", "x");
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"home --board OTHER", "API.$$$ already exists"},
           {"fresh --board 'A/B'", "must be 1 to 8 letters"},
           {"fresh --board TOOLONGID", "must be 1 to 8 letters"},
           {"fresh --board con", "is the name of a DOS device"},
           {"file", "is not a directory"},
           {"''", "needs a directory"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = Init(dir, c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  std::vector<std::string> after = dir.ListFiles();
  after.erase(std::find(after.begin(), after.end(), "file"));
  EXPECT_EQ(after, files);
  EXPECT_NE(RunShell(dir.path(), "'" + BraxstateBinary() + "' init").exit_code, 0);
}

// init --from, run from a fresh install prefix: the board id from line 5 of the packet's control
// file names the base and /PACK's argument, string 10 is line 1, and the directory the packet is
// unpacked in is gone again.
class InitFromE2e : public ::testing::Test {
 protected:
  InitFromE2e() : prefix_(InstallInto(dir_.At("prefix"))), tmp_(dir_.MakeDir("tmp")) {}
  RunResult Init(const std::string& args, const std::string& path = "/usr/bin:/bin") {
    return RunShell(dir_.path(), "env TMPDIR='" + tmp_ + "' PATH='" + path + "' '" + prefix_ +
                                     "/bin/braxstate' init " + args);
  }
  std::string Slot(const std::string& home, const std::string& slot) {
    RunResult dump =
        RunShell(dir_.path(), "'" + prefix_ + "/bin/braxstate' dump '" + dir_.At(home) +
                                  "/API.$$$' | grep '^" + slot + " = '");
    return dump.out;
  }
  TempDir dir_;
  std::string prefix_, tmp_;
};

TEST_F(InitFromE2e, TakesTheBoardIdAndNameFromThePacketsControlFile) {
  struct Case {
    const char* name;
    std::string packet;  // in the test directory
    std::string id, board_name;
  };
  ZipPacketInto(dir_, dir_.At("HARB.QWK"), SmallBoardPacket("1", "HARBOUR"));
  WriteFileBytes(dir_.At("PORT.QWK"),
                 ReadFileBytes(std::string(BRAX_SOURCE_DIR) + "/tests/fixtures/packet-lh5.lzh"));
  for (const Case& c : std::vector<Case>{{"zip", "HARB.QWK", "HARBOUR", "Test Board"},
                                         {"lha", "PORT.QWK", "TESTBBS", "Test Board"}}) {
    SCOPED_TRACE(c.name);
    const std::string home = std::string("home-") + c.name;
    RunResult init = Init(home + " --from " + c.packet);
    ASSERT_EQ(init.exit_code, 0) << init.output;
    EXPECT_EQ(init.err, "");
    EXPECT_NE(init.out.find("Made a reader home for board " + c.id + " in "), std::string::npos)
        << init.out;
    EXPECT_NE(init.out.find("from the CONTROL.DAT of " + c.packet + ": board id " + c.id +
                            " (line 5), board name \"" + c.board_name + "\" (line 1, string 10)"),
              std::string::npos)
        << init.out;
    EXPECT_NE(init.out.find("/PACK " + c.id + "\n"), std::string::npos);
    EXPECT_EQ(Slot(home, "string 10"), "string 10 = " + c.board_name + "\n");
    EXPECT_EQ(Slot(home, "string 117"),
              "string 117 = " + dir_.At(home) + "/BBS/" + c.id + "/DATABASE/\n");
    EXPECT_TRUE(std::filesystem::is_empty(tmp_));

    // The packet goes into that base, which /PACK packs by that id; init's first step to try
    // next puts it into the inbox.
    const std::string root = dir_.At(home) + "/";
    const std::string copy = "  cp '" + dir_.At(c.packet) + "' '" + root + "inbox/'\n";
    ASSERT_NE(init.out.find("Try next:\n" + copy), std::string::npos) << init.out;
    ASSERT_EQ(RunShell("/", copy).exit_code, 0);
    ASSERT_TRUE(dir_.Exists(home + "/inbox/" + c.packet));
    RunResult import = RunShell(root, "env BRAXMOOR_CLOCK='2026-12-01 10:00:00' '" + prefix_ +
                                          "/bin/braxmoor' /IMPORT 'inbox/*.QWK'");
    ASSERT_EQ(import.exit_code, 0) << import.output;
    // The base is the packet's own board's, though string 10 holds the board's name.
    EXPECT_EQ(import.output.find("board"), std::string::npos) << import.output;
    EXPECT_EQ(
        CheckBaseSequence(dir_.Read(home + "/BBS/" + c.id + "/DATABASE/MESSAGES.DAT"), nullptr),
        "");
    RunResult pack = RunShell(root, "env BRAXMOOR_CLOCK='2026-12-02 10:00:00' '" + prefix_ +
                                        "/bin/braxmoor' /PACK " + c.id);
    EXPECT_NE(pack.out.find("pack " + c.id + ": "), std::string::npos) << pack.output;
    EXPECT_TRUE(dir_.Exists(home + "/BBS/" + c.id + "/DATABASE/LASTREAD.DAT"));
  }
}

// --board and --from together: --board gives the id, the packet the name, and standard error
// names both ids when they differ.
TEST_F(InitFromE2e, BoardGivenTooWinsAndTheDifferenceIsTold) {
  ZipPacketInto(dir_, dir_.At("HARB.QWK"), SmallBoardPacket("1", "HARBOUR"));
  RunResult init = Init("home --board MYBBS --from HARB.QWK");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  EXPECT_EQ(init.err,
            "braxstate: the packet's board id is \"HARBOUR\"; --board MYBBS is used, and imports "
            "of its packets will say that they come from another board\n");
  EXPECT_NE(init.out.find("board name \"Test Board\" (line 1, string 10)"), std::string::npos);
  EXPECT_EQ(init.out.find("board id HARBOUR"), std::string::npos);
  EXPECT_EQ(Slot("home", "string 10"), "string 10 = Test Board\n");
  EXPECT_TRUE(dir_.Exists("home/BBS/MYBBS/DATABASE"));
  EXPECT_FALSE(dir_.Exists("home/BBS/HARBOUR"));
  // Its import keeps the promise: the base is MYBBS's, the packet HARBOUR's.
  std::filesystem::copy_file(dir_.At("HARB.QWK"), dir_.At("home/inbox/HARB.QWK"));
  RunResult import = RunShell(dir_.At("home"), "'" + prefix_ + "/bin/braxmoor' /IMPORT 'inbox/*.QWK'");
  EXPECT_NE(import.err.find("its board id is HARBOUR, the base's is MYBBS"), std::string::npos)
      << import.output;
  EXPECT_NE(import.out.find("not the base's board MYBBS"), std::string::npos) << import.output;
  // The same id twice is no difference; the options come in either order.
  init = Init("again --from HARB.QWK --board HARBOUR");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  EXPECT_EQ(init.err, "");
}

// A packet the built-in unpacking cannot read (ZOO) is unpacked by the command init sets for its
// type, run from PATH, in a directory of its own that is removed again.
TEST_F(InitFromE2e, AZooPacketIsUnpackedByTheInstalledProgram) {
  const std::string bin = dir_.MakeDir("bin");
  FixtureControl zoo;
  zoo.board = "Zoo Board";
  zoo.board_id = "ZOOBBS";
  dir_.Write("control.dat", ControlFile(zoo));
  dir_.Write("bin/zoo", "#!/bin/sh\n[ \"$1\" = -extract ] && cp '" + dir_.At("control.dat") +
                            "' CONTROL.DAT\n");
  std::filesystem::permissions(bin + "/zoo", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  dir_.Write("OLD.QWK", "ZOO 2.10 Archive.\x1a" + std::string(100, '\0'));
  RunResult init = Init("home --from OLD.QWK", bin + ":/usr/bin:/bin");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  EXPECT_EQ(Slot("home", "string 10"), "string 10 = Zoo Board\n");
  EXPECT_TRUE(dir_.Exists("home/BBS/ZOOBBS/DATABASE"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(InitFromE2e, APacketWithoutAUsableBoardIdMakesNoHome) {
  PacketFiles no_control = SmallBoardPacket();
  no_control.erase("CONTROL.DAT");
  ZipPacketInto(dir_, dir_.At("NOCTL.QWK"), no_control);
  ZipPacketInto(dir_, dir_.At("LONG.QWK"), SmallBoardPacket("1", "TOOLONGID"));
  ZipPacketInto(dir_, dir_.At("SLASH.QWK"), SmallBoardPacket("1", "A/B"));
  ZipPacketInto(dir_, dir_.At("DEVICE.QWK"), SmallBoardPacket("1", "LPT1"));
  PacketFiles huge = SmallBoardPacket();
  huge["CONTROL.DAT"].insert(0, std::string(2 << 20, 'B'));
  ZipPacketInto(dir_, dir_.At("HUGE.QWK"), huge);
  dir_.Write("TEXT.QWK", "not an archive");
  struct Case {
    const char* args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"home --from NOCTL.QWK", "braxstate: NOCTL.QWK holds no control file CONTROL.DAT\n"},
           {"home --from TEXT.QWK",
            "braxstate: TEXT.QWK is not a packet: not an archive of a known type (ZIP, ARC, ARJ, "
            "LHA, ZOO)\n"},
           {"home --from MISSING.QWK", "braxstate: cannot read the packet MISSING.QWK\n"},
           {"home --from LONG.QWK",
            "braxstate: the board id \"TOOLONGID\" of line 5 of the packet's CONTROL.DAT is not "
            "1 to 8 letters, digits, '_' or '-'; give the home another with --board ID\n"},
           {"home --from SLASH.QWK",
            "braxstate: the board id \"A/B\" of line 5 of the packet's CONTROL.DAT is not 1 to 8 "
            "letters, digits, '_' or '-'; give the home another with --board ID\n"},
           {"home --from DEVICE.QWK",
            "braxstate: the board id \"LPT1\" is the name of a DOS device, which the reader "
            "cannot use for a directory; give the home another with --board ID\n"},
           {"home --from HUGE.QWK",
            "braxstate: HUGE.QWK is not a packet: CONTROL.DAT has a line over 1 MiB\n"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = Init(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(dir_.Exists("home"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp_));
  }
  // An id that cannot name a directory is given by hand; the name still comes from the packet.
  RunResult r = Init("home --from LONG.QWK --board LONG");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Slot("home", "string 10"), "string 10 = Test Board\n");
  // A home that is there already is refused before the packet is looked at.
  r = Init("home --from TEXT.QWK");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "braxstate: " + dir_.At("home") +
                       "/API.$$$ already exists; init does not overwrite a home\n");
  for (const char* args : {"home --from", "home --from A --from B", "home --frm A"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Init(args).exit_code, 2);
  }
}

// Installed under a prefix whose units systemd's user manager does not look for (~/.local, say),
// init --dos says how to make the bridge's unit known before enabling it; without the unit
// there it names only the enabling.
TEST_F(InitFromE2e, ADosHomeSaysHowToLinkAUnitSystemdDoesNotLookFor) {
  const std::string unit = prefix_ + "/lib/systemd/user/braxmoor-bridge.service";
  ASSERT_TRUE(std::filesystem::is_regular_file(unit));
  const std::string link = "  then: systemctl --user link " + unit +
                           "\n        (once: systemd does not look for user units under " +
                           prefix_ + ")\n        systemctl --user enable --now braxmoor-bridge\n";
  const std::string enable_only = "  then: systemctl --user enable --now braxmoor-bridge\n";
  for (const char* drive : {"c", "d"}) {
    SCOPED_TRACE(drive);
    dir_.MakeDir(drive);
    RunResult init = Init(std::string(drive) + "/MAIL --dos " + drive + ":\\\\MAIL");
    ASSERT_EQ(init.exit_code, 0) << init.output;
    const bool unit_there = std::filesystem::exists(unit);
    EXPECT_NE(init.out.find(unit_there ? link : enable_only), std::string::npos) << init.out;
    EXPECT_EQ(init.out.find("systemctl --user link") != std::string::npos, unit_there);
    std::filesystem::remove(unit);
  }
}

}  // namespace
}  // namespace brax::test
