// Import mode: finds the packets of the import spec and takes each through the intake steps.
#pragma once

#include <functional>

#include "control/context.h"

namespace brax {

// `settle` finishes or undoes what stopped runs left in the base. It runs once the import's own
// conditions hold (the reader's import lock, the conference table), before anything else; when
// it fails, it has said why and no packet is taken.
void RunImportMode(Context& ctx, const std::function<bool(Context&)>& settle);

}  // namespace brax
