// /IMPORT of packets whose file names hold shell syntax, option words and placeholders: each is
// unpacked as the file it is, imported and renamed, and nothing else runs. Files a packet names
// never replace the reader's own, and the archiver command's option words are taken out.
#include <gtest/gtest.h>

#include <chrono>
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

// A packet of the main board holding `messages`, with its control file.
PacketFiles MainBoardPacket(const std::vector<FixtureMessage>& messages) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}};
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// How many messages the base holds, its sequence checked.
size_t StoredMessages(const ImportHome& h) {
  std::vector<int32_t> stored;
  EXPECT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
  return stored.size();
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

// Bulletin lines that name the reader's or this program's own files, or programs, pass over the
// packet's file of that name; ordinary bulletins come over when newer, a read-only one stays.
TEST(IntakeEndToEnd, BulletinFilesNeverReplaceTheReadersOwn) {
  ImportHome h;
  // The reader's configuration lies in the settings directory.
  fs::copy_file(h.home + "READER.CFG", h.settings + "READER.CFG");
  h.WriteState("string 27 = " + h.settings + "\n");
  FixtureControl control;
  control.conferences = {{0, "Main Board"}};
  auto packet = [&](const std::string& name, const std::vector<std::string>& bulletins) {
    FixtureControl c = control;
    c.bulletins = bulletins;
    PacketFiles files = PacketWithIndexes({PacketMessage(0, name, 2)});
    files["CONTROL.DAT"] = ControlFile(c);
    for (const std::string& b : bulletins) files[b] = "the packet's " + b + "\r\n";
    return files;
  };
  h.ZipPacket("FIRST.QWK", packet("1", {"NONE1", "NONE2", "NONE3"}));
  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);

  enum Fate { kKept, kMoved };
  struct Case {
    std::vector<std::string> bulletins;
    std::vector<Fate> fates;
    std::string read_only;  // a bulletin the user made read-only
  };
  const std::vector<Case> cases = {
      {{"DATABASE.DAT", "SERVICES.LST", "READER.CFG"}, {kKept, kKept, kKept}, ""},
      {{"api.$$$", "Braxtxt", "CONTROL.ALT"}, {kKept, kKept, kKept}, ""},
      {{"BRAXMOOR.HLP", "FOLDERS.DAT", "NAMES.DAT"}, {kKept, kKept, kKept}, ""},
      {{"INSTALL.EXE", "run.sh", "NEWS.Bat"}, {kKept, kKept, kKept}, ""},
      {{"IMPORT.$$$", "PACK.$$$", "LASTREAD.DA$"}, {kKept, kKept, kKept}, ""},
      {{"SETUP.COM", "GO.CMD", "HELLO.TXT"}, {kKept, kKept, kMoved}, ""},
      {{"WELCOME", "NEWS", "GOODBYE"}, {kKept, kMoved, kMoved}, "WELCOME"},
  };
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.bulletins[0]);
    std::vector<std::string> before;
    for (const std::string& b : c.bulletins) {
      std::string path = h.settings + b;
      // The database and the service list are the import's own; the rest are made here, but for
      // the import's journal, which must not be there between runs.
      if (!fs::exists(path) && b != "GOODBYE" && b != "IMPORT.$$$")
        WriteFileBytes(path, "the reader's " + b + "\r\n");
      if (fs::exists(path)) fs::last_write_time(path, long_ago);
      if (b == c.read_only) {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
      }
      before.push_back(fs::exists(path) ? ReadFileBytes(path) : "");
    }
    const std::string database = ReadFileBytes(h.settings + "DATABASE.DAT");
    h.ZipPacket("P" + std::to_string(i) + ".QWK", packet(std::to_string(i + 2), c.bulletins));
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;

    for (size_t k = 0; k < c.bulletins.size(); ++k) {
      SCOPED_TRACE(c.bulletins[k]);
      const std::string path = h.settings + c.bulletins[k];
      if (c.fates[k] == kMoved) {
        EXPECT_EQ(ReadFileBytes(path), "the packet's " + c.bulletins[k] + "\r\n");
      } else if (c.bulletins[k] == "DATABASE.DAT") {
        // Only the import's own counting changed it.
        EXPECT_EQ(ReadFileBytes(path).size(), database.size());
      } else {
        EXPECT_EQ(ReadFileBytes(path), before[k]);
      }
    }
    if (!c.read_only.empty()) {
      EXPECT_EQ(fs::status(h.settings + c.read_only).permissions() & fs::perms::owner_write,
                fs::perms::none);
    }
    // The reader's own configuration still unpacks: every packet is stored.
    std::vector<int32_t> stored;
    ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
    EXPECT_EQ(stored.size(), i + 2);
    EXPECT_TRUE(fs::is_empty(h.work));
  }
}

// A file the user made read-only among the settings stays as it is when a packet brings a newer
// one of its name, whether as a bulletin, a service or a magazine: that file of the packet is
// left out, with a note, and the rest of the packet, its mail included, is stored and renamed.
TEST(IntakeEndToEnd, ReadOnlyFilesOfTheReaderAreLeftOutAndTheMailStored) {
  struct Case {
    std::string name;   // the file in the settings directory
    PacketFiles extra;  // the packet's files beside its mail
    std::string list;   // "SERVICES.LST" afterwards
  };
  const std::string weather = "Weather report";
  const std::vector<Case> cases = {
      {"WELCOME", {{"WELCOME", "the packet's longer welcome\r\n"}}, ""},
      {"WEATHER.ZIP",
       {{"SERVICES.DAT", "weather\r\n" + weather + "\r\n"}, {"WEATHER.ZIP", "PK new weather"}},
       weather + std::string(60 - weather.size(), ' ') + "WEATHER   "},
      // Listed twice, as a service and as a magazine: one record, one note.
      {"NEWSMAG.ZIP",
       {{"MAGAZINE.DAT", "News magazine             NEWSMAG.ZIP     "},
        {"SERVICES.DAT", "NEWSMAG\r\nNews\r\n"},
        {"NEWSMAG.ZIP", "PK new issue"}},
       "News" + std::string(56, ' ') + "NEWSMAG   "},
  };
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    const std::string kept = h.settings + c.name;
    WriteFileBytes(kept, "old");
    fs::last_write_time(kept, long_ago);
    fs::permissions(kept, fs::perms::owner_write, fs::perm_options::remove);
    PacketFiles files = MainBoardPacket({PacketMessage(0, "1", 2)});
    files.insert(c.extra.begin(), c.extra.end());
    h.ZipPacket("S.QWK", files);
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;

    EXPECT_EQ(StoredMessages(h), 1u);
    EXPECT_EQ(ReadFileBytes(kept), "old");
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::last_write_time(kept), long_ago);
    const std::string note = "packet " + h.inbox + "S.QWK: its file " + c.name +
                             " was left out: " + kept + " is read-only";
    const size_t at = r.err.find(note);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << "noted once";
    EXPECT_NE(r.out.find("1 message stored"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(h.settings + "SERVICES.LST"), c.list);
    EXPECT_FALSE(fs::exists(h.inbox + "S.QWK"));
    EXPECT_TRUE(fs::exists(h.inbox + "S.!WK"));
    EXPECT_TRUE(fs::is_empty(h.work));
    for (const auto& entry : fs::directory_iterator(h.settings)) {
      EXPECT_NE(entry.path().extension(), ".$$$") << entry.path();
    }
  }
}

// An option word of the archiver command followed by a word beginning with "/" takes no value:
// "/API /OUT x" loses "/API", then "/OUT" with its value "x", and unzip runs with the rest.
TEST(IntakeEndToEnd, OptionWordBeforeASlashTakesNoValue) {
  ImportHome h;
  h.SetArchiver("unzip -o -qq %1 /API /OUT x -d %2 /NOCLS");
  h.ZipPacket("P.QWK", MainBoardPacket({PacketMessage(0, "1", 2), PacketMessage(0, "2", 3)}));
  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(StoredMessages(h), 2u);
  EXPECT_TRUE(fs::exists(h.inbox + "P.!WK"));
}

// The packet and the work directory reach the archiver as absolute paths, so a command that
// changes directory first still finds a packet the user named relative to the home.
TEST(IntakeEndToEnd, ACommandThatChangesDirectoryFindsARelativePacket) {
  ImportHome h;
  h.SetArchiver("cd %2 && unzip -o -qq %1 /NOCLS");
  FixtureControl control;
  control.conferences = {{0, "Main Board"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, "1", 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  h.ZipPacket("P.QWK", files);
  ASSERT_EQ(h.inbox.rfind(h.home, 0), 0u);
  RunResult r = h.Run({"/IMPORT", h.inbox.substr(h.home.size()) + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err, "");
  std::vector<int32_t> stored;
  ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_TRUE(fs::exists(h.inbox + "P.!WK"));
}

}  // namespace
}  // namespace brax::test
