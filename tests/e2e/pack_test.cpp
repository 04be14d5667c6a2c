// /PACK on the real binary: the base rewritten in place, and a pack killed at any moment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClock = "2026-03-01 09:30:00";  // today is 03-01-26 for the program

using Snapshot = std::map<std::string, std::string>;

// A reader home with the base of board "ID" in home/BBS/ID/DATABASE/.
struct PackHome {
  PackHome() {
    home = dir.MakeDir("home") + "/";
    base = dir.MakeDir("home/BBS/ID/DATABASE") + "/";
    std::string settings = dir.MakeDir("home/settings") + "/";
    std::string program = dir.MakeDir("home/program") + "/";
    WriteFileBytes(program + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
    WriteSharedState(home, "version = 200\nstring 5 = " + program + "\nstring 14 = " + settings +
                               "\nstring 28 = " + home + "\ninteger 189 = 0\nswitch 4 = -1\n");
    // Personal record keep 9999; conferences 0-29 with purge-read and keep 30 days.
    std::string db = ConferenceRecordBytes(0, 0, 0, 9999, 0);
    for (int c = 0; c < 30; ++c) db += ConferenceRecordBytes(0xC0, 0, 0, 30, 0);
    WriteFileBytes(settings + "DATABASE.DAT", db);
  }
  RunResult Pack() const {
    return RunBraxmoor(home, {"/PACK", "ID"},
                       {{"BRAXMOOR_CLOCK", kClock}, {"BRAXMOOR_SCREEN_LOG", home + "screen.log"}});
  }
  // Every file of the base directory, by upper-case name.
  Snapshot Files() const {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(base)) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      files[name] = ReadFileBytes(entry.path().string());
    }
    return files;
  }
  void Restore(const Snapshot& files) const {
    for (const auto& entry : fs::directory_iterator(base)) fs::remove(entry.path());
    for (const auto& [name, bytes] : files) WriteFileBytes(base + name, bytes);
  }

  TempDir dir;
  std::string home, base;
};

FixtureMessage Stored(int number, int16_t conference, int blocks, const std::string& import_date,
                      uint8_t active = 225) {
  FixtureMessage m = MakeMessage(std::to_string(number), blocks, active);
  m.conference = conference;
  m.password = import_date;
  m.from = "SENDER " + std::to_string(number);
  return m;
}

TEST(PackE2eTest, PacksTheBaseAndShowsEveryMessage) {
  PackHome h;
  FixtureMessage m1 = Stored(1, 7, 2, "02-27-2026"), m2 = Stored(2, 7, 3, "02-27-2026", 226),
                 m3 = Stored(3, 3, 1, "01-01-2026", 227), m4 = Stored(4, 7, 4, "01-29-2026"),
                 m5 = Stored(5, 7, 2, "01-30-2026");
  m3.to = "JOHN SMITH";
  WriteFileBytes(h.base + "MESSAGES.DAT", MessageFile({m1, m2, m3, m4, m5}, "PRODUCER"));
  WriteFileBytes(h.base + "NAMES.DAT", "1 \r\nJOHN SMITH               \r\n");
  WriteFileBytes(h.base + "007.NDX", IndexFile({2, 5, 9, 13}));
  WriteFileBytes(h.base + "BOOKMARK.DAT", "x");
  const Snapshot before = h.Files();
  RunResult r = h.Pack();
  EXPECT_EQ(r.exit_code, 0) << r.output;

  Snapshot files = h.Files();
  EXPECT_EQ(files["MESSAGES.DAT"], MessageFile({m1, m3, m5}, "PRODUCER"));
  EXPECT_EQ(files["007.NDX"], IndexFile({2, 5}));
  EXPECT_EQ(files["003.NDX"], IndexFile({4}));
  EXPECT_EQ(files["PERSONAL.NDX"], IndexFile({4}));
  EXPECT_EQ(files["LASTREAD.DAT"], "03-01-2026 09:30:00\r\n");
  EXPECT_EQ(files.size(), 6u);  // and NAMES.DAT; no BOOKMARK.DAT, nothing temporary

  // The summary: three messages stay, two go, and the sizes of the files before and after.
  auto index_bytes = [](const Snapshot& s) {
    size_t total = 0;
    for (const auto& [name, bytes] : s) total += name.ends_with(".NDX") ? bytes.size() : 0;
    return std::to_string(total);
  };
  EXPECT_EQ(r.out, "2026-03-01 09:30 pack ID: 3 messages kept, 2 removed; MESSAGES.DAT " +
                       std::to_string(before.at("MESSAGES.DAT").size()) + " -> " +
                       std::to_string(files["MESSAGES.DAT"].size()) + " bytes, index files " +
                       index_bytes(before) + " -> " + index_bytes(files) + " bytes\n");
  EXPECT_EQ(r.err, "");

  ScreenLog log = ReadScreenLog(h.home + "screen.log");
  ASSERT_FALSE(log.frames.empty());
  const ScreenFrame& f = log.frames.back();
  EXPECT_EQ(f.Text(5, 15, 2), "ID");
  EXPECT_EQ(f.Text(5, 70, 5), "    3");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.Text(9 + i, 29, 8), "SENDER " + std::to_string(i + 1));
    bool kept = i == 0 || i == 2 || i == 4;
    EXPECT_EQ(f.Attr(9 + i, 29), kept ? 0x1B : 0x1E);
  }
}

// A header that claims more blocks than the file still holds: the message keeps the bytes that
// are there up to the next header or the end, its header counts the whole blocks it now has, and
// the messages after it are packed as any other. A second pack changes nothing.
TEST(PackE2eTest, OverLongHeadersKeepTheirBytesAndLoseNothingAfterThem) {
  FixtureMessage m1 = Stored(1, 7, 2, "02-27-2026"), m3 = Stored(3, 7, 2, "02-27-2026"),
                 m4 = Stored(4, 7, 3, "02-27-2026");
  FixtureMessage over = Stored(2, 7, 2, "02-27-2026");
  over.block_count_text = "999";  // one text block there
  FixtureMessage over_deleted = over;
  over_deleted.active = 226;
  FixtureMessage cut = Stored(5, 7, 4, "02-27-2026");  // a text block and 50 bytes there
  const std::string cut_bytes = MessageBlocks(cut).substr(0, 2 * 128 + 50);
  FixtureMessage over_held = over, cut_held = cut;
  over_held.block_count_text.clear();
  cut_held.blocks = 3;
  const std::string cut_kept = HeaderBlock(cut_held) + cut_bytes.substr(128) + std::string(78, ' ');

  struct Case {
    std::string what, base, packed;
    std::vector<int32_t> index;
    int lines;
  };
  const std::vector<Case> cases = {
      {"999 blocks in the middle",
       MessageFile({m1, over, m3, m4}, "P"),
       MessageFile({m1, over_held, m3, m4}, "P"),
       {2, 4, 6, 8},
       4},
      {"999 blocks, deleted",
       MessageFile({m1, over_deleted, m3, m4}, "P"),
       MessageFile({m1, m3, m4}, "P"),
       {2, 4, 6},
       4},
      {"last message cut short",
       MessageFile({m1}, "P") + cut_bytes,
       MessageFile({m1}, "P") + cut_kept,
       {2, 4},
       2},
      {"999 blocks, then a message cut short",
       MessageFile({m1, over}, "P") + cut_bytes,
       MessageFile({m1, over_held}, "P") + cut_kept,
       {2, 4, 6},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackHome h;
    WriteFileBytes(h.base + "MESSAGES.DAT", c.base);
    RunResult r = h.Pack();
    EXPECT_EQ(r.exit_code, 0) << r.output;
    Snapshot files = h.Files();
    EXPECT_EQ(files["MESSAGES.DAT"], c.packed);
    EXPECT_EQ(files["007.NDX"], IndexFile(c.index));
    ScreenLog log = ReadScreenLog(h.home + "screen.log");
    ASSERT_FALSE(log.frames.empty());
    const ScreenFrame& f = log.frames.back();
    for (int i = 0; i < c.lines; ++i) EXPECT_EQ(f.Text(9 + i, 29, 6), "SENDER") << i;
    EXPECT_EQ(f.Text(9 + c.lines, 29, 6), "      ");

    h.Pack();
    EXPECT_EQ(h.Files()["MESSAGES.DAT"], c.packed);
  }
}

// Conferences that alternate message by message, more of them than the pack keeps open at once:
// every index file still holds exactly its conference's messages in file order.
TEST(PackE2eTest, ManyAlternatingConferencesEachGetTheirWholeIndex) {
  PackHome h;
  std::vector<FixtureMessage> messages;
  std::map<int, std::vector<int32_t>> expected;
  int32_t block = 2;
  for (int i = 0; i < 300; ++i) {
    auto conference = static_cast<int16_t>((i * 7) % 100);
    int blocks = 1 + i % 3;
    messages.push_back(Stored(i, conference, blocks, "02-27-2026"));
    expected[conference].push_back(block);
    block += blocks;
  }
  const std::string packed = MessageFile(messages, "PRODUCER");
  WriteFileBytes(h.base + "MESSAGES.DAT", packed);
  RunResult r = h.Pack();
  EXPECT_EQ(r.exit_code, 0) << r.output;

  Snapshot files = h.Files();
  EXPECT_EQ(files["MESSAGES.DAT"], packed);
  EXPECT_EQ(files.size(), expected.size() + 2);  // the index files, MESSAGES.DAT, LASTREAD.DAT
  for (const auto& [conference, blocks] : expected) {
    SCOPED_TRACE(conference);
    char name[16];
    std::snprintf(name, sizeof name, "%03d.NDX", conference);
    EXPECT_EQ(files[name], IndexFile(blocks));
  }
}

// A base of a few MB in conference stretches, a third of it to go.
std::string LargeBase() {
  std::vector<FixtureMessage> messages;
  std::mt19937 random(7);
  int16_t conference = 0;
  for (int i = 0; i < 6000; ++i) {
    if (random() % 40 == 0) conference = static_cast<int16_t>(random() % 5);
    int blocks = 1 + static_cast<int>(random() % 10);
    int fate = static_cast<int>(random() % 6);
    messages.push_back(Stored(i, conference, blocks, fate == 0 ? "01-01-2026" : "02-27-2026",
                              fate == 1 ? 226 : 225));
    if (fate == 2) messages.back().to = "JOHN SMITH";
  }
  return MessageFile(messages, "PRODUCER");
}

Snapshot WithoutTemporaries(Snapshot files) {
  for (auto it = files.begin(); it != files.end();) {
    const std::string& name = it->first;
    bool temporary = name.ends_with(".$$$") || name.ends_with("$");
    it = temporary ? files.erase(it) : std::next(it);
  }
  return files;
}

TEST(PackE2eTest, APackKilledAnywhereLeavesTheOldBaseOrTheNew) {
  PackHome h;
  WriteFileBytes(h.base + "MESSAGES.DAT", LargeBase());
  WriteFileBytes(h.base + "NAMES.DAT", "1 \r\nJOHN SMITH               \r\n");
  WriteFileBytes(h.base + "004.NDX", IndexFile({2, 3}));
  WriteFileBytes(h.base + "LASTREAD.DAT", "01-01-2026 00:00:00\r\n");
  WriteFileBytes(h.base + "BOOKMARK.DAT", "x");
  const Snapshot old_base = h.Files();

  auto start = std::chrono::steady_clock::now();
  h.Pack();
  double full_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Snapshot new_base = h.Files();
  ASSERT_LT(new_base.at("MESSAGES.DAT").size(), old_base.at("MESSAGES.DAT").size());
  h.Pack();
  ASSERT_EQ(h.Files(), new_base) << "a second pack changed the base";

  std::mt19937 random(11);
  int old_seen = 0, new_seen = 0, journal_seen = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    h.Restore(old_base);
    // timeout takes 0 for no limit at all, so the earliest kill comes after a millisecond.
    double kill_after =
        0.001 + full_seconds * 1.2 * (static_cast<double>(random() % 1000) / 1000.0);
    RunShell(h.home, "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" + std::string(kClock) +
                         "' timeout -s KILL " + std::to_string(kill_after) + " " +
                         BraxmoorBinary() + " /PACK ID >/dev/null 2>&1");
    Snapshot after = h.Files();
    ASSERT_EQ(after.count("MESSAGES.DAT"), 1u);
    if (after.count("PACK.$$$")) {
      ++journal_seen;  // stopped while putting the new base in place: the next pack finishes it
    } else {
      Snapshot base = WithoutTemporaries(after);
      bool is_old = base == old_base, is_new = base == new_base;
      EXPECT_TRUE(is_old || is_new) << "a mix of the old and the new base";
      old_seen += is_old;
      new_seen += is_new;
    }
    h.Pack();
    EXPECT_EQ(h.Files(), new_base);
  }
  std::printf("kills: %d old base, %d new base, %d finished by the next pack (full pack %.3f s)\n",
              old_seen, new_seen, journal_seen, full_seconds);
}

// A pack whose new files cannot be written keeps the base as it was, byte for byte, and says so
// in the run log and on the closing screen.
TEST(PackE2eTest, NewFilesThatCannotBeWrittenKeepTheBaseAndSaySo) {
  // What the shell does first, and what runs the program (with the environment in between).
  struct Case {
    std::string what, setup, runner;
  };
  const std::string quiet_strace = "strace -f -qq -o /dev/null ";
  const std::vector<Case> cases = {
      {"file-size limit", "trap '' XFSZ; ulimit -f 400; ", "exec "},
      {"disk full", "",
       quiet_strace + "-P '{BASE}MESSAGES.$$$' -e inject=write:error=ENOSPC:when=2+ "},
      {"I/O error on the flush", "", quiet_strace + "-e trace=fsync -e inject=fsync:error=EIO "},
  };
  const std::string message = BuiltMessage(42);
  ASSERT_FALSE(message.empty());
  const bool have_strace = HaveStrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.runner.rfind("strace", 0) == 0 && !have_strace) continue;  // no tracing allowed here
    PackHome h;
    WriteFileBytes(h.base + "MESSAGES.DAT", LargeBase());
    WriteFileBytes(h.base + "004.NDX", IndexFile({2, 3}));
    WriteFileBytes(h.base + "LASTREAD.DAT", "01-01-2026 00:00:00\r\n");
    const Snapshot old_base = h.Files();
    std::string runner = c.runner;
    if (size_t at = runner.find("{BASE}"); at != std::string::npos) runner.replace(at, 6, h.base);
    // The leak check of a sanitized build cannot run under strace.
    RunResult r = RunShell(h.home, c.setup + "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
                                       "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" + std::string(kClock) +
                                       "' BRAXMOOR_SCREEN_LOG='" + h.home + "screen.log' " +
                                       runner + BraxmoorBinary() + " /PACK ID");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(h.Files() == old_base) << "the base changed";
    EXPECT_EQ(ReadFileBytes(h.home + "BRAXMOOR.LOG"),
              "03-01-2026 09:30:00 ID       " + message + "\r\n");
    ScreenLog log = ReadScreenLog(h.home + "screen.log");
    ASSERT_FALSE(log.frames.empty());
    const int column = (80 - static_cast<int>(message.size())) / 2 + 1;
    EXPECT_EQ(log.frames.back().Text(12, column, static_cast<int>(message.size())), message);
  }
}

}  // namespace
}  // namespace brax::test
