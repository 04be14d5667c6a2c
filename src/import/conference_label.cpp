#include "import/conference_label.h"

#include <string>

namespace brax {

namespace {

constexpr int kNumberWidth = 5;

}  // namespace

std::string ConferenceLabel(Context& ctx, int conference) {
  const ConferenceTables& t = ctx.conferences;
  if (conference < -1 || conference > ctx.state.integer(kApiHighestConference) ||
      conference > kHighestConferenceIndex) {
    return std::string();
  }
  std::string name;
  if (conference == -1) {
    name = "Personal msgs";
  } else {
    // Names are kept with the table when a control file is read, so no file is read again here.
    if (static_cast<size_t>(conference) >= t.entry.size() || t.entry[conference] == 0) {
      return std::string();
    }
    if (static_cast<size_t>(conference) < t.name.size()) name = t.name[conference];
  }
  std::string field(kNumberWidth, ' ');
  if (conference >= 1) {
    std::string digits = std::to_string(conference);
    field.replace(kNumberWidth - digits.size(), digits.size(), digits);
  }
  return field + " " + name;
}

}  // namespace brax
