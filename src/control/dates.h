// Date texts to day numbers, 1 January 1961 being day 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/shared_state.h"

namespace brax {

struct DayResult {
  int16_t day = 0;
  bool is_date = false;
};

// "MM-DD-YY" (day first when API integer 119 > 0), "...YYYY", or "TODAY" from the clock.
// A text that is not a date, or has a month above 12, gives day 0.
DayResult DayNumber(std::string_view text, const SharedState& state);

}  // namespace brax
