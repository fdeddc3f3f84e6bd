/*
 * Reads the date texts of messages and queue lines into LocalTime, and formats times and durations
 * for the screen. Both readers split the text into words with the text helpers and check each
 * field with the small Number, Month and time-of-day readers. ReadDayAndMonth rejects a day its
 * month lacks by converting the date to a day number and back. The year must already be in `time`
 * before that check, since February's length depends on it, so ReadQueueDate tries candidate years
 * one by one. SecondsBetween counts through day numbers, and the queue reader also uses it to
 * reject a date still in the future.
 */
#include "support/date_reading.h"

#include <array>
#include <vector>

#include "support/date_time.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Lower case because Month compares them with the lowered input; an entry's index plus one is the
// month number.
constexpr std::array<std::string_view, 12> kMonths = {
    "jan", "feb", "mar", "apr", "may", "jun",
    "jul", "aug", "sep", "oct", "nov", "dec"};

// The words of the text, split at blanks (several blanks count as one).
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  // Each word is taken alone with ExtractWords, so the blanks between words never reach the
  // callers.
  for (std::size_t i = 1, n = WordCount(text); i <= n; ++i)
    words.push_back(ExtractWords(i, 1, text));
  return words;
}

// A number of one to `maxDigits` decimal digits, nothing else.
std::optional<int> Number(std::string_view text, std::size_t maxDigits) {
  // With at most two digits the value stays below 100, so the loop needs no overflow check.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// 1 to 12 for a month's three-letter name in any case.
std::optional<int> Month(std::string_view text) {
  std::string lower = LowerCase(text);
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  return std::nullopt;
}

// "hh:mm" or "hh:mm:ss" into `time`; false when it is not a time of day.
bool ReadTimeOfDay(std::string_view text, bool secondsRequired,
                   LocalTime& time) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Every colon starts a new part, so "09::10" yields an empty middle part that Number rejects,
  // and "09:10:20:30" yields four parts that fail the count check.
  for (std::size_t colon; (colon = text.find(':', start)) != text.npos;
       start = colon + 1)
    parts.emplace_back(text.substr(start, colon - start));
  parts.emplace_back(text.substr(start));
  // Three parts always pass; two pass only when seconds are optional, and the second is then 0.
  if (parts.size() != 3 && (secondsRequired || parts.size() != 2)) return false;
  std::optional<int> hour = Number(parts[0], 2);
  std::optional<int> minute = Number(parts[1], 2);
  std::optional<int> second =
      parts.size() == 3 ? Number(parts[2], 2) : std::optional<int>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return false;
  time.hour = *hour;
  time.minute = *minute;
  time.second = *second;
  return true;
}

// Day and month into `time`; false unless the day exists in that month of
// `time`'s year.
bool ReadDayAndMonth(std::string_view dayText, std::string_view monthText,
                     LocalTime& time) {
  std::optional<int> day = Number(dayText, 2);
  std::optional<int> month = Month(monthText);
  if (!day || !month || *day < 1) return false;
  // A day the month lacks comes back in the next month: 30 February 2026 returns as 2 March, and
  // the comparison rejects it. Day 0 is refused before this because it would fall back into the
  // previous month.
  CalendarDate date = DayNumberToDate(DayNumber(*month, *day, time.year));
  if (date.month != *month || date.day != *day) return false;
  time.month = *month;
  time.day = *day;
  return true;
}

}  // namespace

std::optional<LocalTime> ReadMessageDate(std::string_view text) {
  std::vector<std::string> words = Words(text);
  // The older form begins with the weekday: "Tue  1 Dec 26 09:10".
  std::size_t first = words.size() == 5 ? 1 : 0;
  if (words.size() != first + 4) return std::nullopt;
  std::optional<int> year = Number(words[first + 2], 2);
  if (!year) return std::nullopt;
  LocalTime time;
  // The year is set before the day check because 29 February needs it: "26" gives 2026, "85" gives
  // 1985.
  time.year = *year + (*year >= 80 ? 1900 : 2000);
  if (!ReadDayAndMonth(words[first], words[first + 1], time) ||
      !ReadTimeOfDay(words[first + 3], first == 0, time))
    return std::nullopt;
  return time;
}

std::optional<LocalTime> ReadQueueDate(std::string_view text,
                                       const LocalTime& now) {
  std::vector<std::string> words = Words(text);
  if (words.size() != 3) return std::nullopt;
  LocalTime time;
  // Checked once up front, so a text that can never match returns at once instead of failing for
  // eight years.
  if (!Number(words[0], 2) || !Month(words[1]) ||
      !ReadTimeOfDay(words[2], true, time))
    return std::nullopt;
  // Eight years, newest first; the first that holds the date and is not after `now` wins. With now
  // at 3 Jan 2026, "05 Jan" in 2026 lies ahead, so 2025 is returned.
  for (int year = now.year; year > now.year - 8; --year) {
    time.year = year;
    // The 29th of February lies in the latest leap year.
    if (!ReadDayAndMonth(words[0], words[1], time)) continue;
    if (SecondsBetween(time, now) >= 0) return time;
  }
  return std::nullopt;
}

std::int64_t SecondsBetween(const LocalTime& from, const LocalTime& to) {
  auto seconds = [](const LocalTime& t) {
    // Widened to 64 bits before multiplying: day numbers near 2.46 million times 86400 seconds
    // overflow 32 bits.
    return (static_cast<std::int64_t>(TodayNumber(t)) * 24 + t.hour) * 3600 +
           t.minute * 60 + t.second;
  };
  return seconds(to) - seconds(from);
}

std::string IsoDateTime(const LocalTime& time,
                        std::optional<int> utcOffsetMinutes) {
  auto two = [](int value) { return PadLeft(LongToText(value), 2, '0'); };
  std::string text = PadLeft(LongToText(time.year), 4, '0') + "-" +
                     two(time.month) + "-" + two(time.day) + "T" +
                     two(time.hour) + ":" + two(time.minute) + ":" +
                     two(time.second);
  if (utcOffsetMinutes) {
    int offset = *utcOffsetMinutes;
    if (offset == 0) return text + "Z";
    text += offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    // The sign is written first and the offset made positive, so -90 minutes gives "-01:30".
    text += two(offset / 60) + ":" + two(offset % 60);
  }
  return text;
}

std::string ShortDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  auto n = [](std::int64_t value) {
    return std::to_string(static_cast<long long>(value));
  };
  if (seconds < 60) return n(seconds) + "s";
  if (seconds < 3600) return n(seconds / 60) + "m";
  std::int64_t minutes = seconds / 60;
  // Smaller units are cut off, not rounded: 119 s gives "1m", 12000 s is 200 minutes, "3h 20m",
  // and 187200 s is 52 hours, "2d 4h". A zero second unit is left out, so 7200 s gives "2h".
  if (seconds < 86400) {
    std::string text = n(minutes / 60) + "h";
    if (minutes % 60) text += " " + n(minutes % 60) + "m";
    return text;
  }
  std::int64_t hours = seconds / 3600;
  std::string text = n(hours / 24) + "d";
  if (hours % 24) text += " " + n(hours % 24) + "h";
  return text;
}

}  // namespace kelvarin
