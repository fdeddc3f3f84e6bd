// A plain local date and time of day, filled by the clock and formatted by
// the date and time text.
#pragma once

namespace kelvarin {

// A local calendar date and time of day. Months run 1 to 12.
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

}  // namespace kelvarin
