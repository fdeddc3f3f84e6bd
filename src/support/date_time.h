// The date and time text of the program and the calendar it is built on.
//
// Day numbers are Julian day numbers of Gregorian dates (1 January 2000 is
// 2451545); months run 1 to 12 and weekdays 0 (Sunday) to 6 (Saturday).
#pragma once

#include <cstdint>
#include <string>

#include "support/local_time.h"

namespace kelvarin {

struct CalendarDate {
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t year = 2000;
};

// Day number of a date (Fliegel-Van Flandern).
std::int32_t DayNumber(std::int32_t month, std::int32_t day, std::int32_t year);

// The date of a day number; the inverse of DayNumber.
CalendarDate DayNumberToDate(std::int32_t dayNumber);

// 0 (Sunday) to 6 (Saturday).
int DayOfWeek(std::int32_t dayNumber);

// English names; a number out of range gives "January" or "Sunday".
std::string MonthName(int month);
std::string DayName(int weekday);

// "Jan 5, 1993"; with the weekday "Tue Jan 5, 1993"; with full names
// "Tuesday January 5, 1993".
std::string DateText(std::int32_t dayNumber, bool fullNames, bool withWeekday);

// Day number of the date of `now`.
std::int32_t TodayNumber(const LocalTime& now);

// "05 Jan 14:07:33 " (16 characters, ending in a space), or with the weekday
// "Tue 05 Jan 14:07:33 ". The hour is shifted by `hourOffset`, moving the
// date by as many days as the shift needs; the hour always lands in 0-23.
std::string DateTimeText(const LocalTime& now, bool withWeekday,
                         std::int8_t hourOffset);

}  // namespace kelvarin
