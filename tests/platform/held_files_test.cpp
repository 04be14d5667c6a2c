/*
 * Tests HeldFiles, which keeps files opened by their Q: names open, so a file that is later
 * replaced by a rename is still held through its old descriptor until the holder lets go.
 * HandlesOn counts the descriptors whose /proc link text equals a target, either in this process
 * or in every process it can read. The first test checks that CloseInBackground drops every
 * descriptor in this process at once. For the cases sized to pass the child thresholds, it also
 * checks that every other process lets go within ten seconds. The second test checks the hold
 * limit.
 */
#include "platform/held_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform_fixture.h"

namespace brax {
namespace {

// Descriptors naming `target` (as /proc shows them, " (deleted)" included) in one process, or in
// every process this user can look into when `pid` is empty.
int HandlesOn(const std::string& target, const std::string& pid = "") {
  int count = 0;
  auto scan = [&](const std::string& fd_dir) {
    DIR* dir = opendir(fd_dir.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
      char link[4096];
      const std::string path = fd_dir + "/" + entry->d_name;
      const ssize_t n = readlink(path.c_str(), link, sizeof(link));
      // readlink adds no terminator, so the text is built from exactly n bytes; a link longer than
      // the buffer is cut short and cannot match.
      if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) ++count;
    }
    closedir(dir);
  };
  if (!pid.empty()) {
    scan("/proc/" + pid + "/fd");
    return count;
  }
  DIR* proc = opendir("/proc");
  // If /proc cannot be opened the loop ends at once and the count stays zero.
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // Only entries that start with a digit from 1 to 9 are process directories, so names such as
    // self are skipped and this process is counted once.
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') {
      scan(std::string("/proc/") + entry->d_name + "/fd");
    }
  }
  if (proc) closedir(proc);
  return count;
}

class HeldFilesTest : public test::DriveQTest {};

// A replaced file stays open while held; a few small files are then closed here, many (or large
// ones) by a child process, which lets go of them soon after.
TEST_F(HeldFilesTest, AReplacedFileStaysOpenUntilItIsClosedHereOrByAChild) {
  struct Case {
    size_t others;       // further files held
    size_t other_bytes;  // in each
    bool child;
  };
  // With the replaced file included, the second case holds kChildFiles - 1 files and the third
  // holds kChildFiles, and the fourth adds one file of kChildBytes; these mark where closing moves
  // to a child.
  const std::vector<Case> cases = {
      {0, 0, false},
      {HeldFiles::kChildFiles - 2, 10, false},
      {HeldFiles::kChildFiles - 1, 10, true},
      {1, static_cast<size_t>(HeldFiles::kChildBytes), true},
  };
  const std::string self = std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.others) + " others of " + std::to_string(c.other_bytes));
    dir_.Write("OLD.DAT", "the old contents");
    dir_.Write("NEW.$$$", "the new contents");
    const std::string replaced = dir_.At("OLD.DAT") + " (deleted)";
    HeldFiles held;
    held.Hold("Q:\\OLD.DAT");
    // A file that does not exist is not held, which the size check of 1 + others relies on.
    held.Hold("Q:\\MISSING.DAT");
    for (size_t i = 0; i < c.others; ++i) {
      const std::string name = "F" + std::to_string(i) + ".DAT";
      dir_.Write(name, std::string(c.other_bytes, 'x'));
      held.Hold("Q:\\" + name);
    }
    EXPECT_EQ(held.size(), 1 + c.others);
    ASSERT_EQ(RenameFile("Q:\\NEW.$$$", "Q:\\OLD.DAT"), kDosOk);
    EXPECT_EQ(dir_.Read("OLD.DAT"), "the new contents");
    EXPECT_EQ(HandlesOn(replaced, self), 1);

    held.CloseInBackground();
    EXPECT_EQ(held.size(), 0u);
    EXPECT_EQ(HandlesOn(replaced, self), 0);
    if (!c.child) {
      EXPECT_EQ(HandlesOn(replaced), 0);
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A child lets go some time after CloseInBackground returns, so all processes are polled every
    // 5 ms until none holds the file or ten seconds pass.
    while (HandlesOn(replaced) > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(HandlesOn(replaced), 0);
  }
}

TEST_F(HeldFilesTest, NoMoreThanTheLimitAreHeld) {
  HeldFiles held;
  for (size_t i = 0; i < HeldFiles::kMaxHeld + 3; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    dir_.Write(name, "x");
    held.Hold("Q:\\" + name);
  }
  EXPECT_EQ(held.size(), HeldFiles::kMaxHeld);
  DosFile open;
  ASSERT_EQ(open.Open("Q:\\F0.DAT", FileAccess::kRead), kDosOk);
  // Handing over a DosFile that is already open, at the limit, also leaves the count at kMaxHeld.
  held.Hold(std::move(open));
  EXPECT_EQ(held.size(), HeldFiles::kMaxHeld);
}

}  // namespace
}  // namespace brax
