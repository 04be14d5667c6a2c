/*
 * Tests DayNumber, which turns a dd-dd-dd text into a signed 16-bit day count with 01-01-61 as day
 * 1. state.integers[kApiDayFirst] chooses month-first or day-first order, and the result reports
 * whether the text was taken as a date. TODAY reads a clock, which the tests pin through the
 * BRAXMOOR_CLOCK environment variable.
 */
#include "control/dates.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace brax {
namespace {

struct DateCase {
  std::string text;
  bool day_first;
  int16_t day;
  bool is_date;
};

TEST(DayNumberTest, DateTextsInBothOrders) {
  // Worked counts: 1961 to 1963 give 3 × 365 = 1095 days and leap 1964 gives 366, so 01-01-65 is
  // 1095 + 366 + 1 = 1462. Two-digit 00 is 1900, which lies 61 × 365 + 15 leap days = 22280 days
  // before 01-01-61, so its day is 1 - 22280 = -22279. Surrounding spaces, trailing NULs and
  // four-digit years are accepted.
  const DateCase cases[] = {
      {"01-01-61", false, 1, true},
      {"01-01-62", false, 366, true},
      {"01-01-65", false, 1462, true},
      {"03-01-64", false, 1156, true},
      {"12-31-99", false, 14244, true},
      {"  12-31-99  ", false, 14244, true},
      {std::string("12-31-99\0\0", 10), false, 14244, true},
      {"12-31-1999", false, 14244, true},
      {"00-00-00", false, 0, true},
      {"01-01-00", false, -22279, true},
      {"02-28-96", false, 12842, true},
      {"02-29-96", false, 12843, true},
      {"03-01-96", false, 12844, true},
      {"01-01-61", true, 1, true},
      {"31-12-99", true, 14244, true},
      {"01-03-64", true, 1156, true},
      {"31-12-1999", true, 14244, true},
      {"00-00-00", true, 0, true},
      // Month first after all: the 12th day of month 31 has no month table entry.
      {"12-31-99", true, 0, false},
      {"13-01-99", false, 0, false},
      {"12/31/99", false, 0, false},
      {"1-1-99", false, 0, false},
      {"today", false, 0, false},
      {"", false, 0, false},
      {"ab-cd-ef", false, 0, true},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text + (c.day_first ? " day first" : " month first"));
    SharedState state;
    // Each case gets fresh state so that only the order flag differs.
    state.integers[kApiDayFirst] = c.day_first ? 1 : 0;
    DayResult result = DayNumber(c.text, state);
    EXPECT_EQ(result.day, c.day);
    EXPECT_EQ(result.is_date, c.is_date);
  }
}

TEST(DayNumberTest, TodayComesFromTheClockInEitherOrder) {
  setenv("BRAXMOOR_CLOCK", "2026-03-01 10:00:00", 1);
  for (int day_first : {0, 1}) {
    SCOPED_TRACE(day_first);
    SharedState state;
    state.integers[kApiDayFirst] = static_cast<int16_t>(day_first);
    // Two-digit year 26 counts as 1926, a year divisible by 4 in neither case here.
    int16_t expected = DayNumber(day_first ? "01-03-26" : "03-01-26", state).day;
    EXPECT_EQ(DayNumber("TODAY", state).day, expected);
    EXPECT_EQ(DayNumber("TODAY   ", state).day, expected);
    EXPECT_TRUE(DayNumber("TODAY", state).is_date);
  }
  // Clears the pinned clock so that it does not carry into other tests.
  unsetenv("BRAXMOOR_CLOCK");
}

}  // namespace
}  // namespace brax
