#include "support/date_time.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "support/text.h"

namespace kelvarin {

namespace {

// The calendar arithmetic below is done in 32-bit integers with division
// truncating toward zero, as C++ division does.

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};

// The whole name, or its first three letters.
std::string NameForm(std::string name, bool fullNames) {
  if (!fullNames) name.resize(3);
  return name;
}

// A part of a date or time: two digits, zero-padded on the left.
void AppendTwoDigits(std::int32_t value, std::string& out) {
  if (value < 0 || value > 99) {
    out += PadLeft(LongToText(value), 2, '0');
    return;
  }
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::int32_t DayNumber(std::int32_t month, std::int32_t day,
                       std::int32_t year) {
  const std::int32_t a = month < 3 ? -1 : 0;
  return day - 32075 + 1461 * (year + 4800 + a) / 4 +
         367 * (month - 2 - 12 * a) / 12 - 3 * ((year + 4900 + a) / 100) / 4;
}

CalendarDate DayNumberToDate(std::int32_t dayNumber) {
  std::int32_t l = dayNumber + 68569;
  const std::int32_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int32_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int32_t j = 80 * l / 2447;
  const std::int32_t k = j / 11;
  CalendarDate date;
  date.day = l - 2447 * j / 80;
  date.month = j + 2 - 12 * k;
  date.year = 100 * (n - 49) + i + k;
  return date;
}

// The day count below takes every fourth year as a leap year, so the weekday
// is right from 1 March 1900 to 28 February 2100.
int DayOfWeek(std::int32_t dayNumber) {
  const CalendarDate date = DayNumberToDate(dayNumber);
  std::int32_t w;
  if (date.month < 3) {
    w = date.day + 153 * (date.month + 13) / 5 + 1461 * (date.year - 1) / 4;
  } else {
    w = date.day + 153 * (date.month + 1) / 5 + 1461 * date.year / 4;
  }
  return std::abs(w - 621049) % 7;
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) month = 1;
  return std::string(kMonthNames[month - 1]);
}

std::string DayName(int weekday) {
  if (weekday < 0 || weekday > 6) weekday = 0;
  return std::string(kDayNames[weekday]);
}

std::string DateText(std::int32_t dayNumber, bool fullNames, bool withWeekday) {
  const CalendarDate date = DayNumberToDate(dayNumber);
  std::string text = NameForm(MonthName(date.month), fullNames);
  text += " " + LongToText(date.day) + ", " + LongToText(date.year);
  if (withWeekday) {
    text = NameForm(DayName(DayOfWeek(dayNumber)), fullNames) + " " + text;
  }
  return text;
}

std::int32_t TodayNumber(const LocalTime& now) {
  return DayNumber(now.month, now.day, now.year);
}

std::string DateTimeText(const LocalTime& now, bool withWeekday,
                         std::int8_t hourOffset) {
  // Roll the date by whole days so the shifted hour lands in 0-23 whatever
  // the size of the offset (floor division, also for negative hours).
  std::int32_t day = TodayNumber(now);
  std::int32_t hour = now.hour + hourOffset;
  std::int32_t days = hour / 24;
  if (hour % 24 < 0) --days;
  day += days;
  hour -= 24 * days;

  // "05 Jan 14:07:33 ", the day and month as DateText gives them, the day
  // padded to two digits; "Tue " in front with the weekday.
  const CalendarDate date = DayNumberToDate(day);
  std::string text;
  text.reserve(20);
  if (withWeekday) {
    text += NameForm(DayName(DayOfWeek(day)), false);
    text += ' ';
  }
  AppendTwoDigits(date.day, text);
  text += ' ';
  text += NameForm(MonthName(date.month), false);
  text += ' ';
  AppendTwoDigits(hour, text);
  text += ':';
  AppendTwoDigits(now.minute, text);
  text += ':';
  AppendTwoDigits(now.second, text);
  text += ' ';
  return text;
}

}  // namespace kelvarin
