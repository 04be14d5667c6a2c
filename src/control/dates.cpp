#include "control/dates.h"

#include <string>

#include "control/text.h"
#include "platform/host.h"

namespace brax {

namespace {

constexpr int kBaseYear = 1961;
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day 1 is 1 January 1961; years have no century rule (only 1900-1999 occur).
int32_t CountDays(int32_t month, int32_t day, int32_t year) {
  if (month == 0 && day == 0 && year == 0) return 0;
  if (year < 100) year += 1900;
  int32_t k = year - kBaseYear;
  int32_t days = k * 365 + k / 4;
  for (int32_t m = 1; m < month; ++m) {
    days += kMonthLengths[m - 1];
    if (m == 2 && year % 4 == 0) ++days;
  }
  return days + day;
}

}  // namespace

DayResult DayNumber(std::string_view text, const SharedState& state) {
  std::string date = Trim(text);
  int32_t month = 0, day = 0, year = 0;
  if (date.compare(0, 5, "TODAY") == 0) {
    DateTime now = Now();
    month = now.month;
    day = now.day;
    year = now.year % 100;
  } else {
    if (date.size() < 8 || date[2] != '-' || date[5] != '-') return {};
    int32_t first = ReadNumber(date.substr(0, 2));
    int32_t second = ReadNumber(date.substr(3, 2));
    year = ReadNumber(date.substr(date.size() - 2));
    bool day_first = state.integers[kApiDayFirst] > 0;
    month = day_first ? second : first;
    day = day_first ? first : second;
  }
  // The month table ends with December; such a text is rejected like one that is not a date.
  if (month < 0 || month > 12) return {};
  return {static_cast<int16_t>(CountDays(month, day, year)), true};
}

}  // namespace brax
