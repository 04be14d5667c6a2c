#include "control/run_lock.h"

#include <string>

namespace brax {

DirectoryLock TakeRunLock(const Context& ctx) {
  DirectoryLock lock;
  std::string dir = ctx.state.strings[kApiSettingsDir];
  if (dir.empty()) dir = ".";
  lock.Take(dir);
  return lock;
}

}  // namespace brax
