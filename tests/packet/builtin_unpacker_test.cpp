/*
 * Tests UnpackWithoutArchiver, which unpacks a QWK packet into a work directory with no external
 * archiver for ZIP and LHA, and through the host readers arj and nomarch for ARJ and ARC. Each
 * test builds an archive in memory with the fixture helpers and unpacks it through UnpackPlace,
 * which writes it to in/PACKET.QWK. WorkFiles then checks that only plain files landed in work/,
 * and each test checks the returned reason and the failed flag. Unsafe or colliding entries are
 * left out with a reason but no failure. Damage, unsupported methods and missing readers set
 * failed, and whatever was unpacked before them is kept. The type argument picks the format: 1
 * ZIP, 2 ARC, 3 ARJ, 4 LHA, 5 ZOO.
 */
#include "packet/builtin_unpacker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixture.h"
#include "support/e2e.h"

namespace brax {
namespace {

namespace fs = std::filesystem;
using test::ArchiveMember;
using test::TempDir;

using Files = std::map<std::string, std::string>;

// A packet and a work directory side by side; everything written must land in work/.
struct UnpackPlace {
  // The trailing slash matters because member names are appended straight onto work, as in the
  // stat call of the stamps test.
  UnpackPlace() { work = dir.MakeDir("work") + "/"; }
  std::string Unpack(int type, const std::string& archive) {
    // Every call writes the packet to the same path, so a reused place overwrites its earlier
    // packet, and WorkFiles passes over this one name.
    const std::string packet = dir.Write("in/PACKET.QWK", archive);
    const BuiltInUnpack result = UnpackWithoutArchiver(type, packet, work);
    // Only the last unpack's flag is kept; the reason text is returned so each call can be checked
    // on its own.
    failed = result.failed;
    return result.problem;
  }
  bool failed = false;  // the last unpack stopped part way
  // The files of the work directory; no other file, link or directory may have appeared.
  Files WorkFiles() const {
    Files files;
    for (const std::string& name : dir.ListFiles()) {
      if (name == "in/PACKET.QWK") continue;
      // rfind with position 0 is a starts-with test, so any file outside work/ is flagged.
      EXPECT_EQ(name.rfind("work/", 0), 0u) << name << " written outside the work directory";
      // symlink_status does not follow a link, so a symlink written by the unpack fails this check
      // instead of passing as its target.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.At(name)))) << name;
      // substr(5) drops "work/", so the keys compare directly with the names the archive members
      // carried.
      files[name.substr(5)] = test::ReadFileBytes(dir.At(name));
    }
    // A second walk catches directories, which the file pass cannot see; any directory but in and
    // work means an entry created a subdirectory.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = fs::relative(entry.path(), dir.path()).string();
      if (entry.is_directory()) {
        EXPECT_TRUE(name == "in" || name == "work") << name;
      }
    }
    return files;
  }
  TempDir dir;
  std::string work;
};

// The default mode is a regular file with rw-r--r-- permissions; the other modes in the tests mark
// a link, a device and a directory.
ArchiveMember Member(const std::string& name, const std::string& data, uint32_t mode = 0100644) {
  ArchiveMember m;
  m.name = name;
  m.data = data;
  m.unix_mode = mode;
  return m;
}

TEST(BuiltInUnpacker, ZipEntriesThatAreNotPlainFilesStayOut) {
  struct Case {
    const char* what;
    std::vector<ArchiveMember> members;
    Files expected;
    bool reason;  // a reason is given for what was left out
  };
  // The last case shows that only the first of several names equal apart from case is written, and
  // the later ones are counted as left out.
  const std::vector<Case> cases = {
      {"plain names in any case",
       {Member("CONTROL.DAT", "control"), Member("messages.dat", "messages")},
       {{"CONTROL.DAT", "control"}, {"messages.dat", "messages"}},
       false},
      {"names with a path, a drive, backslashes or control characters",
       {Member("../ESCAPE.TXT", "x"), Member("/tmp/ABSOLUTE.TXT", "x"), Member("C:DRIVE.TXT", "x"),
        Member("SUB\\BACK.TXT", "x"), Member("dir/NESTED.TXT", "x"), Member("..", "x"),
        Member("BAD\x01NAME", "x"), Member("GOOD.TXT", "good")},
       {{"GOOD.TXT", "good"}},
       true},
      {"links, devices and directories",
       {Member("LINK", "/etc/passwd", 0120777), Member("DEVICE", "", 0020644),
        Member("FOLDER/", "", 0040755), Member("GOOD.TXT", "good")},
       {{"GOOD.TXT", "good"}},
       true},
      {"a name again in another case replaces nothing",
       {Member("CONTROL.DAT", "first"), Member("control.dat", "second"),
        Member("CONTROL.DAT", "third")},
       {{"CONTROL.DAT", "first"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackPlace place;
    // Each case gets a fresh place, so names from one case cannot collide with another's.
    const std::string reason = place.Unpack(1, test::StoredZip(c.members));
    EXPECT_EQ(place.WorkFiles(), c.expected);
    // A reason appears exactly when something was left out, and never for the first case, where
    // every entry is kept.
    EXPECT_EQ(!reason.empty(), c.reason) << reason;
    EXPECT_FALSE(place.failed) << "entries left out are no failure of the unpack";
  }
}

// What the work directory held before the unpack, a file or a directory, is taken in any case.
TEST(BuiltInUnpacker, NamesTheTargetHoldsInAnotherCaseStayOut) {
  UnpackPlace place;
  place.dir.Write("work/Control.Dat", "there before");
  place.dir.MakeDir("work/Sub");
  // Left out are CONTROL.DAT (Control.Dat is there), sub and SUB (the directory Sub is there) and
  // new.txt (NEW.TXT came first), which makes four; Other.Txt collides with nothing and is
  // written.
  const std::string reason =
      place.Unpack(1, test::StoredZip({Member("CONTROL.DAT", "packet"), Member("sub", "packet"),
                                       Member("SUB", "packet"), Member("NEW.TXT", "new"),
                                       Member("new.txt", "again"), Member("Other.Txt", "other")}));
  EXPECT_FALSE(place.failed);
  EXPECT_NE(reason.find("4 entries left out"), std::string::npos) << reason;
  EXPECT_EQ(test::ReadFileBytes(place.dir.At("work/Control.Dat")), "there before");
  EXPECT_TRUE(fs::is_directory(place.dir.At("work/Sub")));
  // The existing directory is neither replaced nor written into.
  EXPECT_TRUE(fs::is_empty(place.dir.At("work/Sub")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(place.dir.At("work"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Control.Dat", "NEW.TXT", "Other.Txt", "Sub"}));
  EXPECT_EQ(test::ReadFileBytes(place.dir.At("work/NEW.TXT")), "new");
}

TEST(BuiltInUnpacker, DamagedZipKeepsOnlyWhatIsSound) {
  // A cut at byte 1000 keeps FIRST.DAT's header and its 300 bytes, but ends inside the 5000 bytes
  // of SECOND.DAT.
  const std::string whole = test::StoredZip(
      {Member("FIRST.DAT", std::string(300, 'a')), Member("SECOND.DAT", std::string(5000, 'b'))});
  ArchiveMember huge = Member("HUGE.DAT", "tiny");
  huge.claimed_size = 0xFFFFFFF0;  // far more than the archive, and more than 4 GiB of disk
  struct Case {
    const char* what;
    std::string archive;
    Files expected;
  };
  // A cut at byte 20 ends inside the first local header, so no entry can be read at all.
  const std::vector<Case> cases = {
      {"cut inside the second entry",
       whole.substr(0, 1000),
       {{"FIRST.DAT", std::string(300, 'a')}}},
      {"cut inside the first header", whole.substr(0, 20), {}},
      {"an entry far larger than its archive", test::StoredZip({huge, Member("AFTER", "x")}), {}},
      {"not an archive at all", "PK garbage", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackPlace place;
    const std::string reason = place.Unpack(1, c.archive);
    EXPECT_EQ(place.WorkFiles(), c.expected);
    // Unlike left-out entries, each damaged archive both gives a reason and marks the unpack
    // failed.
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(place.failed);
  }
}

TEST(BuiltInUnpacker, MethodsTheLibraryLacksStopTheUnpackWithTheirName) {
  ArchiveMember imploded = Member("MESSAGES.DAT", "not really imploded");
  // Method 6 is one the reader lacks; the expected reason quotes the library's own name for it.
  imploded.zip_method = 6;
  const std::vector<ArchiveMember> lha = {Member("CONTROL.DAT", "c"), Member("000.NDX", "i")};
  struct Case {
    const char* what;
    int type;
    std::string archive;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"ZIP imploded", 1, test::StoredZip({Member("CONTROL.DAT", "c"), imploded}),
       "entry MESSAGES.DAT is packed in a way not read here (Unsupported ZIP compression method "
       "(6: imploded))"},
      {"LHA -lh1-", 4, test::LhaWithMethod(lha, "-lh1-"),
       "entry CONTROL.DAT is packed in a way not read here (Unsupported lzh compression method "
       "-lh1-)"},
      {"LHA -lh4-", 4, test::LhaWithMethod(lha, "-lh4-"),
       "entry CONTROL.DAT is packed in a way not read here (Unsupported lzh compression method "
       "-lh4-)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackPlace place;
    // The whole string is compared, so the wording, including the library text in parentheses, is
    // fixed by this test.
    EXPECT_EQ(place.Unpack(c.type, c.archive), c.reason);
    EXPECT_TRUE(place.failed);
    // What came before is kept, as with damage; nothing of the entry itself.
    const Files kept = c.type == 1 ? Files{{"CONTROL.DAT", "c"}} : Files{};
    EXPECT_EQ(place.WorkFiles(), kept);
  }
}

TEST(BuiltInUnpacker, ZipAndLhaKeepContentsAndStamps) {
  ArchiveMember control = Member("CONTROL.DAT", "control\r\n");
  ArchiveMember messages = Member("MESSAGES.DAT", std::string(1000, 'm'));
  messages.dos_date = 0x5A2C;  // 2025-01-12
  messages.dos_time = 0x7A10;  // 15:16:32
  for (int type : {1, 4}) {
    SCOPED_TRACE(type);
    UnpackPlace place;
    const std::vector<ArchiveMember> members = {control, messages};
    const std::string reason =
        place.Unpack(type, type == 1 ? test::StoredZip(members) : test::StoredLha(members));
    // A full success gives an empty reason.
    EXPECT_EQ(reason, "");
    EXPECT_EQ(place.WorkFiles(),
              (Files{{"CONTROL.DAT", control.data}, {"MESSAGES.DAT", messages.data}}));
    for (const ArchiveMember& m : members) {
      struct stat st {};
      ASSERT_EQ(stat((place.work + m.name).c_str(), &st), 0);
      // The file's modification time must equal the member's DOS date and time read as local time.
      EXPECT_EQ(st.st_mtime, test::LocalSecondsOf(m.dos_date, m.dos_time)) << m.name;
    }
  }
}

TEST(BuiltInUnpacker, ArjAndArcGoThroughTheHostReaders) {
  // The test is skipped when either host reader is missing from PATH.
  if (test::RunShell("/", "command -v arj && command -v nomarch").exit_code != 0) {
    GTEST_SKIP() << "arj or nomarch is not installed";
  }
  {
    SCOPED_TRACE("ARC");
    UnpackPlace place;
    const std::string reason = place.Unpack(
        2, test::StoredArc({Member("CONTROL.DAT", "arc control"), Member("../UP", "up")}));
    EXPECT_EQ(place.WorkFiles(), (Files{{"CONTROL.DAT", "arc control"}}));
    EXPECT_NE(reason, "");  // the name with ".." was left out
  }
  {
    SCOPED_TRACE("ARJ");
    UnpackPlace place;
    // This archive is made by the arj tool itself from two staged files in different letter cases.
    place.dir.Write("stage/CONTROL.DAT", "arj control");
    place.dir.Write("stage/messages.dat", "arj messages");
    ASSERT_EQ(test::RunShell(place.dir.At("stage"), "arj a -y ../P.ARJ CONTROL.DAT messages.dat")
                  .exit_code,
              0);
    const std::string archive = test::ReadFileBytes(place.dir.At("P.ARJ"));
    // The staging directory and P.ARJ are removed because WorkFiles rejects any directory but in
    // and work and any file outside work.
    fs::remove_all(place.dir.At("stage"));
    fs::remove(place.dir.At("P.ARJ"));
    EXPECT_EQ(place.Unpack(3, archive), "");
    EXPECT_EQ(place.WorkFiles(),
              (Files{{"CONTROL.DAT", "arj control"}, {"messages.dat", "arj messages"}}));
  }
}

TEST(BuiltInUnpacker, WithoutAReaderThePacketStaysOutWithAReason) {
  // getenv can return null, and a std::string built from null is undefined, so the null is turned
  // into an empty string.
  const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  UnpackPlace place;
  // PATH now names only an empty directory, so no host reader can be found for ARJ or ARC.
  setenv("PATH", place.dir.MakeDir("empty").c_str(), 1);
  const std::string arj = place.Unpack(3, std::string("\x60\xEA", 2) + "not really");
  const std::string arc = place.Unpack(2, test::StoredArc({Member("A", "a")}));
  // PATH is restored before the ZOO case, so ZOO's reason cannot come from the empty PATH.
  setenv("PATH", saved_path.c_str(), 1);
  const std::string zoo = place.Unpack(5, "ZOO 2.10 Archive.");
  fs::remove(place.dir.At("empty"));
  EXPECT_NE(arj.find("arj"), std::string::npos) << arj;
  EXPECT_NE(arc.find("nomarch"), std::string::npos) << arc;
  EXPECT_NE(zoo.find("ZOO"), std::string::npos) << zoo;
  // One place served all three unpacks, and none of them wrote a file into work.
  EXPECT_EQ(place.WorkFiles(), Files{});
}

}  // namespace
}  // namespace brax
