// Builds the packet's conference index files from its message file when it has none.
#pragma once

#include <cstdint>

#include "control/context.h"

namespace brax {

// A one-block message (a header without text) is indexed like any other; a header whose block
// count is 0 or not a number ends the walk. Gives the bytes of the message file from that header
// on, which were not read (0 when the walk reached the end).
int64_t BuildPacketIndexes(Context& ctx);

}  // namespace brax
