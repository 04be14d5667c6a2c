// "    7 Local Chat": a conference number in a 5-character field, a blank and the name.
#pragma once

#include <string>

#include "control/context.h"

namespace brax {

// Empty when the conference has no label (unknown, below -1 or above the highest index).
std::string ConferenceLabel(Context& ctx, int conference);

}  // namespace brax
