#include "control/run_lock.h"

#include <cstdio>
#include <string>

#include "control/run_report.h"
#include "screen/toolkit.h"

namespace brax {

DirectoryLock TakeRunLock(Context& ctx) {
  DirectoryLock lock;
  std::string dir = ctx.state.strings[kApiSettingsDir];
  if (dir.empty()) dir = ".";
  // A run that waits says so at once: on standard error, and on the screen in a terminal until
  // the lock is its own.
  const SavedRect under_box = SaveRect(ctx, 1, 1, kScreenRows, kScreenColumns);
  bool waited = false;
  lock.Take(dir, [&ctx, &dir, &waited] {
    waited = true;
    std::fprintf(stderr,
                 "braxmoor: waiting for another braxmoor run to finish: it holds the lock on "
                 "the settings directory %s\n",
                 PrintablePath(dir).c_str());
    std::fflush(stderr);
    MessageBox(ctx, "Waiting for another braxmoor run to finish...");
    ctx.console.Changed();
  });
  if (waited) {
    RestoreRect(ctx, under_box);
    ctx.console.Changed();
  }
  return lock;
}

}  // namespace brax
