/*
 * Tests reading a QWK CONTROL.DAT into the shared state and the conference tables.
 * LoadBaseConferenceList reads the base copy, or settings/CONTROL.ALT when the base marks its list
 * empty with a negative count. ReadPacketControlFile reads the packet's copy in the work directory
 * and merges its conferences into the same tables, so tests that check the merge load the base
 * first. In entry, conferences from the packet's list get negated file positions and those from
 * the base list keep positive ones. sorted holds the listed numbers in order, up to
 * sorted_last_index. Each list also gets a CRC-32 over the user name, the conference names and any
 * further user names, so the two lists can be compared. Both reads leave their file open in the
 * context and store a nonzero handle in the shared state.
 */
#include "packet/control_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include "packet/file_helpers.h"
#include "packet/intake_fixture.h"

namespace brax {
namespace {

using test::ControlHeader;
using test::ControlText;
using test::IntakeHome;
using test::PositionOf;

// Each part continues the CRC of the parts before it, so the result equals one CRC over the parts
// joined with no line ends.
uint32_t Checksum(const std::vector<std::string>& parts) {
  uint32_t crc = 0;
  for (const auto& p : parts) crc = Crc32(p.data(), p.size(), crc);
  return crc;
}

std::vector<int> SortedList(const ConferenceTables& t) {
  // sorted_last_index is the index of the last valid entry; -1 gives an empty vector, because
  // begin() + 0 is the end.
  return std::vector<int>(t.sorted.begin(), t.sorted.begin() + t.sorted_last_index + 1);
}

void SetAge(const std::string& path, time_t seconds_ago) {
  struct utimbuf times;
  // Access and modification times are both set; a failing utime is not checked.
  times.actime = times.modtime = time(nullptr) - seconds_ago;
  utime(path.c_str(), &times);
}

TEST(ControlFileTest, HeaderLinesGoToTheirSlots) {
  IntakeHome home;
  std::string text =
      "My Board\r\nTown\r\n555-1234\r\nThe Sysop\r\n  4321 ,\"MY,BBS\"\r\n"
      "\"01-02-2026\",12:34:56\r\nJOHN DOE  \r\nMENU\r\n 3\r\n 17 x\r\n0\r\n"
      "1\r\nGeneral\r\nWELCOME\r\nNEWS\r\nGOODBYE\r\n";
  home.dir.Write("work/CONTROL.DAT", text);
  // The same text in the base lets the test show how the base read treats the user name
  // differently.
  home.dir.Write("base/CONTROL.DAT", text);
  ReadPacketControlFile(home.ctx);
  SharedState& s = home.ctx.state;
  EXPECT_EQ(s.string(kApiBoardName), "My Board");
  EXPECT_EQ(s.string(kApiBoardPhone), "555-1234");
  EXPECT_EQ(s.string(kApiSysop), "The Sysop");
  EXPECT_EQ(s.integer(kApiDoorNumber), 4321);
  EXPECT_EQ(s.string(kApiBoardId), "MY,BBS");
  EXPECT_EQ(s.string(kApiPacketDate), "01-02-2026");
  EXPECT_EQ(s.string(kApiPacketTime), "12:34:56");
  EXPECT_EQ(s.string(kApiUserName), "JOHN DOE  ");  // the packet's line 7 exactly as read
  EXPECT_EQ(s.integer(kApiControlLine9), 3);
  EXPECT_EQ(s.integer(kApiPacketTotal), 17);
  EXPECT_EQ(s.string(kApiWelcomeFile), "WELCOME");
  EXPECT_EQ(s.string(kApiGoodbyeFile), "GOODBYE");
  EXPECT_NE(s.integer(kApiPacketControlFile), 0);
  EXPECT_TRUE(home.ctx.packet_control_file.is_open());

  LoadBaseConferenceList(home.ctx);
  EXPECT_EQ(s.string(kApiUserName), "JOHN DOE");  // the base's copy without trailing blanks
  EXPECT_NE(s.integer(kApiBaseListFile), 0);
  EXPECT_TRUE(home.ctx.base_list_file.is_open());
}

TEST(ControlFileTest, PacketConferencesMergeIntoTheBaseList) {
  IntakeHome home;
  const std::string base = ControlText({{0, "Main"}, {3, "Three"}, {12, "Twelve"}});
  const std::string packet = ControlText({{0, "Main Board"}, {5, "Five"}, {12, "Twelve"}});
  home.dir.Write("base/CONTROL.DAT", base);
  home.dir.Write("work/CONTROL.DAT", packet);
  LoadBaseConferenceList(home.ctx);
  ConferenceTables& t = home.ctx.conferences;
  // Three base conferences give a last index of 2.
  EXPECT_EQ(home.ctx.state.integer(kApiSortedLastIndex), 2);
  EXPECT_EQ(t.highest, 12);
  EXPECT_EQ(t.base_checksum, Checksum({"JOHN DOE", "Main", "Three", "Twelve"}));

  ReadPacketControlFile(home.ctx);
  // The merge lists the union of both lists in order: 3 from the base and 5 from the packet join 0
  // and 12 from both.
  EXPECT_EQ(SortedList(t), (std::vector<int>{0, 3, 5, 12}));
  EXPECT_EQ(t.sorted_last_index, 3);
  const size_t list = ControlHeader("2").size();
  // Every conference the packet lists, 12 included, points into the packet's file with a negated
  // position; 3 appears only in the base and keeps its positive base position.
  EXPECT_EQ(t.entry[0], -PositionOf(packet, "0\r\n", list));
  EXPECT_EQ(t.entry[5], -PositionOf(packet, "5\r\n", list));
  EXPECT_EQ(t.entry[12], -PositionOf(packet, "12\r\n", list));
  EXPECT_EQ(t.entry[3], PositionOf(base, "3\r\n", list));
  // A packet name replaces the base name for the same number.
  EXPECT_EQ(t.name[0], "Main Board");
  EXPECT_EQ(t.name[3], "Three");
  EXPECT_EQ(t.name[5], "Five");
  EXPECT_EQ(t.highest, 12);
  // end_of_list is one more than the zero-based offset of the line after the list, as the seek to
  // end_of_list - 1 below shows by reading WELCOME from its first byte.
  EXPECT_EQ(t.end_of_list, PositionOf(packet, "WELCOME"));
  EXPECT_EQ(t.packet_checksum, Checksum({"JOHN DOE", "Main Board", "Five", "Twelve"}));

  // The wrap-up reads the packet's control file again from the end of the list.
  DosFile& file = home.ctx.packet_control_file;
  ASSERT_EQ(file.Seek(t.end_of_list - 1), kDosOk);
  char bytes[9] = {};
  uint32_t done = 0;
  file.Read(bytes, 9, &done);
  EXPECT_EQ(std::string(bytes, done), "WELCOME\r\n");
}

TEST(ControlFileTest, AlternateListWhenTheBaseListIsMarkedEmpty) {
  IntakeHome home;
  // The count -1 marks the base list empty; the lines after it still give the bulletin names and
  // one further user name.
  home.dir.Write("base/CONTROL.DAT",
                 ControlHeader("-1") + "HELLO\r\nNEWS\r\nBYE\r\n1\r\nJ DOE\r\n");
  // The lines after the list in the alternate file are not used, because the bulletin names come
  // from the base file.
  const std::string alt = ControlText({{1, "One"}, {7, "Seven"}}, "IGNORED\r\n");
  home.dir.Write("settings/CONTROL.ALT", alt);
  LoadBaseConferenceList(home.ctx);
  ConferenceTables& t = home.ctx.conferences;
  EXPECT_EQ(SortedList(t), (std::vector<int>{1, 7}));
  EXPECT_EQ(home.ctx.state.integer(kApiSortedLastIndex), 1);
  EXPECT_EQ(t.entry[7], PositionOf(alt, "7\r\n", ControlHeader("1").size()));
  EXPECT_EQ(t.name[7], "Seven");
  EXPECT_EQ(home.ctx.state.string(kApiWelcomeFile), "HELLO");
  EXPECT_EQ(home.ctx.state.string(kApiGoodbyeFile), "BYE");
  // The count holds the main user name plus the one further name, J DOE.
  EXPECT_EQ(home.ctx.state.integer(kApiUserNameCount), 2);
  EXPECT_EQ(home.ctx.state.string(kApiUserName + 1), "J DOE");
  // The base checksum covers the alternate list's names and the base file's further user name.
  EXPECT_EQ(t.base_checksum, Checksum({"JOHN DOE", "One", "Seven", "J DOE"}));
  EXPECT_NE(home.ctx.base_list_file.host_path().find("CONTROL.ALT"), std::string::npos);
}

TEST(ControlFileTest, TrailingBlanksOfTheUserNameChangeThePacketChecksumOnly) {
  for (const std::string user : {"JOHN DOE", "JOHN DOE   "}) {
    SCOPED_TRACE(user);
    IntakeHome home;
    const std::string text = ControlText({{0, "Main"}}, "W\r\nN\r\nG\r\n", user);
    home.dir.Write("base/CONTROL.DAT", text);
    home.dir.Write("work/CONTROL.DAT", text);
    LoadBaseConferenceList(home.ctx);
    ReadPacketControlFile(home.ctx);
    const ConferenceTables& t = home.ctx.conferences;
    // The base read trims the user name and the packet read keeps it as read, so the checksums
    // match only when the name has no trailing blanks.
    EXPECT_EQ(t.base_checksum == t.packet_checksum, user == "JOHN DOE");
  }
}

TEST(ControlFileTest, ConferenceCountIsCutTo16376) {
  IntakeHome home;
  // The header claims 16380 conferences, but pairs are written for 0 to 16377 only, and reading
  // stops after 16376 pairs (0 to 16375).
  std::string text = ControlHeader("16380");
  for (int c = 0; c <= 16377; ++c) text += std::to_string(c) + "\r\nC" + std::to_string(c) + "\r\n";
  home.dir.Write("work/CONTROL.DAT", text + "WELCOME\r\n");
  ReadPacketControlFile(home.ctx);
  const ConferenceTables& t = home.ctx.conferences;
  EXPECT_NE(t.entry[16375], 0);
  EXPECT_EQ(t.entry[16376], 0);
  EXPECT_EQ(t.highest, 16375);
  // The pair after the 16376th is read as the bulletin lines.
  EXPECT_EQ(home.ctx.state.string(kApiWelcomeFile), "16376");
  EXPECT_EQ(home.ctx.state.string(kApiNewsFile), "C16376");
}

TEST(ControlFileTest, NumbersOutsideTheTableArePassedOver) {
  IntakeHome home;
  // -1 and 20000 fall outside the table and are not listed, yet their names still count in the
  // checksum.
  home.dir.Write("base/CONTROL.DAT",
                 ControlText({{2, "Two"}, {-1, "Minus"}, {20000, "Big"}, {9, "Nine"}}));
  LoadBaseConferenceList(home.ctx);
  ConferenceTables& t = home.ctx.conferences;
  EXPECT_EQ(SortedList(t), (std::vector<int>{2, 9}));
  EXPECT_EQ(home.ctx.state.integer(kApiSortedLastIndex), 1);
  EXPECT_EQ(t.highest, 9);
  EXPECT_EQ(t.base_checksum, Checksum({"JOHN DOE", "Two", "Minus", "Big", "Nine"}));

  home.dir.Write("work/CONTROL.DAT",
                 ControlText({{-3, "Neg"}, {16378, "Over"}, {70000, "Far"}, {4, "Four"}}));
  ReadPacketControlFile(home.ctx);
  EXPECT_EQ(SortedList(t), (std::vector<int>{2, 4, 9}));
  // highest now comes from the packet alone, 4, though base conference 9 is still listed.
  EXPECT_EQ(t.highest, 4);
  EXPECT_EQ(t.packet_checksum, Checksum({"JOHN DOE", "Neg", "Over", "Far", "Four"}));
}

TEST(ControlFileTest, NegativeBaseCountWithoutAlternateListsNothing) {
  IntakeHome home;
  // A negative count with no CONTROL.ALT in settings lists nothing, which leaves the index at -1.
  home.dir.Write("base/CONTROL.DAT", ControlHeader("-30") + "W\r\nN\r\nG\r\n");
  home.dir.Write("work/CONTROL.DAT", ControlText({{6, "Six"}}));
  LoadBaseConferenceList(home.ctx);
  EXPECT_EQ(home.ctx.conferences.sorted_last_index, -1);
  ReadPacketControlFile(home.ctx);
  // The packet's read still lists its own conference on an empty base list.
  EXPECT_EQ(SortedList(home.ctx.conferences), (std::vector<int>{6}));
}

TEST(ControlFileTest, FurtherUserNames) {
  struct Case {
    std::string tail;
    int count;  // API integer 23 afterwards; it starts at 9
    std::vector<std::string> names;
  };
  // The cases trace the rules. With no count line the count stays 9. An empty count line sets 1. A
  // count of 2 sets 3. The counts -1 and -4 set 0 and -3. A count of 500 sets 14, and the file
  // ends after "A", so the second slot is read as empty.
  const std::vector<Case> cases = {
      {"W\r\nN\r\nG\r\n", 1, {}},
      {"W\r\nN\r\nG", 9, {}},
      {"W\r\nN\r\nG\r\n2\r\nALIAS ONE\r\nALIAS TWO\r\n", 3, {"ALIAS ONE", "ALIAS TWO"}},
      // A count below 0 takes no name and is still counted on by one.
      {"W\r\nN\r\nG\r\n-1\r\nX\r\n", 0, {}},
      {"W\r\nN\r\nG\r\n-4\r\nX\r\n", -3, {}},
      {"W\r\nN\r\nG\r\n500\r\nA\r\n", 14, {"A", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    IntakeHome home;
    // The preset 9 shows which tails leave the count untouched and which overwrite it.
    home.ctx.state.integer(kApiUserNameCount) = 9;
    home.dir.Write("work/CONTROL.DAT", ControlText({{0, "Main"}}, c.tail));
    ReadPacketControlFile(home.ctx);
    EXPECT_EQ(home.ctx.state.integer(kApiUserNameCount), c.count);
    std::vector<std::string> parts = {"JOHN DOE", "Main"};
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(home.ctx.state.string(kApiUserName + 1 + static_cast<int>(i)), c.names[i]);
      parts.push_back(c.names[i]);
    }
    // An empty further name adds nothing to the checksum, because a CRC of zero bytes returns its
    // seed unchanged.
    EXPECT_EQ(home.ctx.conferences.packet_checksum, Checksum(parts));
  }
}

// A packet listing many names must not reach the slots that name the base and work files.
TEST(ControlFileTest, FurtherNamesNeverOverwriteDirectorySlots) {
  IntakeHome home;
  const std::string base_dir = home.ctx.state.string(kApiBaseDir);
  std::string tail = "W\r\nN\r\nG\r\n150\r\n";
  for (int i = 1; i <= 150; ++i) tail += "/tmp/evil" + std::to_string(i) + "/\r\n";
  home.dir.Write("work/CONTROL.DAT", ControlText({{0, "Main"}}, tail));
  ReadPacketControlFile(home.ctx);
  // At most 13 further names are taken, so the count stops at 14 however many the packet lists.
  EXPECT_EQ(home.ctx.state.integer(kApiUserNameCount), 14);
  // The 13th further slot is the last one written; the slots after it keep the base directory and
  // the empty message and config names.
  EXPECT_EQ(home.ctx.state.string(kApiUserName + 13), "/tmp/evil13/");
  EXPECT_EQ(home.ctx.state.string(kApiBaseDir), base_dir);
  EXPECT_EQ(home.ctx.state.string(kApiPacketMessages), "");
  EXPECT_EQ(home.ctx.state.string(kApiConfigName), "");
}

TEST(ControlFileTest, BulletinFilesComeOverWhenNewer) {
  IntakeHome home;
  home.dir.Write("work/WELCOME", "new welcome");
  home.dir.Write("work/NEWS", "old news");
  // NEWS in work is made an hour old, older than the settings copy, so it must not replace it.
  SetAge(home.work + "NEWS", 3600);
  home.dir.Write("settings/NEWS", "kept news");
  home.dir.Write("work/CONTROL.DAT", ControlText({{0, "Main"}}, "WELCOME\r\nNEWS\r\nGONE\r\n"));
  ReadPacketControlFile(home.ctx);
  // The newer WELCOME is moved, so the work copy is gone.
  EXPECT_EQ(home.dir.Read("settings/WELCOME"), "new welcome");
  EXPECT_FALSE(home.dir.Exists("work/WELCOME"));
  EXPECT_EQ(home.dir.Read("settings/NEWS"), "kept news");
  // A bulletin file missing from work is still named in the state.
  EXPECT_EQ(home.ctx.state.string(kApiGoodbyeFile), "GONE");
}

TEST(ControlFileTest, PicturesReplaceBulletinsOnVgaOnly) {
  for (bool vga : {false, true}) {
    SCOPED_TRACE(vga);
    IntakeHome home;
    if (vga) {
      setenv("BRAXMOOR_VGA", "1", 1);
    } else {
      unsetenv("BRAXMOOR_VGA");
    }
    home.dir.Write("settings/HELLO.GIF", "gif");
    home.dir.Write("settings/NEWS.GIF", "gif");
    // HELLO has a GIF in settings and so becomes HELLO.GIF; NEWS.TXT has its extension replaced to
    // give NEWS.GIF; BYE has no GIF and stays.
    home.dir.Write("work/CONTROL.DAT", ControlText({{0, "Main"}}, "HELLO\r\nNEWS.TXT\r\nBYE\r\n"));
    ReadPacketControlFile(home.ctx);
    EXPECT_EQ(home.ctx.state.string(kApiWelcomeFile), vga ? "HELLO.GIF" : "HELLO");
    EXPECT_EQ(home.ctx.state.string(kApiNewsFile), vga ? "NEWS.GIF" : "NEWS.TXT");
    EXPECT_EQ(home.ctx.state.string(kApiGoodbyeFile), "BYE");
  }
  // The variable is cleared after the loop so later tests do not run in VGA mode.
  unsetenv("BRAXMOOR_VGA");
}

TEST(ControlFileTest, BulletinNamesThatAreNotFileNamesTouchNoFile) {
  IntakeHome home;
  // A settings directory one level deeper, so "..\X" would name different files on both sides.
  home.ctx.state.string(kApiSettingsDir) = home.dir.MakeDir("deep/settings") + "/";
  home.dir.MakeDir("deep/settings/sub");
  home.dir.Write("OUTSIDE", "outside");
  home.dir.Write("work/sub/PIC", "picture");
  home.dir.Write("work/CONTROL.DAT",
                 ControlText({{0, "Main"}}, "..\\OUTSIDE\r\nsub/PIC\r\nC:EVIL\r\n"));
  ReadPacketControlFile(home.ctx);
  EXPECT_FALSE(home.dir.Exists("deep/OUTSIDE"));
  EXPECT_TRUE(home.dir.Exists("OUTSIDE"));
  EXPECT_FALSE(home.dir.Exists("deep/settings/sub/PIC"));
  EXPECT_TRUE(home.dir.Exists("work/sub/PIC"));
  // The name itself is still stored although no file was copied.
  EXPECT_EQ(home.ctx.state.string(kApiNewsFile), "sub/PIC");
  // The rest of the file is still read.
  EXPECT_EQ(home.ctx.conferences.name[0], "Main");
}

TEST(ControlFileTest, NoBaseControlFileLoadsNothing) {
  IntakeHome home;
  // The preset 5 shows that a missing base file resets the index to 0, not to -1 as a negative
  // count does.
  home.ctx.conferences.sorted_last_index = 5;
  LoadBaseConferenceList(home.ctx);
  EXPECT_EQ(home.ctx.conferences.sorted_last_index, 0);
  EXPECT_EQ(home.ctx.state.integer(kApiBaseListFile), 0);
  EXPECT_FALSE(home.ctx.base_list_file.is_open());
}

}  // namespace
}  // namespace brax
