// Import mode: finds the packets of the import spec and takes each through the intake steps.
#pragma once

#include "control/context.h"

namespace brax {

void RunImportMode(Context& ctx);

}  // namespace brax
