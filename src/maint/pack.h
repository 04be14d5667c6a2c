// Pack mode: rewrites a message base without the messages that are to go.
#pragma once

#include "control/context.h"

namespace brax {

void PackBase(Context& ctx);

}  // namespace brax
