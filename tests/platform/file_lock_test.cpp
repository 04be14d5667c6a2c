#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"
#include "support/e2e.h"

namespace brax {
namespace {

using test::RunShell;
using test::TempDir;

// Whether another process could take the lock on the directory right now.
bool FreeForOthers(const std::string& dir) {
  return RunShell(dir, "flock -n -x '" + dir + "' true").exit_code == 0;
}

TEST(DirectoryLockTest, HeldUntilReleasedAndLeavesNoFile) {
  TempDir dir;
  const std::string settings = dir.MakeDir("settings");
  DirectoryLock lock;
  ASSERT_EQ(lock.Take(settings + "/"), kDosOk);
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(FreeForOthers(settings));
  // Moved, the lock stays held by its new owner.
  DirectoryLock moved = std::move(lock);
  EXPECT_FALSE(FreeForOthers(settings));
  moved.Release();
  EXPECT_TRUE(FreeForOthers(settings));
  EXPECT_TRUE(dir.ListFiles().empty());

  DirectoryLock missing;
  EXPECT_NE(missing.Take(dir.At("nowhere/")), kDosOk);
  EXPECT_FALSE(missing.held());
}

}  // namespace
}  // namespace brax
