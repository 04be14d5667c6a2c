// /FOLDERS on the real binary: folder files purged in place, rows read from the screen log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

// The run's date is 03-01-26, so /AGE 30 measures from it. A message dated 01-30-26 is 30 days old
// and goes, since 2026 gives February 28 days. One dated 01-31-26 is 29 days old and stays.
constexpr const char* kClock = "2026-03-01 09:30:00";  // today is 03-01-26 for the program

// Each test gets a fresh temporary home holding a folder directory and a program directory, and
// the BRAXTXT of the built program is copied into the program directory.
class FoldersE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.MakeDir("home") + "/";
    folders_ = dir_.MakeDir("home/folders") + "/";
    std::string program = dir_.MakeDir("home/program") + "/";
    WriteFileBytes(program + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
    // String 18 names the folder directory. The run's own message for a missing list points to it.
    WriteSharedState(home_, "version = 200\nstring 5 = " + program + "\nstring 18 = " + folders_ +
                                "\nstring 28 = " + home_ + "\nswitch 4 = -1\n");
  }
  // Folders F1.. with the given files ("" for none), then /FOLDERS with extra words.
  RunResult Run(const std::vector<std::string>& files, std::vector<std::string> args = {},
                const std::string& keys = "") {
    // Every entry of `files` is listed in FOLDERS.DAT, so a folder can be listed without a file of
    // its own.
    std::vector<FixtureFolder> list;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F" + std::to_string(i + 1);
      list.push_back({name, "Folder " + std::to_string(i + 1), ' '});
      // An empty entry writes no .FOL at all. That is how a listed folder with no folder file is
      // made, and the run reports it as "no folder file".
      if (!files[i].empty()) WriteFileBytes(folders_ + name + ".FOL", files[i]);
    }
    WriteFileBytes(folders_ + "FOLDERS.DAT", FolderList(list));
    // /FOLDERS goes first, so words such as /AGE 30 follow it.
    args.insert(args.begin(), "/FOLDERS");
    // The screen log is what LastFrame reads. An empty key string means the run finds no key at
    // any poll.
    return RunBraxmoor(home_, args,
                       {{"BRAXMOOR_CLOCK", kClock},
                        {"BRAXMOOR_KEYS", keys},
                        {"BRAXMOOR_SCREEN_LOG", home_ + "screen.log"}});
  }
  std::string Folder(int i) { return ReadFileBytes(folders_ + "F" + std::to_string(i) + ".FOL"); }
  ScreenFrame LastFrame() {
    ScreenLog log = ReadScreenLog(home_ + "screen.log");
    // With no frame logged, a blank frame is returned, so the checks fail on the text rather than
    // on an empty vector.
    return log.frames.empty() ? ScreenFrame{} : log.frames.back();
  }

  TempDir dir_;
  std::string home_, folders_;
};

// Keeps MakeMessage's default 225 for `active`. The tests pass 226 for messages the purge removes
// whatever their date.
FixtureMessage Dated(const std::string& number, int blocks, const std::string& date,
                     uint8_t active = 225) {
  FixtureMessage m = MakeMessage(number, blocks, active);
  m.date = date;
  return m;
}

// Folder 1 loses m2 for its 226 and Folder 2 loses old30 for its age. The future-dated message
// stays. Folder 3 has nothing to remove and must keep its bytes exactly.
TEST_F(FoldersE2eTest, PurgesDeletedAndAgedMessagesAndShowsTheCounts) {
  FixtureMessage m1 = Dated("1", 1, "02-27-26"), m2 = Dated("2", 4, "02-27-26", 226),
                 m3 = Dated("3", 2, "02-27-26");
  FixtureMessage old30 = Dated("4", 2, "01-30-26"), young29 = Dated("5", 3, "01-31-26"),
                 future = Dated("6", 1, "03-02-26", 227);
  std::string untouched = FolderFile({m1, m3});
  RunResult r = Run({FolderFile({m1, m2, m3}), FolderFile({old30, young29, future}), untouched},
                    {"/AGE", "30"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The rewritten folder's first block gives 2, the count of messages kept.
  EXPECT_EQ(Folder(1), FolderHeaderBlock(2) + MessageBlocks(m1) + MessageBlocks(m3));
  EXPECT_EQ(Folder(2), FolderHeaderBlock(2) + MessageBlocks(young29) + MessageBlocks(future));
  EXPECT_EQ(Folder(3), untouched);
  // The purge works through TEMP.$$$, and none may be left once it ends.
  EXPECT_FALSE(dir_.Exists("home/folders/TEMP.$$$"));
  EXPECT_EQ(r.out,
            "2026-03-01 09:30 folder Folder 1: 2 kept, 1 removed\n"
            "2026-03-01 09:30 folder Folder 2: 2 kept, 1 removed\n"
            "2026-03-01 09:30 folder Folder 3: 2 kept, 0 removed\n");
  EXPECT_EQ(r.err, "");

  ScreenFrame f = LastFrame();
  EXPECT_EQ(f.Text(6, 7, 20), "Folder 1............");
  // The kept count ends at column 58, and the removed count takes the last column of the 20.
  EXPECT_EQ(f.Text(6, 54, 20), "    2              1");
  EXPECT_EQ(f.Text(7, 54, 20), "    2              1");
  // A removed count of zero is left blank, not shown as 0.
  EXPECT_EQ(f.Text(8, 54, 20), "    2               ");
  EXPECT_EQ(f.Attr(6, 7), 0x4F);
  EXPECT_EQ(f.Attr(6, 30), 0x4E);
  EXPECT_EQ(f.Text(4, 7, 6), "Folder");
}

// Rows 6 to 22 hold 17 folders, so with 20 the first three have scrolled away and row 23 stays
// empty.
TEST_F(FoldersE2eTest, TwentyFoldersScrollRowsSixToTwentyTwo) {
  std::vector<std::string> files(20, FolderFile({MakeMessage("1", 2, 226)}));
  Run(files);
  ScreenFrame f = LastFrame();
  EXPECT_EQ(f.Text(6, 7, 10), "Folder 4..");
  EXPECT_EQ(f.Text(22, 7, 10), "Folder 20.");
  // Every message is a 226, so none is kept and the kept column is blank.
  EXPECT_EQ(f.Text(22, 54, 20), std::string(19, ' ') + "1");  // no kept count shown
  EXPECT_EQ(f.Text(23, 7, 10), std::string(10, ' '));
  // A folder that loses every message stays as a header block with a count of 0 and is not
  // deleted.
  EXPECT_EQ(Folder(20), FolderHeaderBlock(0));
}

TEST_F(FoldersE2eTest, EscDuringTheThirdOfFiveFoldersStopsThePurge) {
  // One poll a message: folders 1 and 2 take two each, the fifth poll finds Esc.
  std::string two = FolderFile({MakeMessage("1", 2), MakeMessage("2", 3, 226)});
  // x, y, z and w are used up by the four messages of folders 1 and 2. Esc is read at the first
  // message of folder 3.
  RunResult r = Run({two, two, two, two, two}, {}, "x y z w Esc");
  EXPECT_EQ(r.out,
            "2026-03-01 09:30 folder Folder 1: 1 kept, 1 removed\n"
            "2026-03-01 09:30 folder Folder 2: 1 kept, 1 removed\n"
            "2026-03-01 09:30 folder Folder 3: stopped by Esc; left as it was\n");
  std::string purged = FolderHeaderBlock(1) + MessageBlocks(MakeMessage("1", 2));
  EXPECT_EQ(Folder(1), purged);
  EXPECT_EQ(Folder(2), purged);
  // The stopped folder and the folders after it keep their old bytes.
  EXPECT_EQ(Folder(3), two);
  EXPECT_EQ(Folder(5), two);
  EXPECT_FALSE(dir_.Exists("home/folders/TEMP.$$$"));
  ScreenFrame f = LastFrame();
  EXPECT_EQ(f.Text(8, 7, 8), "Folder 3");
  // Folder 3 is the last row drawn, and folders 4 and 5 never reach the screen.
  EXPECT_EQ(f.Text(9, 7, 8), "        ");
}

// Folders that are not purged say why; without a folder list the run says where it looked.
TEST_F(FoldersE2eTest, FoldersLeftAloneAndAMissingListAreReported) {
  // An empty string gives no file. 128 zero bytes give a file the run calls "empty". The third
  // folder has one message to keep.
  RunResult r = Run({"", std::string(128, '\0'), FolderFile({MakeMessage("1", 2)})});
  EXPECT_EQ(r.out,
            "2026-03-01 09:30 folder Folder 1: no folder file\n"
            "2026-03-01 09:30 folder Folder 2: empty\n"
            "2026-03-01 09:30 folder Folder 3: 1 kept, 0 removed\n");
  ::unlink((folders_ + "FOLDERS.DAT").c_str());
  // Runs without the clock or the screen log, since only the error line on standard error is
  // checked.
  r = RunBraxmoor(home_, {"/FOLDERS"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "braxmoor: /FOLDERS: no folder list " + folders_ +
                       "FOLDERS.DAT (the folder directory is string 18 of API.$$$)\n");
}

// A folder list that is not one: one line on standard error, and no folder file is touched.
TEST_F(FoldersE2eTest, AFileThatIsNotAFolderListIsLeftAloneWithOneLine) {
  // The purge would remove this folder's one message, so any change to F1.FOL shows the bad list
  // was acted on.
  const std::string folder = FolderFile({MakeMessage("1", 2, 226)});  // one the purge would take
  // 837 is 16 records of 50 and 37 bytes over, which is not a whole number of records.
  std::string noise = FolderList({{"F1", "Folder 1", ' '}}, 16723);
  noise.resize(837, 'x');
  struct Case {
    const char* name;
    std::string list, fault;
  };
  for (const Case& c : std::vector<Case>{
           {"noise", noise, "it is 837 bytes, not whole records of 50"},
           {"an empty file", "", "it is empty, without the record that gives the count"},
           {"a count past its records", FolderList({{"F1", "Folder 1", ' '}}, 16723),
            "it gives 16723 folders but holds records for 1"},
           {"a path for a name", FolderList({{"F1", "Folder 1", ' '}, {"..\\AUTO", "x", ' '}}),
            "folder 2 has the file name \"..\\AUTO\", not a plain file name"},
           {"no name", FolderList({{"F1", "Folder 1", ' '}, {"", "Untitled", '\0'}}),
            "folder 2 has the file name \"\", not a plain file name"},
           {"a control character", FolderList({{"F1", "Folder 1", ' '}, {"A\x1b[2J", "x", ' '}}),
            "folder 2 has the file name \"A?[2J\", not a plain file name"},
       }) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten each time round, so a case that went wrong cannot change what the
    // next case starts from.
    WriteFileBytes(folders_ + "F1.FOL", folder);
    WriteFileBytes(folders_ + "FOLDERS.DAT", c.list);
    RunResult r = RunBraxmoor(home_, {"/FOLDERS"}, {{"BRAXMOOR_CLOCK", kClock}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "braxmoor: /FOLDERS: " + folders_ + "FOLDERS.DAT is not a folder list (" +
                         c.fault + "); no folder was touched\n");
    EXPECT_EQ(Folder(1), folder);
    // The bad list itself must also stay byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(folders_ + "FOLDERS.DAT"), c.list);
    EXPECT_FALSE(dir_.Exists("home/folders/TEMP.$$$"));
  }
  // More records than the count gives is a folder list: the reader may leave removed ones.
  std::string longer = FolderList({{"F1", "Folder 1", ' '}, {"F2", "Folder 2", ' '}}, 1);
  // A count of 1 with two records is accepted. Only F1 is purged, and it still holds the 226
  // message from the loop.
  WriteFileBytes(folders_ + "FOLDERS.DAT", longer);
  RunResult r = RunBraxmoor(home_, {"/FOLDERS"}, {{"BRAXMOOR_CLOCK", kClock}});
  EXPECT_EQ(r.out, "2026-03-01 09:30 folder Folder 1: 0 kept, 1 removed\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(FoldersE2eTest, LeftoverWorkFileIsRemovedAndAStrayBlockSkipped) {
  WriteFileBytes(folders_ + "TEMP.$$$", "left over");
  FixtureMessage m1 = MakeMessage("1", 2), m2 = MakeMessage("2", 2, 226), m3 = MakeMessage("3", 1);
  FixtureMessage stray = MakeMessage("9", 1, 0);
  stray.status = 'A';
  // The stray block has active 0 and status 'A' and comes between m1 and m2. It is dropped, m2
  // goes for its 226, and m3 survives.
  Run({FolderFile({m1}) + HeaderBlock(stray) + MessageBlocks(m2) + MessageBlocks(m3)});
  EXPECT_EQ(Folder(1), FolderHeaderBlock(2) + MessageBlocks(m1) + MessageBlocks(m3));
  EXPECT_FALSE(dir_.Exists("home/folders/TEMP.$$$"));
}

// A header that claims more blocks than the folder file still holds: its message keeps the
// bytes that are there, and the messages after it survive whether or not the folder is rewritten.
TEST_F(FoldersE2eTest, OverLongHeadersKeepTheirBytesAndLoseNothingAfterThem) {
  FixtureMessage m1 = MakeMessage("1", 2), gone = MakeMessage("2", 3, 226),
                 m4 = MakeMessage("4", 2), m5 = MakeMessage("5", 1);
  FixtureMessage over = MakeMessage("3", 2);
  // "999" against a real single text block. The kept copy, over_held, has the block-count text
  // cleared.
  over.block_count_text = "999";  // one text block there
  FixtureMessage over_held = over;
  over_held.block_count_text.clear();
  FixtureMessage cut = MakeMessage("6", 4);  // a text block and 50 bytes there
  // The header, one text block and 50 bytes of a second, 306 bytes in all. The file ends there
  // although the header claims 4 blocks.
  const std::string cut_bytes = MessageBlocks(cut).substr(0, 2 * 128 + 50);
  FixtureMessage cut_held = cut;
  cut_held.blocks = 3;
  // The kept message claims 3 blocks: the header, the whole text block, and the 50 bytes padded
  // with 78 spaces to 128.
  const std::string cut_kept = HeaderBlock(cut_held) + cut_bytes.substr(128) + std::string(78, ' ');
  const std::string nothing_removed = FolderFile({m1, over, m4, m5});

  RunResult r = Run(
      {FolderFile({m1, gone, over, m4, m5}), nothing_removed, FolderFile({gone, m1}) + cut_bytes});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Folder(1), FolderHeaderBlock(4) + MessageBlocks(m1) + MessageBlocks(over_held) +
                           MessageBlocks(m4) + MessageBlocks(m5));
  // Nothing is removed from Folder 2, so its file keeps the over-long header unchanged.
  EXPECT_EQ(Folder(2), nothing_removed);
  EXPECT_EQ(Folder(3), FolderHeaderBlock(2) + MessageBlocks(m1) + cut_kept);
  ScreenFrame f = LastFrame();
  EXPECT_EQ(f.Text(6, 54, 20), "    4              1");
  EXPECT_EQ(f.Text(7, 54, 20), "    4               ");
  // Folder 3 keeps m1 and the cut message and loses `gone`: 2 kept, 1 removed.
  EXPECT_EQ(f.Text(8, 54, 20), "    2              1");
}

}  // namespace
}  // namespace brax::test
