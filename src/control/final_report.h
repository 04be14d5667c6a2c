// The run log line and the closing screen of a run that could not do its job.
#pragma once

#include "control/context.h"

namespace brax {

void FinalReport(Context& ctx);

}  // namespace brax
