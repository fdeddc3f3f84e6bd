/*
 * Checks the readers that turn text into an optional LocalTime and the writers that turn times and
 * durations into text. Shown writes a read time as ISO text without offset, or "none" when nothing
 * was read. One table can therefore hold both accepted and rejected input.
 */
#include "support/date_reading.h"

#include <gtest/gtest.h>

namespace kelvarin {

namespace {

std::string Shown(const std::optional<LocalTime>& time) {
  return time ? IsoDateTime(*time, std::nullopt) : "none";
}

}  // namespace

// Two-digit years from 80 read as 19xx and those below 80 as 20xx. The usual form must have
// seconds and the weekday form must not. Impossible days or times, a misspelt month and a
// four-digit year give none.
TEST(ReadMessageDate, ReadsBothFormsAndRejectsWhatNamesNoTime) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"01 Dec 26  09:10:20", "2026-12-01T09:10:20"},
      {"29 Feb 24  23:59:59", "2024-02-29T23:59:59"},
      {"05 jan 99  00:00:00", "1999-01-05T00:00:00"},
      {"05 Jan 80  00:00:00", "1980-01-05T00:00:00"},
      {"05 Jan 79  00:00:00", "2079-01-05T00:00:00"},
      {"Tue  1 Dec 26 09:10", "2026-12-01T09:10:00"},
      {"Tue 01 Dec 26 09:10", "2026-12-01T09:10:00"},
      {"", "none"},
      {"29 Feb 25  10:00:00", "none"},  // no such day
      {"31 Apr 26  10:00:00", "none"},
      {"01 Dec 26  24:00:00", "none"},
      {"01 Dec 26  09:60:00", "none"},
      {"01 Dex 26  09:10:20", "none"},
      {"01 Dec 2026 09:10:20", "none"},
      {"01 Dec 26  09:10", "none"},  // the usual form has seconds
      {"Tue  1 Dec 26 09:10:20:11", "none"},
      {"1 Dec", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(ReadMessageDate(c.text)), c.expected) << c.text;
}

// The text has no year, so the reader takes the latest year that does not put the time after now.
// One second ahead falls back a year, and 29 Feb goes back to the last leap year.
TEST(ReadQueueDate, TakesTheLatestYearNotAheadOfNow) {
  const LocalTime now{2026, 3, 1, 12, 0, 0};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"05 Jan 14:07:33", "2026-01-05T14:07:33"},
      {"01 Mar 12:00:00", "2026-03-01T12:00:00"},  // now exactly
      {"01 Mar 12:00:01", "2025-03-01T12:00:01"},  // a second ahead
      {"24 Dec 08:00:00", "2025-12-24T08:00:00"},
      {"29 Feb 10:00:00", "2024-02-29T10:00:00"},  // the last leap year
      {"05 Jan 14:07", "none"},
      {"05 Jan", "none"},
      {"32 Jan 14:07:33", "none"},
      {"05 Jan 14:07:33 2026", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(ReadQueueDate(c.text, now)), c.expected) << c.text;
}

// The result is negative when the first time is the later one.
TEST(SecondsBetween, CountsAcrossDaysAndYears) {
  EXPECT_EQ(SecondsBetween({2026, 12, 31, 23, 59, 0}, {2027, 1, 1, 0, 1, 0}),
            120);
  EXPECT_EQ(SecondsBetween({2024, 2, 28, 0, 0, 0}, {2024, 3, 1, 0, 0, 0}),
            2 * 86400);
  EXPECT_EQ(SecondsBetween({2026, 1, 1, 0, 0, 10}, {2026, 1, 1, 0, 0, 0}), -10);
}

// The offset is in minutes: 0 gives Z, and -210 gives -03:30.
TEST(IsoDateTime, AddsTheOffsetFromUtcWhenKnown) {
  const LocalTime time{2026, 7, 4, 9, 5, 3};
  EXPECT_EQ(IsoDateTime(time, std::nullopt), "2026-07-04T09:05:03");
  EXPECT_EQ(IsoDateTime(time, 0), "2026-07-04T09:05:03Z");
  EXPECT_EQ(IsoDateTime(time, 120), "2026-07-04T09:05:03+02:00");
  EXPECT_EQ(IsoDateTime(time, -210), "2026-07-04T09:05:03-03:30");
}

// Only the two largest units are shown, and the rest is dropped. For example, 3719 seconds is 1h
// 1m without its 59 seconds. Days are never folded into a larger unit, and negative counts give
// 0s.
TEST(ShortDuration, ShowsTheTwoLargestUnits) {
  struct Case {
    std::int64_t seconds;
    const char* expected;
  } cases[] = {
      {-5, "0s"},
      {0, "0s"},
      {59, "59s"},
      {60, "1m"},
      {3599, "59m"},
      {3600, "1h"},
      {3660 + 59, "1h 1m"},
      {86399, "23h 59m"},
      {86400, "1d"},
      {90000, "1d 1h"},
      {40 * 86400 + 7200, "40d 2h"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortDuration(c.seconds), c.expected) << c.seconds;
}

}  // namespace kelvarin
