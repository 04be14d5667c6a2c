// Builds the packet's conference index files from its message file when it has none.
#pragma once

#include "control/context.h"

namespace brax {

void BuildPacketIndexes(Context& ctx);

}  // namespace brax
