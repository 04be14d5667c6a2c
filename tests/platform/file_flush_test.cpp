#include "platform/file_flush.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform_fixture.h"

namespace brax {
namespace {

class FileFlushTest : public test::DriveQTest {
 protected:
  // Names of `count` written files, on the mapped drive, after the directory that holds them.
  std::vector<std::string> Files(int count) {
    dir_.MakeDir("SUB");
    std::vector<std::string> names = {"Q:\\SUB"};
    for (int i = 0; i < count; ++i) {
      const std::string name = "SUB/F" + std::to_string(i) + ".NDX";
      dir_.Write(name, std::string(static_cast<size_t>(5 * (i + 1)), 'x'));
      names.push_back("Q:\\" + name);
    }
    return names;
  }
};

TEST_F(FileFlushTest, FlushesFilesAndDirectoriesInBatchesAndNamesTheFirstFailure) {
  struct Case {
    const char* what;
    int files;
    int missing_at;       // index of a name that does not exist; -1 for none
    const char* missing;  // that name
  };
  const Case cases[] = {
      {"nothing", 0, -1, ""},
      {"one file", 1, -1, ""},
      {"more files than one batch holds", 300, -1, ""},
      {"a missing file in the first batch", 40, 7, "Q:\\SUB\\NONE.NDX"},
      {"a missing file in a later batch", 300, 250, "Q:\\SUB\\NONE.NDX"},
      {"a missing directory", 3, 0, "Q:\\GONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names = Files(c.files);
    if (c.missing_at >= 0) names[static_cast<size_t>(c.missing_at)] = c.missing;
    std::string failed = "untouched";
    const int rc = SyncFiles(names, &failed);
    if (c.missing_at < 0) {
      EXPECT_EQ(rc, kDosOk);
      EXPECT_EQ(failed, "untouched");
    } else {
      EXPECT_EQ(rc, kDosFileNotFound);
      EXPECT_EQ(failed, c.missing);
    }
  }
  // What was flushed is as written.
  EXPECT_EQ(dir_.Read("SUB/F299.NDX"), std::string(1500, 'x'));
}

}  // namespace
}  // namespace brax
