/*
 * Checks the DOS-style file layer against a temporary directory mapped as drive Q by the
 * DriveQTest fixture: handle reads, writes and seeks, path operations and whole-file helpers all
 * answer with DOS status codes. Names are given case-blind with backslashes, and each test
 * inspects the host directory through dir_ to see what was really made or kept. The last test pins
 * the packed DOS date and time words.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos_path.h"
#include "platform_fixture.h"

namespace brax {
namespace {

class DosFileTest : public test::DriveQTest {};

TEST_F(DosFileTest, CreateWriteReadSeek) {
  DosFile f;
  ASSERT_EQ(f.Create("Q:\\DATA.BIN"), kDosOk);
  EXPECT_TRUE(dir_.Exists("DATA.BIN"));
  uint32_t done = 0;
  EXPECT_EQ(f.Write("0123456789", 10, &done), kDosOk);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(f.Length(), 10);
  EXPECT_EQ(f.Seek(4), kDosOk);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 16, &done), kDosOk);
  EXPECT_EQ(done, 6u);
  EXPECT_STREQ(buf, "456789");
  EXPECT_EQ(f.Read(buf, 4, &done), kDosOk);  // at the end: nothing, not an error
  EXPECT_EQ(done, 0u);
  // A negative seek is refused and the position stays at 10, as the check after the offset reads
  // shows.
  EXPECT_EQ(f.Seek(-1), kDosRefused);
  // Reads at an offset leave the position alone and come short at the end.
  EXPECT_EQ(f.ReadAt(2, buf, 3, &done), kDosOk);
  EXPECT_EQ(std::string(buf, done), "234");
  EXPECT_EQ(f.ReadAt(8, buf, 5, &done), kDosOk);
  EXPECT_EQ(std::string(buf, done), "89");
  EXPECT_EQ(f.ReadAt(-1, buf, 1, &done), kDosRefused);
  EXPECT_EQ(f.Position(), 10);
  EXPECT_EQ(f.Seek(20), kDosOk);  // past the end is allowed, as on DOS
  EXPECT_EQ(f.Position(), 20);
  EXPECT_EQ(f.SeekToEnd(), kDosOk);
  EXPECT_EQ(f.Position(), 10);
  uint16_t date = 0, time = 0;
  EXPECT_EQ(f.Stamp(&date, &time), kDosOk);
  EXPECT_NE(date, 0);
  EXPECT_EQ(f.Close(), kDosOk);
  // After Close a second Close, a read or a write all give kDosInvalidHandle.
  EXPECT_EQ(f.Close(), kDosInvalidHandle);
  EXPECT_EQ(f.Read(buf, 1, &done), kDosInvalidHandle);
  EXPECT_EQ(f.Write("x", 1), kDosInvalidHandle);

  // Creating again empties; OpenOrCreate keeps what is there.
  ASSERT_EQ(f.OpenOrCreate("q:\\data.bin"), kDosOk);
  EXPECT_EQ(f.Length(), 10);
  ASSERT_EQ(f.Create("q:\\data.bin"), kDosOk);
  EXPECT_EQ(f.Length(), 0);
  EXPECT_EQ(dir_.ListFiles(), std::vector<std::string>{"DATA.BIN"});
}

// A missing file gives file-not-found, a missing directory or unmapped drive gives path-not-found,
// and a directory or a read-only file opened for writing gives access-denied; is_open holds only
// on success.
TEST_F(DosFileTest, OpenFailuresGiveDosStatuses) {
  dir_.Write("ro.txt", "read only");
  chmod(dir_.At("ro.txt").c_str(), 0444);
  dir_.MakeDir("sub");
  struct Case {
    const char* name;
    FileAccess access;
    int status;
  } cases[] = {
      {"Q:\\MISSING.TXT", FileAccess::kRead, kDosFileNotFound},
      {"Q:\\NODIR\\MISSING.TXT", FileAccess::kRead, kDosPathNotFound},
      {"Z:\\ANY.TXT", FileAccess::kRead, kDosPathNotFound},
      {"Q:\\SUB", FileAccess::kRead, kDosAccessDenied},
      {"Q:\\RO.TXT", FileAccess::kRead, kDosOk},
      {"Q:\\RO.TXT", FileAccess::kWrite, kDosAccessDenied},
      {"Q:\\RO.TXT", FileAccess::kReadWrite, kDosAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile f;
    EXPECT_EQ(f.Open(c.name, c.access), c.status);
    EXPECT_EQ(f.is_open(), c.status == kDosOk);
  }
  DosFile f;
  // The refused Create leaves the read-only file's contents as they were.
  EXPECT_EQ(f.Create("Q:\\RO.TXT"), kDosAccessDenied);
  EXPECT_EQ(dir_.Read("ro.txt"), "read only");
  EXPECT_EQ(f.Create("Q:\\NODIR\\NEW.TXT"), kDosPathNotFound);
  EXPECT_EQ(f.Create("Z:\\NEW.TXT"), kDosPathNotFound);
}

TEST_F(DosFileTest, DeleteRenameAndDirectories) {
  dir_.Write("Old.Txt", "old");
  dir_.Write("ro.txt", "ro");
  chmod(dir_.At("ro.txt").c_str(), 0444);
  EXPECT_EQ(DeleteFile("Q:\\GONE.TXT"), kDosFileNotFound);
  EXPECT_EQ(DeleteFile("Q:\\NODIR\\GONE.TXT"), kDosPathNotFound);
  EXPECT_EQ(DeleteFile("Q:\\RO.TXT"), kDosAccessDenied);
  EXPECT_TRUE(dir_.Exists("ro.txt"));

  EXPECT_EQ(MakeDirectory("Q:\\WORK"), kDosOk);
  EXPECT_TRUE(DirectoryExists("Q:\\work\\"));
  EXPECT_EQ(MakeDirectory("Q:\\WORK\\"), kDosAccessDenied);  // already there
  EXPECT_EQ(MakeDirectory("Z:\\WORK"), kDosPathNotFound);
  // Deleting a directory is refused with access-denied.
  EXPECT_EQ(DeleteFile("Q:\\WORK"), kDosAccessDenied);

  // The moved file takes the case written in the new name.
  EXPECT_EQ(RenameFile("Q:\\OLD.TXT", "Q:\\WORK\\New.Txt"), kDosOk);
  EXPECT_EQ(dir_.Read("WORK/New.Txt"), "old");
  EXPECT_FALSE(dir_.Exists("Old.Txt"));
  EXPECT_EQ(RenameFile("Q:\\OLD.TXT", "Q:\\X.TXT"), kDosFileNotFound);
  EXPECT_EQ(RenameFile("Z:\\A", "Q:\\B"), kDosPathNotFound);
  // IsSameFile takes a DOS name and a host path alike, and a name that does not exist is not the
  // same even as itself.
  EXPECT_TRUE(IsSameFile("Q:\\WORK\\NEW.TXT", dir_.At("work/new.txt")));
  EXPECT_FALSE(IsSameFile("Q:\\WORK\\NEW.TXT", "Q:\\RO.TXT"));
  EXPECT_FALSE(IsSameFile("Q:\\NONE", "Q:\\NONE"));
  EXPECT_EQ(DeleteFile("q:\\work\\new.txt"), kDosOk);
  EXPECT_FALSE(dir_.Exists("WORK/New.Txt"));
}

TEST_F(DosFileTest, ReplaceFileTakesTheExistingNameWhateverItsCase) {
  dir_.Write("base/messages.dat", "old contents");
  dir_.Write("base/MESSAGES.$$$", "new");
  // The replaced file keeps its existing lower-case name, and the temporary file is gone.
  EXPECT_EQ(ReplaceFile("Q:\\BASE\\MESSAGES.$$$", "Q:\\BASE\\MESSAGES.DAT"), kDosOk);
  EXPECT_EQ(dir_.ListFiles(), std::vector<std::string>{"base/messages.dat"});
  EXPECT_EQ(dir_.Read("base/messages.dat"), "new");
  // With the source already moved, a second replace fails and the target stays as it was.
  EXPECT_EQ(ReplaceFile("Q:\\BASE\\MESSAGES.$$$", "Q:\\BASE\\MESSAGES.DAT"), kDosFileNotFound);
  EXPECT_EQ(dir_.Read("base/messages.dat"), "new");
  // With no file under the name yet, it simply gets one.
  dir_.Write("base/CONTROL.$$$", "ctl");
  EXPECT_EQ(ReplaceFile("Q:\\BASE\\CONTROL.$$$", "Q:\\BASE\\CONTROL.DAT"), kDosOk);
  EXPECT_EQ(dir_.Read("base/CONTROL.DAT"), "ctl");
}

// A whole file is read up to a limit; one that cannot be opened leaves nothing behind. Written
// whole, a file holds the new bytes only.
TEST_F(DosFileTest, WholeFilesReadAndWritten) {
  dir_.Write("Long.Txt", "0123456789");
  dir_.MakeDir("Sub");
  const struct {
    const char* name;
    size_t limit;
    int status;
    const char* bytes;
  } cases[] = {
      {"Q:\\LONG.TXT", SIZE_MAX, kDosOk, "0123456789"},
      {"Q:\\long.txt", 4, kDosOk, "0123"},
      {"Q:\\LONG.TXT", 0, kDosOk, ""},
      {"Q:\\NONE.TXT", SIZE_MAX, kDosFileNotFound, ""},
      {"Q:\\NODIR\\NONE.TXT", SIZE_MAX, kDosPathNotFound, ""},
      {"Z:\\LONG.TXT", SIZE_MAX, kDosPathNotFound, ""},
      {"Q:\\SUB", SIZE_MAX, kDosAccessDenied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from "stale" shows a failed read empties the output; a limit of 4 gives the first
    // four bytes and a limit of 0 gives none.
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(c.name, &bytes, c.limit), c.status);
    EXPECT_EQ(bytes, c.bytes);
  }

  EXPECT_EQ(WriteWholeFile("Q:\\LONG.TXT", "abc"), kDosOk);
  EXPECT_EQ(dir_.Read("Long.Txt"), "abc");
  EXPECT_EQ(WriteWholeFile("Q:\\EMPTY.TXT", "", true), kDosOk);
  EXPECT_TRUE(dir_.Exists("EMPTY.TXT"));
  EXPECT_EQ(dir_.Read("EMPTY.TXT"), "");
  EXPECT_EQ(WriteWholeFile("Q:\\NODIR\\X.TXT", "x"), kDosPathNotFound);
  chmod(dir_.At("Long.Txt").c_str(), 0444);
  // A read-only target refuses the write and keeps its old bytes.
  EXPECT_EQ(WriteWholeFile("Q:\\LONG.TXT", "new"), kDosAccessDenied);
  EXPECT_EQ(dir_.Read("Long.Txt"), "abc");
}

TEST_F(DosFileTest, FreeDiskSpace) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(dir_.path().c_str(), &vfs), 0);
  // Blocks free to unprivileged users times the fragment size; FreeDiskSpace must land within 64
  // MiB of it.
  int64_t expected = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  constexpr int64_t kSlack = 64 << 20;  // others write to the same disk meanwhile
  // Names under directories that do not exist, and a host path, still answer for the mapped disk.
  for (const std::string& name :
       {std::string("Q:"), std::string("Q:\\"), std::string("Q:\\NOT\\YET\\THERE\\"),
        dir_.path() + "/missing/deeper/file.dat"}) {
    SCOPED_TRACE(name);
    int64_t free = FreeDiskSpace(name);
    EXPECT_GT(free, 0);
    EXPECT_LT(std::llabs(free - expected), kSlack);
  }
  // An unmapped drive gives 0, while an empty name gives a positive figure.
  EXPECT_EQ(FreeDiskSpace("Z:"), 0);
  EXPECT_EQ(FreeDiskSpace("Z:\\BASE\\"), 0);
  EXPECT_GT(FreeDiskSpace(""), 0);
}

TEST(DosStamp, LocalTimeToDateAndTimeWords) {
  // Declared before env, this runs tzset after env's destructor has restored TZ, so later tests
  // see the restored zone.
  struct TzRestore {
    ~TzRestore() { tzset(); }
  } tz_restore;
  test::ScopedEnvironment env;
  env.Set("TZ", "UTC");
  tzset();
  uint16_t date = 0, time = 0;
  DosStampFromTime(946782245, &date, &time);  // 2000-01-02 03:04:05
  // The date word holds years since 1980 in its top seven bits, then month, then day: 2000 gives
  // 20, January 1, day 2.
  EXPECT_EQ(date, (20 << 9) | (1 << 5) | 2);
  // The time word holds hour, minute, then seconds halved: 5 seconds is stored as 2.
  EXPECT_EQ(time, (3 << 11) | (4 << 5) | 2);
  DosStampFromTime(0, &date, &time);  // before 1980: year field 0
  EXPECT_EQ(date >> 9, 0);
  // POSIX "UTC-2" is two hours east of UTC, so 03:04 becomes hour 5.
  env.Set("TZ", "UTC-2");
  tzset();
  DosStampFromTime(946782245, &date, &time);
  EXPECT_EQ(time >> 11, 5);
}

}  // namespace
}  // namespace brax
