// The fate of an imported packet file: deleted with /KILL, else renamed to .!WK and so on.
#pragma once

#include "control/context.h"

namespace brax {

void DisposeOfPacket(Context& ctx);

}  // namespace brax
