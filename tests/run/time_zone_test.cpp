/*
 * Checks that ReadTimeZoneOffset returns the signed hours after the zone letters. Text without a
 * number, with a second number or with a comma rule gives 0, and X200 gives 200 minus 256.
 */
#include "run/time_zone.h"

#include <gtest/gtest.h>

namespace kelvarin {

TEST(ReadTimeZoneOffset, TakesTheNumberBetweenTheLetters) {
  struct Case {
    const char* tz;
    int offset;
  } cases[] = {
      {"EST5EDT", 5}, {"CET-1CEST", -1}, {"GMT0", 0},
      {"EST+5", 5},   {"", 0},           {"UTC", 0},
      {"-", 0},       {"EST5EDT4", 0},   {"PST8PDT,M3.2.0,M11.1.0", 0},
      {"JST-9", -9},  {"X200", -56},     {"12", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadTimeZoneOffset(c.tz), c.offset) << c.tz;
  }
}

}  // namespace kelvarin
