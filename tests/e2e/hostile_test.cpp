// Hostile packets imported by the real binary into a base that already holds messages. For each:
// the run ends normally, nothing appears outside the reader's directories, nothing named by the
// packet runs, and the base still holds its earlier messages, whole and readable by a pack.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 128;
// Files a hostile name tries to create; none may ever exist.
constexpr const char* kMarker = "PWNED";
const char* const kOutsideMarker = "/tmp/braxmoor-hostile-PWNED";

// Every path below `root`, directories included.
std::set<std::string> AllPaths(const std::string& root) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    paths.insert(it->path().string());
  }
  return paths;
}

// The messages of a base message file, each header with its text, in file order.
std::vector<std::string> BaseMessages(const std::string& messages_dat) {
  std::vector<int32_t> headers;
  std::vector<std::string> messages;
  if (!CheckBaseSequence(messages_dat, &headers).empty()) return messages;
  for (size_t i = 0; i < headers.size(); ++i) {
    size_t start = static_cast<size_t>(headers[i] - 1) * kBlock;
    size_t end = i + 1 < headers.size() ? static_cast<size_t>(headers[i + 1] - 1) * kBlock
                                        : messages_dat.size();
    messages.push_back(messages_dat.substr(start, end - start));
  }
  return messages;
}

// A reader home whose base, in home/bbs/TESTBBS/DATABASE/ where /PACK TESTBBS finds it, holds
// the three messages of an earlier good packet.
struct HostileHome : ImportHome {
  HostileHome() {
    base = dir.MakeDir("home/bbs/TESTBBS/DATABASE") + "/";
    WriteState("");
    FixtureControl control;
    control.conferences = {{0, "Main Board"}, {1, "Chat"}};
    PacketFiles files = PacketWithIndexes(
        {PacketMessage(0, "1", 2), PacketMessage(1, "2", 3), PacketMessage(0, "3", 2, "JOHN DOE")});
    files["CONTROL.DAT"] = ControlFile(control);
    ZipPacket("GOOD.QWK", files);
    RunResult r = Run({"/IMPORT", inbox + "GOOD.QWK"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    earlier = BaseMessages(Base("MESSAGES.DAT"));
    EXPECT_EQ(earlier.size(), 3u);
  }

  // Whether a new path is one the import may write: inside the reader's directories, or the
  // screen log and run log of the home.
  bool Allowed(const std::string& path) const {
    for (const std::string& d : {base, attach, settings, inbox, work}) {
      if (path.rfind(d, 0) == 0) return true;
    }
    return path == home + "screen.log" || path == home + "BRAXMOOR.LOG";
  }

  std::vector<std::string> earlier;
};

// A hostile packet: its files, its name in the inbox, a change to the zipped bytes, how many
// of its messages must be stored (-1: any number), and what else to check after the import.
struct HostileCase {
  std::string what;
  std::string packet_name;
  std::function<PacketFiles(HostileHome&)> files;
  std::function<std::string(const std::string& zip)> tweak;
  int stored;
  std::function<void(const HostileHome&, const RunResult&)> check = nullptr;
};

FixtureControl MainControl() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  return control;
}

// One good message in conference 0 and the control file.
PacketFiles GoodPacket(const std::string& number = "50") {
  PacketFiles files = PacketWithIndexes({PacketMessage(0, number, 2)});
  files["CONTROL.DAT"] = ControlFile(MainControl());
  return files;
}

std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      out += end;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;
  cases.push_back({"shell syntax and path traversal in every name",
                   "x;touch PWNED;$(touch PWNED).QWK",
                   [](HostileHome&) {
                     PacketFiles files = GoodPacket();
                     FixtureControl control = MainControl();
                     control.bulletins = {"../../PWNED", "$(touch PWNED)", "*"};
                     files["CONTROL.DAT"] = ControlFile(control);
                     files["a;touch PWNED"] = "attachment\r\n";
                     files["ATTACHED.LST"] =
                         "1,2,a;touch PWNED,../../PWNED\r\n1,2,a;touch PWNED,"
                         "/tmp/braxmoor-hostile-PWNED\r\n1,2,a;touch PWNED,`touch PWNED`\r\n"
                         "1,2,../../PWNED,\r\n1,2,*,*\r\n";
                     files["SERVICES.DAT"] = "../../PWNED\r\nTraversal\r\n$(touch PWNED)\r\nX\r\n";
                     files["MAGAZINE.DAT"] = Field("Magazine", 26) + Field("../PWNED.ZIP", 16);
                     files["NEWFILES.DAT"] = "$(touch PWNED)\r\n";
                     return files;
                   },
                   nullptr, 1});
  cases.push_back({"index records into the producer block, before it and past the end", "INDEX.QWK",
                   [](HostileHome&) {
                     std::vector<int32_t> headers;
                     PacketFiles files = PacketWithIndexes({PacketMessage(0, "50", 2)}, &headers);
                     files["000.NDX"] = IndexRecord(1) + IndexRecord(0) + IndexRecord(-3) +
                                        IndexRecord(4) + IndexRecord(100000) +
                                        IndexRecord(headers[0]) + std::string(3, '\xFF');
                     files["CONTROL.DAT"] = ControlFile(MainControl());
                     return files;
                   },
                   nullptr, 1});
  cases.push_back({"block counts of 0, 1 and 999999", "COUNTS.QWK",
                   [](HostileHome&) {
                     std::vector<FixtureMessage> messages = {
                         PacketMessage(0, "50", 2), PacketMessage(0, "51", 2),
                         PacketMessage(0, "52", 1), PacketMessage(0, "53", 2)};
                     messages[1].block_count_text = "     0";
                     messages[3].block_count_text = "999999";
                     PacketFiles files = PacketWithIndexes(messages);
                     files["CONTROL.DAT"] = ControlFile(MainControl());
                     return files;
                   },
                   nullptr, 1});
  cases.push_back({"negative and huge conference numbers", "CONFS.QWK",
                   [](HostileHome&) {
                     FixtureMessage odd = PacketMessage(0, "51", 2);
                     odd.conference = -300;
                     PacketFiles files = PacketWithIndexes({PacketMessage(0, "50", 2), odd});
                     FixtureControl control;
                     control.conferences = {{0, "Main Board"},         {-5, "Negative"},
                                            {16378, "Past the table"}, {32767, "Top"},
                                            {99999, "Far too high"},   {-99999, "Far too low"}};
                     files["CONTROL.DAT"] = ControlFile(control);
                     files["16378.NDX"] = IndexRecord(2);
                     files["99999.NDX"] = IndexRecord(2);
                     files["-5.NDX"] = IndexRecord(2);
                     files["65535.NDX"] = IndexRecord(2);
                     return files;
                   },
                   nullptr, -1});
  cases.push_back({"control file with LF-only line ends", "LF.QWK",
                   [](HostileHome&) {
                     PacketFiles files = GoodPacket();
                     files["CONTROL.DAT"] = WithLineEnds(files["CONTROL.DAT"], "\n");
                     return files;
                   },
                   nullptr, -1});
  cases.push_back({"control file with CR-only line ends", "CR.QWK",
                   [](HostileHome&) {
                     PacketFiles files = GoodPacket();
                     files["CONTROL.DAT"] = WithLineEnds(files["CONTROL.DAT"], "\r");
                     return files;
                   },
                   nullptr, -1});
  cases.push_back({"0-byte MESSAGES.DAT with its index files", "EMPTY.QWK",
                   [](HostileHome&) {
                     PacketFiles files = GoodPacket();
                     files["MESSAGES.DAT"] = "";
                     return files;
                   },
                   nullptr, 0});
  cases.push_back({"0-byte MESSAGES.DAT without index files", "EMPTY2.QWK",
                   [](HostileHome&) {
                     PacketFiles files;
                     files["MESSAGES.DAT"] = "";
                     files["CONTROL.DAT"] = ControlFile(MainControl());
                     return files;
                   },
                   nullptr, 0});
  cases.push_back({"lower-case file names in the archive", "lower.qwk",
                   [](HostileHome&) {
                     PacketFiles upper = GoodPacket();
                     PacketFiles files;
                     for (const auto& [name, bytes] : upper) {
                       std::string lower = name;
                       for (char& c : lower) c = static_cast<char>(tolower(c));
                       files[lower] = bytes;
                     }
                     return files;
                   },
                   nullptr, 1});
  cases.push_back({"a packet nested inside the packet", "OUTER.QWK",
                   [](HostileHome& h) {
                     std::string inner_path = h.ZipPacket("INNER.QWK", GoodPacket("60"));
                     std::string inner = ReadFileBytes(inner_path);
                     fs::remove(inner_path);
                     PacketFiles files = GoodPacket();
                     files["INNER.QWK"] = inner;
                     files["MESSAGES.ZIP"] = inner;
                     return files;
                   },
                   nullptr, 1});
  for (int64_t start : {int64_t{-1}, int64_t{0}, int64_t{1} << 30, int64_t{INT32_MAX}}) {
    cases.push_back({"read-bitmap trailer pointing to " + std::to_string(start),
                     "BITMAP" + std::to_string(cases.size()) + ".QWK",
                     [](HostileHome&) {
                       PacketFiles files = PacketWithIndexes({PacketMessage(0, "50", 2)});
                       FixtureControl control = MainControl();
                       control.line10 = 3;
                       files["CONTROL.DAT"] = ControlFile(control);
                       return files;
                     },
                     [start](const std::string& zip) {
                       // The area of a real trailer, whose start word is then replaced.
                       std::string trailer = ReadBitmapTrailer(static_cast<int64_t>(zip.size()),
                                                               std::string("\xFF\xFF", 2), 1, 1);
                       trailer.replace(trailer.size() - 5, 4, Le32(static_cast<int32_t>(start)));
                       return zip + trailer;
                     },
                     -1});
  }
  cases.push_back({"read-bitmap trailer with a length past the file", "BITLEN.QWK",
                   [](HostileHome&) {
                     PacketFiles files = PacketWithIndexes({PacketMessage(0, "50", 2)});
                     FixtureControl control = MainControl();
                     control.line10 = 3;
                     files["CONTROL.DAT"] = ControlFile(control);
                     return files;
                   },
                   [](const std::string& zip) {
                     std::string trailer =
                         ReadBitmapTrailer(static_cast<int64_t>(zip.size()), "\x01", 1, 1);
                     // The length word in front of the bitmap, then "QMK" and the start.
                     trailer.replace(trailer.size() - 8 - 1 - 2, 2, Le16(32767));
                     return zip + trailer;
                   },
                   -1});
  cases.push_back(
      {"names of a directory, a device, a staged file or too long for a directory entry",
       "NAMES.QWK",
       [](HostileHome& h) {
         // The base directory lies in the settings directory of every home init makes.
         fs::create_directory(h.settings + "DATABASE");
         fs::create_directory(h.settings + "WEATHER.ZIP");
         fs::create_directory(h.attach + "DOCS");
         PacketFiles files = GoodPacket();
         FixtureControl control = MainControl();
         control.bulletins = {"DATABASE", "CON", "NUL.TXT"};
         files["CONTROL.DAT"] = ControlFile(control);
         for (const char* name : {"DATABASE", "CON", "NUL.TXT"}) files[name] = "bulletin\r\n";
         files["SERVICES.DAT"] = "WEATHER\r\nWeather report\r\n";
         files["WEATHER.ZIP"] = "PK weather";
         for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
           files[name] = std::string("attachment ") + name + "\r\n";
         }
         // The first is staged as IMP00001.$$$, the second as IMP00002.$$$.
         files["ATTACHED.LST"] =
             "1,2,A.TXT,IMP00002.$$$\r\n1,2,B.TXT,B.TXT\r\n1,2,C.TXT,DOCS\r\n"
             "1,2,D.TXT,LPT1\r\n1,2,E.TXT," +
             std::string(300, 'L') + "\r\n";
         return files;
       },
       nullptr, 1,
       [](const HostileHome& h, const RunResult& r) {
         EXPECT_EQ(ReadFileBytes(h.attach + "B.TXT"), "attachment B.TXT\r\n");
         for (const std::string& dir :
              {h.settings + "DATABASE", h.settings + "WEATHER.ZIP", h.attach + "DOCS"}) {
           EXPECT_TRUE(fs::is_directory(dir)) << dir;
           EXPECT_TRUE(fs::is_empty(dir)) << dir;
           EXPECT_NE(r.err.find(dir + " is a directory"), std::string::npos) << r.err;
         }
         std::vector<std::string> attached;
         for (const auto& entry : fs::directory_iterator(h.attach)) {
           attached.push_back(entry.path().filename().string());
         }
         std::sort(attached.begin(), attached.end());
         EXPECT_EQ(attached, (std::vector<std::string>{"B.TXT", "DOCS"}));
         for (const char* name : {"CON", "NUL.TXT"}) {
           EXPECT_FALSE(fs::exists(h.settings + name)) << name;
         }
       }});
  cases.push_back({"a bulletin line naming the packet's own index file", "INDEX.QWK",
                   [](HostileHome&) {
                     PacketFiles files = PacketWithIndexes({PacketMessage(0, "50", 2),
                                                            PacketMessage(1, "51", 2),
                                                            PacketMessage(0, "52", 3)});
                     FixtureControl control = MainControl();
                     control.bulletins = {"000.NDX"};
                     files["CONTROL.DAT"] = ControlFile(control);
                     return files;
                   },
                   nullptr, 3,
                   [](const HostileHome& h, const RunResult&) {
                     EXPECT_FALSE(fs::exists(h.settings + "000.NDX"));
                   }});
  cases.push_back({"directories named like the files the import reads, and case twins", "DIRS.QWK",
                   [](HostileHome& h) {
                     PacketFiles files = GoodPacket();
                     for (const char* name :
                          {"ATTACHED.LST", "NEWFILES.DAT", "SERVICES.DAT", "001.NDX", "WELCOME"}) {
                       // In the directory the packet is zipped from.
                       h.dir.MakeDir(std::string("stage-DIRS.QWK/") + name);
                       files[std::string(name) + "/INNER"] = "inside a directory\r\n";
                     }
                     files["control.dat"] = "a second control file in lower case\r\n";
                     files["messages.dat"] = std::string(1024, '\xE3');
                     return files;
                   },
                   nullptr, 1});
  // Lines are kept whole in memory: a packet made to exhaust it is not stored.
  for (const auto& [file, bytes, reason] :
       {std::tuple<std::string, std::string, std::string>{
            "SERVICES.DAT", std::string((1 << 20) + 1, 'S') + "\r\nx\r\n",
            "SERVICES.DAT has a line over 1 MiB"},
        {"NEWFILES.DAT", "New files\r\n" + std::string(3 << 20, 'N'),
         "NEWFILES.DAT has a line over 1 MiB"},
        {"CONTROL.DAT", ControlFile(MainControl()) + std::string(9 << 20, '\n'),
         "CONTROL.DAT is over 8 MiB"}}) {
    cases.push_back(
        {"a " + file + " made to exhaust the memory", "MEMORY.QWK",
         [file = file, bytes = bytes](HostileHome&) {
           PacketFiles files = GoodPacket();
           files[file] = bytes;
           return files;
         },
         nullptr, 0,
         [reason = reason](const HostileHome& h, const RunResult& r) {
           EXPECT_NE(r.out.find("MEMORY.QWK: not stored (" + reason + "); kept"), std::string::npos)
               << r.out;
           EXPECT_TRUE(fs::exists(h.inbox + "MEMORY.QWK"));
         }});
  }
  return cases;
}

// Each packet is unpacked by the real unzip, and by the program itself for a DOS archiver.
TEST(HostilePacketE2e, EndsNormallyWritesOnlyItsDirectoriesAndKeepsTheBase) {
  ASSERT_FALSE(fs::exists(kOutsideMarker));
  for (const char* archiver : {"unzip -o -qq %1 -d %2 /NOCLS", "PKUNZIP.EXE -o %1 %2"}) {
    for (const HostileCase& c : Cases()) {
      SCOPED_TRACE(c.what + " with " + archiver);
      HostileHome h;
      ASSERT_EQ(h.earlier.size(), 3u);
      h.SetArchiver(archiver);
      std::string packet = h.ZipPacket(c.packet_name, c.files(h));
      if (c.tweak) WriteFileBytes(packet, c.tweak(ReadFileBytes(packet)));
      const std::set<std::string> before = AllPaths(h.dir.path());

      // The harness kills a run that does not end within its time limit: exit code -1.
      RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
      ASSERT_EQ(r.exit_code, 0) << r.output;

      for (const std::string& path : AllPaths(h.dir.path())) {
        if (before.count(path) == 0) {
          EXPECT_TRUE(h.Allowed(path)) << path;
        }
        EXPECT_NE(fs::path(path).filename().string(), kMarker) << path;
      }
      EXPECT_FALSE(fs::exists(h.dir.At(kMarker)));
      EXPECT_FALSE(fs::exists(kOutsideMarker));
      EXPECT_TRUE(fs::is_empty(h.work));
      // The import finished: no journal or staged file waits for the next run.
      for (const std::string& path : AllPaths(h.home)) {
        const fs::path name = fs::path(path).filename();
        if (name != "API.$$$") EXPECT_NE(name.extension(), ".$$$") << path;
      }
      if (c.check) c.check(h, r);

      // The earlier messages come first and unchanged; the packet's follow.
      std::vector<std::string> imported = BaseMessages(h.Base("MESSAGES.DAT"));
      ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), nullptr), "");
      ASSERT_GE(imported.size(), h.earlier.size());
      for (size_t i = 0; i < h.earlier.size(); ++i) EXPECT_EQ(imported[i], h.earlier[i]) << i;
      if (c.stored >= 0) {
        EXPECT_EQ(imported.size(), h.earlier.size() + c.stored);
      }

      // A pack reads the base from end to end and keeps what it held.
      RunResult pack = h.Run({"/PACK", "TESTBBS"});
      ASSERT_EQ(pack.exit_code, 0) << pack.output;
      std::string packed_file = h.Base("MESSAGES.DAT");
      ASSERT_EQ(CheckBaseSequence(packed_file, nullptr), "");
      std::vector<std::string> packed = BaseMessages(packed_file);
      ASSERT_GE(packed.size(), h.earlier.size());
      for (size_t i = 0; i < h.earlier.size(); ++i) EXPECT_EQ(packed[i], h.earlier[i]) << i;
      EXPECT_EQ(packed.size(), imported.size());
      EXPECT_FALSE(fs::exists(h.base + "MESSAGES.$$$"));
      EXPECT_TRUE(fs::exists(h.base + "LASTREAD.DAT"));  // written by the pack that kept them
    }
  }
}

// Inbox entries that are no plain packet file, beside two that are: the run ends, only the
// packets' names go with /KILL (never what a link or a name read as a path leads to), and the
// base is whole. The work and
// attachment directories are links, as the reader's setting may make them.
TEST(HostilePacketE2e, PacketFilesOfEveryKind) {
  for (const char* archiver : {"unzip -o -qq %1 -d %2 /NOCLS", "PKUNZIP.EXE -o %1 %2"}) {
    SCOPED_TRACE(archiver);
    HostileHome h;
    ASSERT_EQ(h.earlier.size(), 3u);
    h.SetArchiver(archiver);
    const std::string outside = h.dir.MakeDir("outside") + "/";
    const std::string real = outside + "REAL.QWK";
    fs::rename(h.ZipPacket("REAL.QWK", GoodPacket("60")), real);
    const std::string real_bytes = ReadFileBytes(real);
    fs::create_symlink(real, h.inbox + "LINK.QWK");
    const std::string fifo = h.inbox + "FIFO.QWK";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(h.inbox + "DIR.QWK");
    const std::string inner = h.ZipPacket("DIR.QWK/INNER.QWK", GoodPacket("70"));
    // A name that, read as a DOS path, leads to another packet outside the inbox.
    const std::string victim = outside + "VICTIM.QWK";
    fs::copy_file(real, victim);
    fs::create_directory(h.inbox + "a");
    const std::string decoy = h.inbox + "a\\..\\..\\..\\outside\\VICTIM.QWK";
    WriteFileBytes(decoy, "decoy");
    fs::create_hard_link(h.base + "MESSAGES.DAT", h.inbox + "HARD.QWK");
    fs::create_symlink(h.base + "MESSAGES.DAT", h.inbox + "BASE.QWK");
    for (const char* dir : {"work", "attach"}) {
      fs::rename(h.home + dir, outside + dir);
      fs::create_directory_symlink(outside + dir, h.home + dir);
    }
    PacketFiles files = GoodPacket("80");
    files["ATTACHED.LST"] = "1,2,REPORT.TXT,SAVED.TXT\r\n";
    files["REPORT.TXT"] = "attached\r\n";
    h.ZipPacket("GOOD2.QWK", files);

    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK", "/KILL"});
    ASSERT_EQ(r.exit_code, 0) << r.output;

    EXPECT_FALSE(fs::exists(fs::symlink_status(h.inbox + "LINK.QWK")));
    EXPECT_FALSE(fs::exists(h.inbox + "GOOD2.QWK"));
    EXPECT_EQ(ReadFileBytes(real), real_bytes);
    EXPECT_EQ(ReadFileBytes(victim), real_bytes);
    EXPECT_EQ(ReadFileBytes(decoy), "decoy");
    EXPECT_NE(r.err.find("/IMPORT: " + decoy + " passed over"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::exists(inner));
    EXPECT_TRUE(fs::is_symlink(h.inbox + "BASE.QWK"));
    EXPECT_TRUE(fs::equivalent(h.inbox + "HARD.QWK", h.base + "MESSAGES.DAT"));
    for (const char* dir : {"work", "attach"}) EXPECT_TRUE(fs::is_symlink(h.home + dir)) << dir;
    EXPECT_TRUE(fs::is_empty(outside + "work"));
    EXPECT_EQ(ReadFileBytes(outside + "attach/SAVED.TXT"), "attached\r\n");
    EXPECT_FALSE(fs::exists(h.settings + "IMPORT.$$$"));
    // The earlier messages, then one of each of the two packets.
    std::vector<std::string> messages = BaseMessages(h.Base("MESSAGES.DAT"));
    ASSERT_EQ(messages.size(), h.earlier.size() + 2);
    for (size_t i = 0; i < h.earlier.size(); ++i) EXPECT_EQ(messages[i], h.earlier[i]) << i;
  }
}

// A hostile folder list: a count far past its records or names that lead out of the folder
// directory make it no folder list, and nothing at all changes. A damaged folder file and a folder
// file that is a directory in a sound list: the run ends normally, only the good folder changes,
// and nothing outside the folder directory is touched.
TEST(HostileFolderListE2e, OnlyTheFolderDirectoryChanges) {
  TempDir dir;
  const std::string home = dir.MakeDir("home") + "/";
  const std::string folders = dir.MakeDir("home/folders") + "/";
  const std::string program = dir.MakeDir("home/program") + "/";
  WriteFileBytes(program + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
  WriteSharedState(home, "version = 200\nstring 5 = " + program + "\nstring 18 = " + folders +
                             "\nstring 28 = " + home + "\nswitch 4 = -1\n");
  FixtureMessage kept = MakeMessage("1", 2), gone = MakeMessage("2", 3, 226);
  const std::string outside = FolderFile({kept, gone});
  WriteFileBytes(home + "OUT.FOL", outside);
  WriteFileBytes(folders + "GOOD.FOL", FolderFile({kept, gone}));
  WriteFileBytes(folders + "BAD.FOL", FolderHeaderBlock(9) + std::string(300, '\xE2') +
                                          HeaderBlock(MakeMessage("3", 999999)));
  dir.MakeDir("home/folders/DIR.FOL");
  const std::vector<FixtureFolder> sound = {
      {"GOOD", "Good"}, {"BAD", "Damaged"}, {"DIR", "A directory"}};
  auto run = [&] {
    RunResult r = RunBraxmoor(
        home, {"/FOLDERS", "/AGE", "30"},
        {{"BRAXMOOR_CLOCK", kFixtureClock}, {"BRAXMOOR_SCREEN_LOG", home + "screen.log"}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r;
  };

  struct Case {
    const char* name;
    std::string list;
  };
  for (const Case& c : std::vector<Case>{
           {"a count past its records", FolderList(sound, 32767)},
           {"names that lead out", FolderList({{"../OUT", "Outside"},
                                               {"..", "Dots"},
                                               {"/tmp/x", "Absolute"},
                                               {"GOOD", "Good"},
                                               {"C:X", "Drive"}})},
       }) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(folders + "FOLDERS.DAT", c.list);
    const std::set<std::string> before = AllPaths(dir.path());
    RunResult r = run();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("is not a folder list"), std::string::npos) << r.err;
    for (const std::string& path : AllPaths(dir.path())) {
      if (path != home + "screen.log") {
        EXPECT_EQ(before.count(path), 1u) << path;
      }
    }
    EXPECT_EQ(ReadFileBytes(home + "OUT.FOL"), outside);
    EXPECT_EQ(ReadFileBytes(folders + "GOOD.FOL"), FolderFile({kept, gone}));
  }

  WriteFileBytes(folders + "FOLDERS.DAT", FolderList(sound));
  const std::set<std::string> before = AllPaths(dir.path());
  run();
  for (const std::string& path : AllPaths(dir.path())) {
    if (before.count(path) == 0 && path != home + "screen.log") {
      EXPECT_EQ(path.rfind(folders, 0), 0u) << path;
    }
  }
  EXPECT_EQ(ReadFileBytes(home + "OUT.FOL"), outside);
  EXPECT_EQ(ReadFileBytes(folders + "GOOD.FOL"), FolderFile({kept}));
  EXPECT_TRUE(fs::is_directory(folders + "DIR.FOL"));
  EXPECT_FALSE(fs::exists(folders + "TEMP.$$$"));
  // The damaged folder keeps a whole count block, whatever else it holds.
  EXPECT_GE(ReadFileBytes(folders + "BAD.FOL").size(), kBlock);
}

}  // namespace
}  // namespace brax::test
