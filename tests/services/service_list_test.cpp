/*
 * Tests UpdateServiceList, which reads a packet's SERVICES.DAT and MAGAZINE.DAT from the work
 * directory and adds records to SERVICES.LST in the settings directory. SERVICES.DAT holds
 * alternating name and description lines; MAGAZINE.DAT holds a 26-byte description and a 16-byte
 * file field. Each list record is a 60-byte description followed by a 10-byte name. Each test
 * builds a fresh intake home, writes the packet files, runs the update, then checks the list, the
 * service count and file settings, and which entry files moved from work to settings. The cases
 * cover duplicates, cut lengths, odd input, names that are not plain file names, replacing kept
 * files only when older, and kept files that cannot be replaced.
 */
#include "services/service_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "control/text.h"
#include "packet/intake_fixture.h"

namespace brax {
namespace {

using test::IntakeHome;

// Builds an expected list record: the description cut or padded to 60 bytes, then the name padded
// to 10, making 70 bytes.
std::string Record(const std::string& description, const std::string& name) {
  std::string record = description.substr(0, 60);
  record.resize(60, ' ');
  std::string field = name;
  field.resize(10, ' ');
  return record + field;
}

// Builds a MAGAZINE.DAT record: the description padded to 26 bytes and the file name padded to 16.
std::string Magazine(const std::string& description, const std::string& file) {
  std::string record = description;
  record.resize(26, ' ');
  std::string field = file;
  field.resize(16, ' ');
  return record + field;
}

// Sets both the access and the modification time to `seconds_ago` before now; this decides which
// of two same-named files counts as newer.
void SetAge(const std::string& path, time_t seconds_ago) {
  struct utimbuf times;
  times.actime = times.modtime = time(nullptr) - seconds_ago;
  utime(path.c_str(), &times);
}

TEST(ServiceListTest, EntriesAreAddedOnceByteForByte) {
  const std::string long_description(75, 'd');
  struct Case {
    std::string name;
    std::string services;   // "SERVICES.DAT" of each of two packets
    std::string magazines;  // "MAGAZINE.DAT" of each of two packets
    std::string list;       // "SERVICES.LST" afterwards
  };
  // The second magazine record names the same file in lower case without its extension, so it adds
  // nothing. Both long names cut to the same 10 bytes, so only the first is kept. A last name with
  // no description adds nothing. Names holding a backslash, slash or colon, and empty names, are
  // skipped, while later entries still count.
  const std::vector<Case> cases = {
      {"service", "weather\r\nDaily weather report\r\n", "",
       Record("Daily weather report", "WEATHER")},
      {"magazines", "", Magazine("News magazine", "NEWSMAG.ZIP") + Magazine("Again", "newsmag"),
       Record("News magazine", "NEWSMAG")},
      {"long description", "chess\r\n" + long_description + "\r\n", "",
       Record(long_description, "CHESS")},
      {"long name", "verylongname1\r\nFirst\r\nVERYLONGNAME2\r\nSecond\r\n", "",
       Record("First", "VERYLONGNA")},
      {"odd line count", "a\r\nA desc\r\nb", "", Record("A desc", "A")},
      {"not file names",
       "..\\up\r\nUp\r\nsub/x\r\nSub\r\nc:x\r\nDrive\r\n\r\nEmpty\r\nok\r\nFine\r\n",
       Magazine("Dots", "..\\EVIL.ZIP") + Magazine("Slash", "SUB/X.ZIP") +
           Magazine("Good", "GOOD.ZIP"),
       Record("Fine", "OK") + Record("Good", "GOOD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntakeHome home;
    // The same packet files are written and taken twice, so an entry added on the first pass must
    // not be added again; the list must match a single pass.
    for (int packet = 0; packet < 2; ++packet) {
      if (!c.services.empty()) home.dir.Write("work/SERVICES.DAT", c.services);
      if (!c.magazines.empty()) home.dir.Write("work/MAGAZINE.DAT", c.magazines);
      UpdateServiceList(home.ctx);
    }
    EXPECT_EQ(home.dir.Read("settings/SERVICES.LST"), c.list);
    // The service count is the number of 70-byte records, and the service file setting is 0 after
    // an update.
    EXPECT_EQ(home.ctx.state.integer(kApiServiceCount), static_cast<int>(c.list.size() / 70));
    EXPECT_EQ(home.ctx.state.integer(kApiServiceFile), 0);
  }
}

TEST(ServiceListTest, NothingToTakeLeavesAnEmptyList) {
  IntakeHome home;
  // With no packet files, the list reads as empty afterwards.
  UpdateServiceList(home.ctx);
  EXPECT_EQ(home.dir.Read("settings/SERVICES.LST"), "");
}

TEST(ServiceListTest, EntryFilesComeOverWhenNewer) {
  for (bool kept_is_newer : {false, true}) {
    SCOPED_TRACE(kept_is_newer);
    IntakeHome home;
    home.dir.Write("settings/SERVICES.LST", Record("Daily weather report", "WEATHER"));
    home.dir.Write("work/SERVICES.DAT", "Weather\r\nOther text\r\n");
    home.dir.Write("settings/WEATHER.ZIP", "kept");
    home.dir.Write("work/weather.zip", "new");
    SetAge(home.settings + "WEATHER.ZIP", kept_is_newer ? 0 : 7 * 86400);
    SetAge(home.work + "weather.zip", kept_is_newer ? 86400 : 0);
    // The entry's file is found in work regardless of case. It replaces the kept file only when it
    // is newer, and then it is moved rather than copied; otherwise it stays in work. Since the
    // list already holds WEATHER, the entry adds no second record.
    UpdateServiceList(home.ctx);
    EXPECT_EQ(home.dir.Read("settings/SERVICES.LST"), Record("Daily weather report", "WEATHER"));
    EXPECT_EQ(home.dir.Read("settings/WEATHER.ZIP"), kept_is_newer ? "kept" : "new");
    EXPECT_EQ(home.dir.Exists("work/weather.zip"), kept_is_newer);
  }
}

// A kept file the user made read-only, or a directory of its name, stays: the packet's file is
// left out with one note, however often the packet lists it, and the packet goes on.
TEST(ServiceListTest, KeptFileThatCannotBeReplacedLeavesThePacketsFileOut) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory);
    IntakeHome home;
    const std::string kept = home.settings + "WEATHER.ZIP";
    if (directory) {
      home.dir.MakeDir("settings/WEATHER.ZIP");
    } else {
      home.dir.Write("settings/WEATHER.ZIP", "kept");
      chmod(kept.c_str(), 0444);
    }
    // The kept file is made a week old, so on age alone the packet's file would replace it.
    SetAge(kept, 7 * 86400);
    home.dir.Write("work/WEATHER.ZIP", "the packet's newer file");
    // The packet names the file three times, twice in SERVICES.DAT in different case and once in
    // MAGAZINE.DAT. Exactly one blocked target must be recorded, with its reason, the packet must
    // not be marked failed, and the record must still be added.
    home.dir.Write("work/SERVICES.DAT", "weather\r\nWeather\r\nWEATHER\r\nAgain\r\n");
    home.dir.Write("work/MAGAZINE.DAT", Magazine("Weather", "WEATHER.ZIP"));
    UpdateServiceList(home.ctx);
    EXPECT_FALSE(home.ctx.packet.failed());
    EXPECT_EQ(home.dir.Read("settings/SERVICES.LST"), Record("Weather", "WEATHER"));
    if (!directory) {
      EXPECT_EQ(home.dir.Read("settings/WEATHER.ZIP"), "kept");
    }
    EXPECT_EQ(home.dir.Read("work/WEATHER.ZIP"), "the packet's newer file");
    ASSERT_EQ(home.ctx.packet.blocked_targets.size(), 1u);
    EXPECT_EQ(home.ctx.packet.blocked_targets[0].target, kept);
    EXPECT_EQ(home.ctx.packet.blocked_targets[0].why,
              directory ? "is a directory" : "is read-only");
  }
}

TEST(ServiceListTest, NamesThatAreNotFileNamesMoveNoFile) {
  IntakeHome home;
  // Settings one level deeper, so "..\UP" names a different file on each side.
  home.ctx.state.string(kApiSettingsDir) = home.dir.MakeDir("deep/settings") + "/";
  home.dir.MakeDir("deep/settings/sub");
  home.dir.Write("UP.ZIP", "outside");
  home.dir.Write("work/sub/X.ZIP", "inside a subdirectory");
  home.dir.Write("work/SERVICES.DAT", "..\\UP\r\nUp\r\nsub/X\r\nSub\r\n");
  UpdateServiceList(home.ctx);
  // Had "..\UP" been followed, settings would get deep/UP.ZIP from the UP.ZIP beside work. The
  // subdirectory name must not move work/sub/X.ZIP either, and neither name adds a record.
  EXPECT_FALSE(home.dir.Exists("deep/UP.ZIP"));
  EXPECT_TRUE(home.dir.Exists("UP.ZIP"));
  EXPECT_FALSE(home.dir.Exists("deep/settings/sub/X.ZIP"));
  EXPECT_TRUE(home.dir.Exists("work/sub/X.ZIP"));
  EXPECT_EQ(home.dir.Read("deep/settings/SERVICES.LST"), "");
}

// An entry whose file would be one of the reader's own (here its configuration file) is passed
// over: no record, and the packet's file stays where it is.
TEST(ServiceListTest, EntryNamingTheReadersOwnFileIsPassedOver) {
  IntakeHome home;
  // The configuration name setting makes "reader" resolve to the reader's own file, even though
  // the packet's copy is newer; the later WEATHER entry is still taken.
  home.ctx.state.string(kApiConfigName) = "READER.ZIP";
  home.dir.Write("settings/READER.ZIP", "the reader's configuration");
  SetAge(home.settings + "READER.ZIP", 7 * 86400);
  home.dir.Write("work/READER.ZIP", "the packet's file");
  home.dir.Write("work/SERVICES.DAT", "reader\r\nConfiguration\r\nWEATHER\r\nWeather\r\n");
  UpdateServiceList(home.ctx);
  EXPECT_EQ(home.dir.Read("settings/READER.ZIP"), "the reader's configuration");
  EXPECT_EQ(home.dir.Read("settings/SERVICES.LST"), Record("Weather", "WEATHER"));
}

}  // namespace
}  // namespace brax
