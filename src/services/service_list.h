// The reader's list of the services and magazines packets announce.
#pragma once

#include "control/context.h"

namespace brax {

void UpdateServiceList(Context& ctx);

}  // namespace brax
