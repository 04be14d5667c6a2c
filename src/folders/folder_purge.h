// Folder purge mode.
#pragma once

#include "control/context.h"

namespace brax {

void RunFolderPurge(Context& ctx);

}  // namespace brax
