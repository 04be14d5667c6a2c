// The lock that keeps two runs from changing the same reader's files at once.
#pragma once

#include "control/context.h"
#include "platform/file_lock.h"

namespace brax {

// Waits for and takes the lock on the settings directory, saying so while it waits. A directory
// that cannot be locked (it does not exist, say) gives a lock that is not held; the run goes on
// as before.
DirectoryLock TakeRunLock(Context& ctx);

}  // namespace brax
