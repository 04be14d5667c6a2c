// /IMPORT on the real binary: packets zipped by zip, unpacked by unzip, imported into a base.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 128;

std::string Block(const std::string& file, int32_t block) {
  return file.substr(static_cast<size_t>(block - 1) * kBlock, kBlock);
}

int32_t RecordCount(const std::string& database, int record) {
  std::string r = database.substr(static_cast<size_t>(record - 1) * 10, 10);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(r[6 + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

bool UpdateBit(const std::string& database, int record) {
  return (static_cast<unsigned char>(database[static_cast<size_t>(record - 1) * 10 + 1]) & 0x01) !=
         0;
}

// What a stored header must hold: the packet's header with the import date, the conference of
// its index file and, when marks come from a bitmap, zero mark bytes.
std::string ExpectedHeader(const FixtureMessage& m, bool bitmap_marks) {
  std::string h = HeaderBlock(m);
  h.replace(96, 12, std::string(kFixtureDate) + "  ");
  h.replace(123, 2, Le16(m.conference));
  if (bitmap_marks) h.replace(125, 2, std::string(2, '\0'));
  return h;
}

// The screen rows of the closing frame of the screen log.
std::string LastScreenText(const std::string& log_path) {
  ScreenLog log = ReadScreenLog(log_path);
  if (log.frames.empty()) return "";
  std::string text;
  for (int row = 1; row <= 25; ++row) text += log.frames.back().Row(row) + "\n";
  return text;
}

// Every file of the temporary directory outside the directories the import may write.
std::vector<std::string> StrayFiles(const ImportHome& h) {
  std::vector<std::string> stray;
  for (const auto& f : h.dir.ListFiles()) {
    std::string full = h.dir.At(f);
    bool allowed = false;
    for (const std::string& d : {h.base, h.attach, h.settings, h.inbox, h.program, h.work}) {
      if (full.rfind(d, 0) == 0) allowed = true;
    }
    if (full.find("/stage-") != std::string::npos) allowed = true;
    std::string name = fs::path(full).filename().string();
    if (fs::path(full).parent_path().string() + "/" == h.home &&
        (name == "API.$$$" || name == "READER.CFG" || name == "screen.log" ||
         name == "BRAXMOOR.LOG")) {
      allowed = true;
    }
    if (!allowed) stray.push_back(f);
  }
  return stray;
}

// The first packet of the tests: three conferences, personal mail, a read message, a deleted
// one, a one-block message, an attachment and a new-files list.
struct FirstPacket {
  FixtureControl control;
  std::vector<FixtureMessage> messages;
  PacketFiles files;
  std::vector<int32_t> headers;

  FirstPacket() {
    control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {5, "Tech Talk"}};
    messages = {
        PacketMessage(0, "101", 3),
        PacketMessage(0, "102", 2, "John Doe"),
        PacketMessage(1, "103", 4),
        PacketMessage(1, "104", 2),
        PacketMessage(5, "105", 2, "JOHN DOE"),
        PacketMessage(5, "106", 1),
        PacketMessage(5, "107", 3),
    };
    messages[3].mark0 = 0x80;  // read: passed over without /READ
    messages[6].active = 226;  // deleted: still stored
    files = PacketWithIndexes(messages, &headers);
    files["CONTROL.DAT"] = ControlFile(control);
    files["ATTACHED.LST"] = "1,2,REPORT.TXT,SAVED.TXT\r\n";
    files["REPORT.TXT"] = "attached text\r\n";
    files["NEWFILES.DAT"] = "New files\r\nGAME.ZIP  a game\r\n";
  }
};

TEST(ImportEndToEnd, StoresThePacketAsTheReaderReadsIt) {
  ImportHome h;
  FirstPacket p;
  std::string packet = h.ZipPacket("FIRST.QWK", p.files);
  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::string base = h.Base("MESSAGES.DAT");
  EXPECT_EQ(base.substr(0, kBlock), p.files["MESSAGES.DAT"].substr(0, kBlock));
  std::vector<int32_t> stored;
  ASSERT_EQ(CheckBaseSequence(base, &stored), "");

  // Taken in index-file order, which is conference order here: the read message and the
  // one-block message are not stored.
  std::vector<int> taken = {0, 1, 2, 4, 6};
  ASSERT_EQ(stored.size(), taken.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE("message " + p.messages[taken[i]].number);
    const FixtureMessage& m = p.messages[taken[i]];
    EXPECT_EQ(Block(base, stored[i]), ExpectedHeader(m, false));
    std::string text = MessageBlocks(m).substr(kBlock);
    EXPECT_EQ(base.substr(static_cast<size_t>(stored[i]) * kBlock, text.size()), text);
  }

  EXPECT_EQ(IndexBlocks(h.Base("000.NDX")), (std::vector<int32_t>{stored[0], stored[1]}));
  EXPECT_EQ(IndexBlocks(h.Base("001.NDX")), (std::vector<int32_t>{stored[2]}));
  EXPECT_EQ(IndexBlocks(h.Base("005.NDX")), (std::vector<int32_t>{stored[3], stored[4]}));
  EXPECT_EQ(IndexBlocks(h.Base("PERSONAL.NDX")), (std::vector<int32_t>{stored[1], stored[3]}));
  for (const char* ndx : {"000.NDX", "001.NDX", "005.NDX", "PERSONAL.NDX"}) {
    std::string bytes = h.Base(ndx);
    for (size_t i = 4; i < bytes.size(); i += 5) EXPECT_EQ(bytes[i], '\0') << ndx;
  }

  std::string db = h.dir.Read("home/settings/DATABASE.DAT");
  ASSERT_EQ(db.size(), (5 + 2) * 10u);
  EXPECT_EQ(RecordCount(db, 1), 2);
  EXPECT_TRUE(UpdateBit(db, 1));
  struct Expect {
    int conference;
    int count;
    bool update;
  };
  for (const Expect& e :
       {Expect{0, 2, true}, Expect{1, 1, true}, Expect{2, 0, false}, Expect{5, 2, true}}) {
    SCOPED_TRACE("conference " + std::to_string(e.conference));
    EXPECT_EQ(RecordCount(db, e.conference + 2), e.count);
    EXPECT_EQ(UpdateBit(db, e.conference + 2), e.update);
  }

  EXPECT_EQ(h.Base("IMPORT"), std::string(kFixtureDate) + " 08:30:05\r\n");
  EXPECT_EQ(h.Base("NAMES.DAT"), "1 \r\n" + Field("JOHN DOE", 25) + "\r\n");
  // The base had no control file: the packet's became it, unchanged.
  EXPECT_EQ(h.Base("CONTROL.DAT"), p.files["CONTROL.DAT"]);
  EXPECT_EQ(h.dir.Read("home/attach/SAVED.TXT"), "attached text\r\n");
  EXPECT_FALSE(fs::exists(packet));
  EXPECT_TRUE(fs::exists(h.inbox + "FIRST.!WK"));
  EXPECT_TRUE(fs::is_empty(h.work));
  EXPECT_EQ(StrayFiles(h), std::vector<std::string>{});
  EXPECT_NE(LastScreenText(h.screen_log()).find("Tech Talk"), std::string::npos);
}

// A packet whose own name carries ".!" was renamed by an earlier import and keeps its name; a
// directory named so holds packets like any other, renamed once imported, so the next run with
// the same pattern finds nothing and stores nothing again.
TEST(ImportEndToEnd, OnlyThePacketsOwnNameMarksItWorked) {
  ImportHome h;
  const std::string dir = h.home + "mail.!old/";
  fs::create_directory(dir);
  const PacketFiles files = PacketWithIndexes({PacketMessage(0, "1", 2)});
  h.ZipPacket("P.QWK", files);
  h.ZipPacket("Q.!WK", files);
  fs::rename(h.inbox + "P.QWK", dir + "P.QWK");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(h.Run({"/IMPORT", dir + "*.QWK"}).exit_code, 0);
    EXPECT_EQ(h.Base("MESSAGES.DAT").size(), 3 * kBlock);
    EXPECT_TRUE(fs::exists(dir + "P.!WK"));
  }
  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "Q.!WK"}).exit_code, 0);
  EXPECT_EQ(h.Base("MESSAGES.DAT").size(), 5 * kBlock);
  EXPECT_TRUE(fs::exists(h.inbox + "Q.!WK"));
}

// The base files a packet may make are made together before its first message; those no
// message took are removed again, so the base holds what making each at its first use gives:
// an index file for a conference with a message taken (one without text included), and the
// message file, the import log and the personal index only when something went into them.
TEST(ImportEndToEnd, LeavesOnlyTheBaseFilesItsMessagesTook) {
  auto read = [](FixtureMessage m) {
    m.mark0 = 0x80;
    return m;
  };
  struct Case {
    const char* name;
    std::vector<FixtureMessage> messages;
    std::vector<std::string> files;  // the base's files but CONTROL.DAT and NAMES.DAT, sorted
  };
  const std::vector<Case> cases = {
      {"a conference read, one without text",
       {PacketMessage(0, "1", 2), read(PacketMessage(1, "2", 2)), PacketMessage(2, "3", 1)},
       {"000.NDX", "002.NDX", "IMPORT", "MESSAGES.DAT"}},
      {"personal mail",
       {PacketMessage(3, "4", 2, "JOHN DOE")},
       {"003.NDX", "IMPORT", "MESSAGES.DAT", "PERSONAL.NDX"}},
      {"everything read", {read(PacketMessage(0, "5", 2)), read(PacketMessage(1, "6", 3))}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    FixtureControl control;
    control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {2, "Short"}, {3, "Mail"}};
    PacketFiles files = PacketWithIndexes(c.messages);
    files["CONTROL.DAT"] = ControlFile(control);
    h.ZipPacket("P.QWK", files);
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::string> base_files;
    for (const auto& entry : fs::directory_iterator(h.base)) {
      const std::string name = entry.path().filename().string();
      if (name != "CONTROL.DAT" && name != "NAMES.DAT") base_files.push_back(name);
    }
    std::sort(base_files.begin(), base_files.end());
    EXPECT_EQ(base_files, c.files);
    if (fs::exists(h.base + "002.NDX")) {
      EXPECT_EQ(fs::file_size(h.base + "002.NDX"), 0u);
    }
    EXPECT_TRUE(fs::is_empty(h.work));
  }
}

// The copy goes through a block of eight copy buffers written by a second thread when memory
// allows, through the block written in line, or through the copy buffer alone: the base is the
// same byte for byte whichever the memory allows.
TEST(ImportEndToEnd, TheBaseIsTheSameWhateverMemoryTheCopyGets) {
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 60; ++i) {
    messages.push_back(PacketMessage(i % 3, std::to_string(200 + i), 2 + (i * 37) % 150));
  }
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {2, "Tech Talk"}};
  std::map<std::string, std::string> first;
  for (const char* memory : {"", "400000", "150000"}) {
    SCOPED_TRACE(memory);
    ImportHome h;
    PacketFiles files = PacketWithIndexes(messages);
    files["CONTROL.DAT"] = ControlFile(control);
    h.ZipPacket("P.QWK", files);
    std::map<std::string, std::string> env;
    if (*memory != '\0') env["BRAXMOOR_MEMORY"] = memory;
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<int32_t> stored;
    ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
    EXPECT_EQ(stored.size(), messages.size());
    std::map<std::string, std::string> base;
    for (const auto& entry : fs::directory_iterator(h.base)) {
      base[entry.path().filename().string()] = h.Base(entry.path().filename().string());
    }
    if (first.empty()) {
      first = base;
    } else {
      EXPECT_EQ(base, first);
    }
  }
}

TEST(ImportEndToEnd, TwoPacketsMergeTheirConferenceLists) {
  ImportHome h;
  FirstPacket first;
  h.ZipPacket("A.QWK", first.files);

  FixtureControl control;
  control.packet_date = "12-02-26,11:00:00";
  control.conferences = {{1, "Local Chat"}, {3, "Games"}, {7, "Announcements"}};
  control.tail = "extra tail line\r\n";
  std::vector<FixtureMessage> messages = {PacketMessage(3, "201", 2, "John Doe"),
                                          PacketMessage(7, "202", 3),
                                          PacketMessage(7, "203", 2, "john doe")};
  PacketFiles second = PacketWithIndexes(messages);
  second["CONTROL.DAT"] = ControlFile(control);
  h.ZipPacket("B.QWK", second);

  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK", "/KILL"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::string expected =
      "Test Board\r\nAnytown, XX\r\n555-0100\r\nSysop Name\r\n12345,TESTBBS\r\n"
      "12-02-26,11:00:00\r\nJOHN DOE\r\nMAIN\r\n0\r\n0 \r\n4 \r\n"
      "0\r\nMain Board\r\n1\r\nLocal Chat\r\n3\r\nGames\r\n5\r\nTech Talk\r\n"
      "7\r\nAnnouncements\r\n"
      "WELCOME\r\nNEWS\r\nGOODBYE\r\n0\r\nextra tail line\r\n";
  EXPECT_EQ(h.Base("CONTROL.DAT"), expected);
  EXPECT_FALSE(fs::exists(h.base + "CONTROL.$$$"));

  std::string db = h.dir.Read("home/settings/DATABASE.DAT");
  ASSERT_EQ(db.size(), (7 + 2) * 10u);
  EXPECT_EQ(RecordCount(db, 1), 2 + 2);
  EXPECT_EQ(RecordCount(db, 3 + 2), 1);
  EXPECT_EQ(RecordCount(db, 7 + 2), 2);
  EXPECT_EQ(IndexBlocks(h.Base("PERSONAL.NDX")).size(), 4u);
  ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), nullptr), "");
  EXPECT_EQ(h.Base("IMPORT"),
            std::string(kFixtureDate) + " 08:30:05\r\n" + kFixtureDate + " 08:30:05\r\n");
  EXPECT_TRUE(fs::is_empty(h.inbox));  // /KILL
  EXPECT_TRUE(fs::is_empty(h.work));
}

TEST(ImportEndToEnd, SameNamesLeaveTheBaseControlFileAlone) {
  ImportHome h;
  FirstPacket p;
  fs::create_directories(h.base);
  FixtureControl older = p.control;
  older.board = "Old name of the board";
  std::string base_control = ControlFile(older);
  WriteFileBytes(h.base + "CONTROL.DAT", base_control);
  h.ZipPacket("SAME.QWK", p.files);
  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
  EXPECT_EQ(h.Base("CONTROL.DAT"), base_control);
  EXPECT_EQ(IndexBlocks(h.Base("000.NDX")).size(), 2u);
}

TEST(ImportEndToEnd, PacketWithoutIndexFilesImportsTheSame) {
  // One-block messages (headers without text) first, among the others and last: the index
  // builder goes on past each, so every later message is stored as with index files.
  FirstPacket p;
  p.messages.insert(p.messages.begin(), PacketMessage(0, "100", 1));
  p.messages.insert(p.messages.begin() + 3, PacketMessage(0, "199", 1));
  p.messages.push_back(PacketMessage(5, "108", 1));
  p.messages.push_back(PacketMessage(5, "109", 2));
  PacketFiles rebuilt = PacketWithIndexes(p.messages);
  for (const auto& [name, bytes] : rebuilt) p.files[name] = bytes;
  ImportHome with_indexes;
  with_indexes.ZipPacket("P.QWK", p.files);
  ImportHome without;
  PacketFiles bare = p.files;
  for (auto it = bare.begin(); it != bare.end();) {
    it = it->first.ends_with(".NDX") ? bare.erase(it) : std::next(it);
  }
  without.ZipPacket("P.QWK", bare);
  ASSERT_EQ(with_indexes.Run({"/IMPORT", with_indexes.inbox + "*.QWK"}).exit_code, 0);
  RunResult r = without.Run({"/IMPORT", without.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.err.find("not read"), std::string::npos) << r.err;
  // Every message of two blocks or more but the read one, the last one included.
  std::vector<int32_t> stored;
  ASSERT_EQ(CheckBaseSequence(without.Base("MESSAGES.DAT"), &stored), "");
  EXPECT_EQ(stored.size(), 6u);
  for (const char* file : {"MESSAGES.DAT", "000.NDX", "001.NDX", "005.NDX", "PERSONAL.NDX",
                           "IMPORT", "NAMES.DAT", "CONTROL.DAT"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(with_indexes.Base(file).empty());
    EXPECT_EQ(without.Base(file), with_indexes.Base(file));
  }
  EXPECT_EQ(without.dir.Read("home/settings/DATABASE.DAT"),
            with_indexes.dir.Read("home/settings/DATABASE.DAT"));
  EXPECT_TRUE(fs::is_empty(without.work));
}

// A header whose block count is 0 or not a number ends the index builder's walk: the messages
// before it are stored, and the run says how much of the message file it did not read.
TEST(ImportEndToEnd, ABadBlockCountWithoutIndexFilesSaysWhatWasNotRead) {
  for (const std::string& count : {std::string("     0"), std::string("ABCDEF")}) {
    SCOPED_TRACE(count);
    ImportHome h;
    FixtureControl control;
    control.conferences = {{0, "Main Board"}};
    std::vector<FixtureMessage> messages = {PacketMessage(0, "1", 2), PacketMessage(0, "2", 1),
                                            PacketMessage(0, "3", 2), PacketMessage(0, "4", 2)};
    messages[2].block_count_text = count;
    PacketFiles files = {{"MESSAGES.DAT", MessageFile(messages)},
                         {"CONTROL.DAT", ControlFile(control)}};
    const std::string packet = h.ZipPacket("BAD.QWK", files);
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<int32_t> stored;
    ASSERT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &stored), "");
    EXPECT_EQ(stored.size(), 1u);
    // The producer block, message 1 (2 blocks) and message 2 (1 block) were read: 4 blocks.
    const std::string note = "512 bytes of MESSAGES.DAT past block 4 not read";
    EXPECT_NE(r.err.find("braxmoor: packet " + packet + ": " + note), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 message stored, 0 personal, 1 conference; 1 message without text was "
                         "not stored; " +
                         note),
              std::string::npos)
        << r.out;
  }
}

TEST(ImportEndToEnd, ReadBitmapMarksAreHonouredUnlessRead) {
  for (bool read_all : {false, true}) {
    SCOPED_TRACE(read_all ? "/READ" : "no /READ");
    ImportHome h;
    FixtureControl control;
    control.line10 = 3;
    control.conferences = {{0, "Main Board"}, {2, "Second"}};
    std::vector<FixtureMessage> messages = {PacketMessage(0, "1", 2), PacketMessage(0, "2", 2),
                                            PacketMessage(2, "3", 3)};
    for (int i = 0; i < 3; ++i) {
      messages[i].mark0 = static_cast<uint8_t>(i + 1);  // sequence numbers 1-3
      messages[i].mark1 = 0;
    }
    PacketFiles files = PacketWithIndexes(messages);
    files["CONTROL.DAT"] = ControlFile(control);
    std::string packet = h.ZipPacket("BITS.QWK", files);
    // Bit 1 (message 2) is set; the bitmap is 3 bytes, the shortest taken.
    std::string zip = ReadFileBytes(packet);
    WriteFileBytes(packet, zip + ReadBitmapTrailer(static_cast<int64_t>(zip.size()),
                                                   std::string("\x02\x00\x00", 3), 2, 1));
    std::vector<std::string> args = {"/IMPORT", h.inbox + "*.QWK"};
    if (read_all) args.push_back("/READ");
    ASSERT_EQ(h.Run(args).exit_code, 0);

    std::string base = h.Base("MESSAGES.DAT");
    std::vector<int32_t> stored;
    ASSERT_EQ(CheckBaseSequence(base, &stored), "");
    std::vector<int> taken = read_all ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2};
    ASSERT_EQ(stored.size(), taken.size());
    for (size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(Block(base, stored[i]), ExpectedHeader(messages[taken[i]], true));
    }
  }
}

TEST(ImportEndToEnd, SizeFilterSearchAndFreeSpace) {
  FirstPacket p;
  // A packet of more than 10 KB: padding that zip cannot shrink.
  PacketFiles big = p.files;
  std::string padding(12000, '\0');
  uint32_t x = 12345;
  for (char& byte : padding) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<char>(x >> 16);
  }
  big["PADDING.BIN"] = padding;
  struct Case {
    const char* name;
    std::vector<std::string> extra_args;
    bool small_taken;
  };
  for (const Case& c : {Case{"/BATCH /MINSIZE 10", {"/BATCH", "/MINSIZE", "10"}, false},
                        Case{"/MINSIZE without /BATCH", {"/MINSIZE", "10"}, true}}) {
    SCOPED_TRACE(c.name);
    ImportHome h;
    h.ZipPacket("BIG.QWK", big);
    h.ZipPacket("SMALL.QWK", p.files);
    ASSERT_GE(fs::file_size(h.inbox + "BIG.QWK"), 10240u);
    ASSERT_LT(fs::file_size(h.inbox + "SMALL.QWK"), 10240u);
    // A relative spec with "/" between directory and pattern.
    std::vector<std::string> args = {"/IMPORT", "inbox/*.qwk"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    ASSERT_EQ(h.Run(args).exit_code, 0);
    EXPECT_TRUE(fs::exists(h.inbox + "BIG.!WK"));
    EXPECT_EQ(fs::exists(h.inbox + "SMALL.QWK"), !c.small_taken);
    EXPECT_EQ(fs::exists(h.inbox + "SMALL.!WK"), c.small_taken);
  }
  {
    SCOPED_TRACE("no free space on the base drive");
    ImportHome h;
    h.WriteState("string 117 = Q:\\BBS\\\n");  // drive Q: is mapped nowhere: 0 bytes free
    std::string packet = h.ZipPacket("P.QWK", p.files);
    ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(packet));
    EXPECT_TRUE(fs::is_empty(h.work));
    EXPECT_FALSE(fs::exists(h.dir.At("home/settings/DATABASE.DAT")));
  }
}

TEST(ImportEndToEnd, ImportThatCannotStartSaysWhy) {
  struct Case {
    const char* name;
    std::string state;
    std::map<std::string, std::string> env;
    bool busy_work;
    std::string text;
  };
  std::vector<Case> cases = {
      {"locked", "integer 98 = 1\n", {}, false, "Import is locked by the reader"},
      {"no memory",
       "",
       {{"BRAXMOOR_MEMORY", "20000"}},
       false,
       "Not enough memory for the conference table"},
      {"busy work directory", "", {}, true, "is not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportHome h(c.state);
    FirstPacket p;
    std::string packet = h.ZipPacket("P.QWK", p.files);
    if (c.busy_work) WriteFileBytes(h.work + "LEFTOVER.TXT", "x");
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"}, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string log = h.dir.Read("home/BRAXMOOR.LOG");
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    std::string screen = LastScreenText(h.screen_log());
    EXPECT_NE(screen.find(c.text), std::string::npos) << screen;
    if (c.busy_work) {
      EXPECT_NE(screen.find(h.work), std::string::npos) << screen;
    }
    EXPECT_TRUE(fs::exists(packet));
    EXPECT_FALSE(fs::exists(h.base + "MESSAGES.DAT"));
  }
}

TEST(ImportEndToEnd, HostilePacketLeavesAValidBase) {
  ImportHome h;
  FixtureControl control;
  control.conferences = {
      {0, "Main Board"}, {1, "Local"}, {2, "Other"}, {16378, "Too high"}, {99999, "Far too high"}};
  std::vector<FixtureMessage> messages = {PacketMessage(1, "1", 2), PacketMessage(1, "2", 3),
                                          PacketMessage(1, "3", 2), PacketMessage(1, "4", 2),
                                          PacketMessage(2, "5", 2)};
  messages[1].block_count_text = "     0";
  messages[2].block_count_text = "ABCDEF";
  messages[4].block_count_text = "999999";  // runs past the end of the file
  std::vector<int32_t> headers;
  PacketFiles files = PacketWithIndexes(messages, &headers);
  files.erase("002.NDX");
  // Conference 1: the good message, counts 0 and letters, a record past the end, the producer
  // block, block 0 and a negative block; then the good message 4.
  files["001.NDX"] = IndexRecord(headers[0]) + IndexRecord(headers[1]) + IndexRecord(headers[2]) +
                     IndexRecord(100000) + IndexRecord(1) + IndexRecord(0) + IndexRecord(-3) +
                     IndexRecord(headers[3]);
  files["002.NDX"] = IndexRecord(headers[4]);
  files["16378.NDX"] = IndexRecord(headers[0]);
  files["99999.NDX"] = IndexRecord(headers[0]);
  files["CONTROL.DAT"] = ControlFile(control);
  files["GOOD.TXT"] = "good\r\n";
  files["X"] = "should stay in the work directory\r\n";
  files["ATTACHED.LST"] =
      "1,2,X,../../x\r\n1,2,X,/tmp/braxmoor-import-test-x\r\n1,2,X,sub\\x\r\n1,2,X,C:X\r\n"
      "1,2,../../README,\r\n1,2,\"GOOD.TXT\",\r\n";
  // Read-only files in the archive, before and after the others by name.
  files["AAA.TXT"] = "read-only\r\n";
  files["ZZZ.TXT"] = "read-only\r\n";
  h.ZipPacket("BAD.QWK", files, {"AAA.TXT", "ZZZ.TXT", "CONTROL.DAT"});
  RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::string base = h.Base("MESSAGES.DAT");
  std::vector<int32_t> stored;
  ASSERT_EQ(CheckBaseSequence(base, &stored), "");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(Block(base, stored[0]), ExpectedHeader(messages[0], false));
  EXPECT_EQ(Block(base, stored[1]), ExpectedHeader(messages[3], false));
  EXPECT_EQ(IndexBlocks(h.Base("001.NDX")), stored);
  EXPECT_FALSE(fs::exists(h.base + "002.NDX"));
  EXPECT_FALSE(fs::exists(h.base + "16378.NDX"));
  EXPECT_FALSE(fs::exists(h.base + "99999.NDX"));
  // Conference records go no further than the highest valid conference.
  EXPECT_LE(h.dir.Read("home/settings/DATABASE.DAT").size(), (16377u + 2) * 10);

  EXPECT_EQ(h.dir.Read("home/attach/GOOD.TXT"), "good\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(h.attach), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists("/tmp/braxmoor-import-test-x"));
  EXPECT_EQ(StrayFiles(h), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(h.work));

  // Seven records were passed over with message 9, each on a list line of its own.
  std::string screen = LastScreenText(h.screen_log());
  size_t shown = 0;
  for (size_t at = screen.find("Header not valid"); at != std::string::npos;
       at = screen.find("Header not valid", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 7u) << screen;
  // Message 9 fills a 70-character field, columns 7-76, over the window's right frame.
  const ScreenLog log = ReadScreenLog(h.screen_log());
  ASSERT_FALSE(log.frames.empty());
  const ScreenFrame& f = log.frames.back();
  for (int row = 9; row <= 22; ++row) {
    if (f.Text(row, 7, 16) != "Header not valid") continue;
    SCOPED_TRACE(row);
    EXPECT_EQ(f.Text(row, 7, 70), Field(BuiltMessage(9), 70));
    EXPECT_EQ(f.Text(row, 77, 1), " ");
  }
}

// The count line of the further user names: N further names make N + 1 names, the user's own
// first; -1 leaves none at all, so no message is personal.
TEST(ImportEndToEnd, FurtherNamesCountDecidesTheNamesFile) {
  struct Case {
    std::string count_lines, names_dat;
    bool personal;
  };
  const std::vector<Case> cases = {
      {"-1\r\n", "0 \r\n", false},
      {"0\r\n", "1 \r\n" + Field("JOHN DOE", 25) + "\r\n", true},
      {"1\r\nJ. DOE\r\n", "2 \r\n" + Field("JOHN DOE", 25) + "\r\n" + Field("J. DOE", 25) + "\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_lines);
    ImportHome h;
    FixtureControl control;
    control.conferences = {{0, "Main Board"}};
    PacketFiles files = PacketWithIndexes({PacketMessage(0, "1", 2, "JOHN DOE")});
    std::string control_file = ControlFile(control);
    ASSERT_EQ(control_file.substr(control_file.size() - 3), "0\r\n");
    files["CONTROL.DAT"] = control_file.substr(0, control_file.size() - 3) + c.count_lines;
    h.ZipPacket("P.QWK", files);
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(h.Base("NAMES.DAT"), c.names_dat);
    EXPECT_EQ(fs::exists(h.base + "PERSONAL.NDX"), c.personal);
  }
}

}  // namespace
}  // namespace brax::test
