/*
 * Checks DayNumber and DayNumberToDate, which convert between dates and a running day count, and
 * DayOfWeek, which gives 0 for Sunday through 6. It also checks the name lookups and the date
 * writers. Known dates anchor the count in both directions. A day-by-day walk over eight centuries
 * checks that each number is the next calendar day. DateTimeText cases cover hour offsets that
 * cross days, months, years and leap days.
 */
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin {
namespace {

// The weekday formula counts every fourth year as a leap year, so it holds
// from 1 March 1900 to 28 February 2100; outside that the weekday is left
// unchecked.
constexpr int kWeekdayUnchecked = -1;

// Each date must convert both ways; the weekday is compared only inside the range given above.
TEST(Calendar, KnownDatesConvertBothWays) {
  const struct {
    std::int32_t month, day, year, number;
    int weekday;
  } kCases[] = {
      {1, 1, 2000, 2451545, 6},
      {12, 31, 1999, 2451544, 5},
      {2, 29, 2000, 2451604, 2},
      {3, 1, 2000, 2451605, 3},
      {1, 5, 1993, 2448993, 2},
      {1, 1, 1970, 2440588, 4},
      {3, 1, 1900, 2415080, 4},
      {2, 28, 2100, 2488128, 0},
      {1, 1, 1900, 2415021, kWeekdayUnchecked},
      {2, 28, 1900, 2415079, kWeekdayUnchecked},
      {3, 1, 2100, 2488129, kWeekdayUnchecked},
      {10, 15, 1582, 2299161, kWeekdayUnchecked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayNumber(c.month, c.day, c.year), c.number);
    const CalendarDate date = DayNumberToDate(c.number);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(date.year, c.year);
    if (c.weekday != kWeekdayUnchecked) {
      EXPECT_EQ(DayOfWeek(c.number), c.weekday);
    }
  }
  // Gives the day number of the time's date, whatever the hour.
  EXPECT_EQ(TodayNumber(LocalTime{2000, 1, 1, 12, 0, 0}), 2451545);
}

// From 1600 to 2400, each next number must be the next day, the first of the next month or the
// first of the next year, and must convert back to itself.
TEST(Calendar, ConsecutiveDayNumbersAreConsecutiveDates) {
  // Four centuries either side of 2000 cover every leap-year rule.
  const std::int32_t first = DayNumber(1, 1, 1600);
  const std::int32_t last = DayNumber(12, 31, 2400);
  const std::int32_t weekdaysFrom = DayNumber(3, 1, 1900);
  const std::int32_t weekdaysTo = DayNumber(2, 28, 2100);
  CalendarDate previous = DayNumberToDate(first);
  for (std::int32_t number = first + 1; number <= last; ++number) {
    const CalendarDate date = DayNumberToDate(number);
    const bool nextDay = date.day == previous.day + 1 &&
                         date.month == previous.month &&
                         date.year == previous.year;
    const bool nextMonth = date.day == 1 && date.month == previous.month + 1 &&
                           date.year == previous.year;
    const bool nextYear = date.day == 1 && date.month == 1 &&
                          previous.month == 12 && previous.day == 31 &&
                          date.year == previous.year + 1;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << number;
    ASSERT_EQ(DayNumber(date.month, date.day, date.year), number);
    // The first number of the weekday range is skipped because the day before it lies outside the
    // range.
    if (number > weekdaysFrom && number <= weekdaysTo) {
      ASSERT_EQ(DayOfWeek(number), (DayOfWeek(number - 1) + 1) % 7) << number;
    }
    previous = date;
  }
}

// Numbers outside a table give its first entry. So 13 and -1 give January and Sunday, and 7 gives
// July but Sunday because the day names stop at 6.
TEST(Calendar, NamesFallBackToTheFirstEntry) {
  const struct {
    int number;
    const char* month;
    const char* day;
  } kCases[] = {
      {0, "January", "Sunday"},   {1, "January", "Monday"},
      {6, "June", "Saturday"},    {7, "July", "Sunday"},
      {12, "December", "Sunday"}, {13, "January", "Sunday"},
      {-1, "January", "Sunday"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(MonthName(c.number), c.month);
    EXPECT_EQ(DayName(c.number), c.day);
  }
}

// The day is written without a leading zero and the year in full; ten days after the fifth is
// Friday the fifteenth.
TEST(DateText, NameFormsAndWeekday) {
  const std::int32_t jan5 = DayNumber(1, 5, 1993);
  const struct {
    std::int32_t number;
    bool fullNames, withWeekday;
    const char* expected;
  } kCases[] = {
      {jan5, false, true, "Tue Jan 5, 1993"},
      {jan5, false, false, "Jan 5, 1993"},
      {jan5, true, true, "Tuesday January 5, 1993"},
      {jan5, true, false, "January 5, 1993"},
      {jan5 + 10, false, true, "Fri Jan 15, 1993"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DateText(c.number, c.fullNames, c.withWeekday), c.expected);
  }
}

// The time is shifted by a signed hour offset before day, month and time are written with a
// trailing space. For example, -128 from midnight on the fifth goes back 5 days and 8 hours, to
// 16:00 on 30 Dec.
TEST(DateTimeText, ShiftsTheHourAndRollsTheDate) {
  const struct {
    LocalTime now;
    bool withWeekday;
    int offset;
    const char* expected;
  } kCases[] = {
      {LocalTime{1993, 1, 5, 14, 7, 33}, false, 0, "05 Jan 14:07:33 "},
      {LocalTime{1993, 1, 5, 14, 7, 33}, true, 0, "Tue 05 Jan 14:07:33 "},
      {LocalTime{2001, 3, 2, 1, 2, 3}, false, 0, "02 Mar 01:02:03 "},
      {LocalTime{1993, 1, 15, 9, 0, 0}, true, 0, "Fri 15 Jan 09:00:00 "},
      // Across the year end and back over a leap day.
      {LocalTime{1993, 12, 31, 23, 30, 0}, true, 1, "Sat 01 Jan 00:30:00 "},
      {LocalTime{2004, 3, 1, 0, 30, 15}, true, -1, "Sun 29 Feb 23:30:15 "},
      {LocalTime{2100, 3, 1, 0, 30, 15}, false, -1, "28 Feb 23:30:15 "},
      // The hour landing exactly on 24, -1 and -24.
      {LocalTime{1993, 1, 5, 20, 0, 0}, false, 4, "06 Jan 00:00:00 "},
      {LocalTime{1993, 1, 5, 3, 0, 0}, false, -4, "04 Jan 23:00:00 "},
      {LocalTime{1993, 1, 5, 0, 0, 0}, false, -24, "04 Jan 00:00:00 "},
      // Offsets of more than a day.
      {LocalTime{1993, 1, 5, 14, 7, 33}, false, 50, "07 Jan 16:07:33 "},
      {LocalTime{1993, 1, 2, 14, 7, 33}, true, -100, "Tue 29 Dec 10:07:33 "},
      {LocalTime{1993, 1, 5, 23, 0, 0}, false, 127, "11 Jan 06:00:00 "},
      {LocalTime{1993, 1, 5, 0, 0, 0}, false, -128, "30 Dec 16:00:00 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // The offset is passed as int8_t, so 127 and -128 are the largest shifts it can carry.
    EXPECT_EQ(
        DateTimeText(c.now, c.withWeekday, static_cast<std::int8_t>(c.offset)),
        c.expected);
  }
}

}  // namespace
}  // namespace kelvarin
