/*
 * Tests the DOS-style file helpers: MoveFile, IsNewer, DeleteIfPresent, byte and record I/O on a
 * DosFile, and Crc32. FileHelpersTest maps drives C: and D: to two temporary directories through
 * the BRAXMOOR_DRIVE_C and BRAXMOOR_DRIVE_D variables, so that DOS names such as "C:\\WORK\\X"
 * reach host files. MoveFile renames when source and target start with the same character,
 * ignoring case, and otherwise copies through a buffer from a MemoryPool. It also copies when a
 * rename cannot cross file systems. Each test checks that the pool is back to nothing in use
 * afterwards.
 */
#include "packet/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace brax {
namespace {

namespace fs = std::filesystem;

ino_t Inode(const std::string& path) {
  struct stat st;
  // 0 stands for a file that could not be stat'ed.
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A local time as host seconds.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving time applies.
  t.tm_isdst = -1;
  return mktime(&t);
}

void SetModified(const std::string& path, time_t when) {
  // Both the access and the modification time are set to the same whole second.
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Drives C: and D: mapped to two directories of a temporary directory.
class FileHelpersTest : public testing::Test {
 protected:
  void SetUp() override {
    c_ = dir_.MakeDir("c");
    d_ = dir_.MakeDir("d");
    // setenv overwrites any mapping left over from outside the test.
    setenv("BRAXMOOR_DRIVE_C", c_.c_str(), 1);
    setenv("BRAXMOOR_DRIVE_D", d_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BRAXMOOR_DRIVE_C");
    unsetenv("BRAXMOOR_DRIVE_D");
  }

  test::TempDir dir_;
  std::string c_, d_;
  MemoryPool memory_;
};

TEST_F(FileHelpersTest, MoveOnTheSameDriveRenames) {
  std::string source = dir_.Write("c/WORK/CONTROL.DAT", "new control");
  // An unchanged inode proves a rename rather than a copy.
  ino_t inode = Inode(source);
  dir_.MakeDir("c/BASE");
  // The target uses a lower-case drive letter, which still counts as the same drive.
  MoveFile(memory_, "C:\\WORK\\CONTROL.DAT", "c:\\BASE\\CONTROL.DAT");
  EXPECT_FALSE(dir_.Exists("c/WORK/CONTROL.DAT"));
  EXPECT_EQ(dir_.Read("c/BASE/CONTROL.DAT"), "new control");
  EXPECT_EQ(Inode(dir_.At("c/BASE/CONTROL.DAT")), inode);
  // An existing target is replaced.
  dir_.Write("c/WORK/CONTROL.DAT", "newer");
  MoveFile(memory_, "C:\\WORK\\CONTROL.DAT", "C:\\BASE\\CONTROL.DAT");
  EXPECT_FALSE(dir_.Exists("c/WORK/CONTROL.DAT"));
  EXPECT_EQ(dir_.Read("c/BASE/CONTROL.DAT"), "newer");
  // The rename path must leave the pool with nothing in use.
  EXPECT_EQ(memory_.in_use(), 0u);
}

// The target is deleted first and a read-only file cannot be deleted, so the rename fails too:
// a read-only target stays, whether the move would rename or copy, and so does the source.
TEST_F(FileHelpersTest, ReadOnlyTargetStays) {
  for (const char* target : {"C:\\BASE\\HELLO", "D:\\BASE\\HELLO"}) {
    SCOPED_TRACE(target);
    dir_.Write("c/WORK/HELLO", "new");
    const std::string host = dir_.Write(std::string(target[0] == 'C' ? "c" : "d") + "/BASE/HELLO",
                                        "made read-only by the user");
    // The mode is restored after the checks so the next loop and the temporary directory's cleanup
    // can remove the file.
    ASSERT_EQ(chmod(host.c_str(), 0444), 0);
    MoveFile(memory_, "C:\\WORK\\HELLO", target);
    EXPECT_EQ(test::ReadFileBytes(host), "made read-only by the user");
    EXPECT_EQ(dir_.Read("c/WORK/HELLO"), "new");
    ASSERT_EQ(chmod(host.c_str(), 0644), 0);
  }
}

TEST_F(FileHelpersTest, MoveToAnotherFirstCharacterCopiesAndLeavesTheSource) {
  std::string payload;
  // i * 7 cut to a char runs through every byte value, so a copy that mangled any byte would show.
  for (int i = 0; i < 100000; ++i) payload += static_cast<char>(i * 7);
  dir_.Write("c/WORK/HELLO", payload);
  dir_.MakeDir("d/BASE");
  dir_.Write("d/BASE/HELLO", std::string(200000, 'x'));  // emptied before the copy
  MoveFile(memory_, "C:\\WORK\\HELLO", "D:\\BASE\\HELLO");
  EXPECT_EQ(dir_.Read("c/WORK/HELLO"), payload);
  EXPECT_EQ(dir_.Read("d/BASE/HELLO"), payload);
  // A name without a drive compares its first character all the same.
  std::string host_target = dir_.At("d/BASE/CONTROL.DAT");
  MoveFile(memory_, "C:\\WORK\\HELLO", host_target);
  EXPECT_EQ(dir_.Read("c/WORK/HELLO"), payload);
  EXPECT_EQ(dir_.Read("d/BASE/CONTROL.DAT"), payload);
  EXPECT_EQ(memory_.in_use(), 0u);
}

TEST_F(FileHelpersTest, CopyBufferShrinksWithTheMemoryLeft) {
  std::string payload(70000, 'p');
  // The odd last byte checks the final partial chunk: 70000 bytes in 4096-byte pieces are 17 full
  // pieces plus 368 bytes.
  payload[69999] = 'q';
  dir_.Write("c/A", payload);
  {
    MemoryPool small(5000);  // a 4096-byte buffer is the largest that fits
    MoveFile(small, "C:\\A", "D:\\B");
    EXPECT_EQ(dir_.Read("d/B"), payload);
    EXPECT_EQ(small.in_use(), 0u);
  }
  {
    MemoryPool none(1023);  // not even 1024 bytes: nothing happens
    MoveFile(none, "C:\\A", "D:\\NONE");
    EXPECT_FALSE(dir_.Exists("d/NONE"));
  }
}

TEST_F(FileHelpersTest, MoveThatCannotStartDoesNothing) {
  dir_.Write("c/A", "a");
  // A missing source and an empty target each make the move give up before it writes anything.
  MoveFile(memory_, "C:\\MISSING", "D:\\X");
  MoveFile(memory_, "C:\\A", "");
  EXPECT_FALSE(dir_.Exists("d/X"));
  EXPECT_EQ(dir_.Read("c/A"), "a");
  // The same file under two names is not copied onto itself.
  MoveFile(memory_, "C:\\A", dir_.At("c/A"));
  EXPECT_EQ(dir_.Read("c/A"), "a");
  MoveFile(memory_, "C:\\A", "c:\\a");
  EXPECT_EQ(dir_.Read("c/A"), "a");
}

TEST_F(FileHelpersTest, MoveAcrossFileSystemsOnOneDriveCopies) {
  // A directory of drive C: on another file system (tmpfs), where a rename cannot reach.
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
  struct stat a, b;
  // The test needs /dev/shm on a different device from drive C:; otherwise the rename would
  // succeed and no copy would be tested.
  if (stat("/dev/shm", &a) != 0 || stat(c_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  test::TempDir shm_owner;  // only for a unique name
  std::string shm = "/dev/shm/" + fs::path(shm_owner.path()).filename().string();
  fs::create_directory(shm, ec);
  ASSERT_FALSE(ec);
  // A link inside C: leads to tmpfs, so the names share a first character while the rename cannot
  // reach.
  fs::create_directory_symlink(shm, c_ + "/SHM", ec);
  ASSERT_FALSE(ec);
  dir_.Write("c/F", "across");
  MoveFile(memory_, "C:\\F", "C:\\SHM\\F");
  EXPECT_EQ(test::ReadFileBytes(shm + "/F"), "across");
  EXPECT_EQ(dir_.Read("c/F"), "across");
  fs::remove_all(shm, ec);
}

TEST_F(FileHelpersTest, IsNewerComparesDosStamps) {
  std::string a = dir_.Write("c/A", "a");
  std::string b = dir_.Write("c/B", "b");
  struct Case {
    const char* what;
    time_t source;
    time_t target;
    bool newer;
  };
  // DOS stamps count seconds in steps of two, so 9:00:01 compares equal to 9:00:00. The date is
  // compared before the time, so a later hour on an earlier day is not newer.
  const Case cases[] = {
      {"today against yesterday", LocalTime(2026, 12, 12, 9, 0, 0),
       LocalTime(2026, 12, 11, 23, 59, 58), true},
      {"yesterday against today", LocalTime(2026, 12, 11, 9, 0, 0),
       LocalTime(2026, 12, 12, 8, 0, 0), false},
      {"equal stamps", LocalTime(2026, 12, 12, 9, 0, 0), LocalTime(2026, 12, 12, 9, 0, 0), false},
      {"within one two-second step", LocalTime(2026, 12, 12, 9, 0, 1),
       LocalTime(2026, 12, 12, 9, 0, 0), false},
      {"two seconds later", LocalTime(2026, 12, 12, 9, 0, 2), LocalTime(2026, 12, 12, 9, 0, 0),
       true},
      {"later time on an earlier date", LocalTime(2025, 1, 31, 23, 0, 0),
       LocalTime(2025, 2, 1, 1, 0, 0), false},
      {"later month, earlier day", LocalTime(2025, 2, 1, 0, 0, 0), LocalTime(2025, 1, 31, 0, 0, 0),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetModified(a, c.source);
    SetModified(b, c.target);
    EXPECT_EQ(IsNewer("C:\\A", "C:\\B"), c.newer);
  }
  // A missing target makes any existing source newer; a missing source is never newer.
  EXPECT_TRUE(IsNewer("C:\\A", "C:\\MISSING"));
  EXPECT_FALSE(IsNewer("C:\\MISSING", "C:\\A"));
  EXPECT_FALSE(IsNewer("C:\\MISSING", "C:\\OTHER"));
}

TEST_F(FileHelpersTest, DeleteIfPresent) {
  dir_.Write("c/A1.TXT", "1");
  dir_.Write("c/a2.txt", "2");
  dir_.Write("c/B.TXT", "3");
  // The pattern matches regardless of case, so a2.txt goes too; the result is true because
  // something was deleted.
  EXPECT_TRUE(DeleteIfPresent("C:\\A*.TXT"));
  EXPECT_EQ(dir_.ListFiles(), (std::vector<std::string>{"c/B.TXT"}));
  // The same pattern again finds nothing, which gives false.
  EXPECT_FALSE(DeleteIfPresent("C:\\A*.TXT"));
  EXPECT_FALSE(DeleteIfPresent("C:\\NOPE.*"));
  EXPECT_EQ(dir_.ListFiles(), (std::vector<std::string>{"c/B.TXT"}));
  // Deleting stops at the first file that cannot go: a read-only one.
  dir_.Write("c/R1", "1");
  std::string r2 = dir_.Write("c/R2", "2");
  dir_.Write("c/R3", "3");
  // The leading dot does not hide .R0 from the pattern *R?.
  dir_.Write("c/.R0", "hidden files count");
  fs::permissions(r2, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(DeleteIfPresent("C:\\*R?"));
  // .R0 and R1 are gone; R2 could not be deleted, so R3 stays though it matches.
  EXPECT_EQ(dir_.ListFiles(), (std::vector<std::string>{"c/B.TXT", "c/R2", "c/R3"}));
}

TEST_F(FileHelpersTest, ReadAndWriteBytesRefuseAnEmptyBuffer) {
  DosFile file;
  ASSERT_EQ(file.Create(dir_.At("c/BYTES")), kDosOk);
  uint8_t buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  uint32_t done = 99;
  // A zero count is refused and still sets done to 0 in place of the 99 it held.
  EXPECT_EQ(WriteBytes(file, buffer, 0, 0, &done), kDosRefused);
  EXPECT_EQ(done, 0u);
  // A count of 9 for an 8-byte buffer is refused before anything is written, as the zero length
  // below shows.
  EXPECT_EQ(WriteBytes(file, buffer, 8, 9, &done), kDosRefused);  // past the buffer
  EXPECT_EQ(file.Length(), 0);
  EXPECT_EQ(WriteBytes(file, buffer, 8, 5, &done), kDosOk);
  EXPECT_EQ(done, 5u);
  ASSERT_EQ(file.Seek(1), kDosOk);
  uint8_t in[8] = {};
  EXPECT_EQ(ReadBytes(file, in, 0, 0, &done), kDosRefused);
  // From position 1 of five written bytes only four remain, so a request for 8 returns 4.
  EXPECT_EQ(ReadBytes(file, in, 8, 8, &done), kDosOk);
  EXPECT_EQ(done, 4u);  // only four bytes were left
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 4), "bcde");
}

TEST_F(FileHelpersTest, SeekRecords) {
  DosFile file;
  ASSERT_EQ(file.Create(dir_.At("c/RECORDS")), kDosOk);
  // Records count from 1, so record 3 of 128 bytes starts at (3 - 1) * 128 = 256.
  EXPECT_EQ(SeekRecord(file, 128, 3), kDosOk);
  EXPECT_EQ(file.Position(), 256);
  EXPECT_EQ(SeekRecord(file, 128, 0), kDosRefused);
  EXPECT_EQ(SeekRecord(file, 0, 3), kDosRefused);
  EXPECT_EQ(file.Position(), 256);  // refusals do not move
  // 10 * (65535 - 1) = 655340 shows that the largest 16-bit record number is accepted.
  EXPECT_EQ(SeekRecord(file, 10, 65535), kDosOk);
  EXPECT_EQ(file.Position(), 655340);
  // The long form takes larger record numbers: 5 * (100000 - 1) = 499995.
  EXPECT_EQ(SeekRecordLong(file, 5, 100000), kDosOk);
  EXPECT_EQ(file.Position(), 499995);
  EXPECT_EQ(SeekRecordLong(file, 5, 0), kDosRefused);
  EXPECT_EQ(SeekRecordLong(file, 5, -4), kDosRefused);
  EXPECT_EQ(SeekRecordLong(file, 0, 1), kDosRefused);
  // 128 * 39999999 is about 5.1 billion, more than a 32-bit offset can hold, so the seek is
  // refused and the position stays put.
  EXPECT_EQ(SeekRecordLong(file, 128, 40000000), kDosRefused);  // past 32 bits
  EXPECT_EQ(file.Position(), 499995);
  // The three bytes written at 499995 make the file 499998 bytes long, where SeekToEnd must land.
  file.Write("xyz", 3);
  EXPECT_EQ(SeekRecord(file, 1, 1), kDosOk);
  EXPECT_EQ(SeekToEnd(file), kDosOk);
  EXPECT_EQ(file.Position(), 499998);
  DosFile closed;
  EXPECT_EQ(SeekRecord(closed, 128, 1), kDosRefused);
}

// Bit by bit, as the reference for the table-driven form.
uint32_t BitwiseCrc32(const std::string& bytes) {
  // This is the standard reflected CRC-32, starting from all ones and inverting at the end.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32Test, StandardValuesAndContinuation) {
  // 0xCBF43926 is the published check value of this CRC over "123456789".
  EXPECT_EQ(Crc32("123456789", 9, 0), 0xCBF43926u);
  EXPECT_EQ(Crc32("abc", 3, 0), 0x352441C2u);
  // Passing an earlier result as the third argument continues that CRC, so "ab" then "c" equals
  // "abc".
  EXPECT_EQ(Crc32("c", 1, Crc32("ab", 2, 0)), 0x352441C2u);
  EXPECT_EQ(Crc32("", 0, 0), 0u);
  // Zero bytes return the seed unchanged.
  EXPECT_EQ(Crc32("", 0, 0x12345678u), 0x12345678u);
}

TEST(Crc32Test, LongRangesMatchAnySplit) {
  std::string bytes(200003, '\0');
  uint32_t seed = 1;
  for (char& b : bytes) {
    // A linear congruential generator gives repeatable bytes that are not all alike.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  uint32_t whole = Crc32(bytes.data(), bytes.size(), 0);
  EXPECT_EQ(whole, BitwiseCrc32(bytes));
  // The splits fall at both ends and just around multiples of 65536, so any internal blocking is
  // crossed at every offset near a block edge.
  for (size_t split : {1u, 65535u, 65536u, 65537u, 131072u, 200002u}) {
    SCOPED_TRACE(split);
    uint32_t first = Crc32(bytes.data(), split, 0);
    EXPECT_EQ(Crc32(bytes.data() + split, bytes.size() - split, first), whole);
  }
}

}  // namespace
}  // namespace brax
