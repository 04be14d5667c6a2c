// Start-up of the real program: the shared state gate, the message text file and the closing report.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace brax::test {
namespace {

TEST(StartupE2e, WithoutSharedStateNothingHappens) {
  TempDir dir;
  RunResult r = RunBraxmoor(dir.path(), {"/IMPORT", "x.qwk"},
                            {{"BRAXMOOR_SCREEN_LOG", dir.At("screen.log")}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(dir.ListFiles().empty());
}

}  // namespace
}  // namespace brax::test
