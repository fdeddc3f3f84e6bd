#include "platform/clock.h"

#include <ctime>

namespace kelvarin {

LocalTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  LocalTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  // A leap second reads as :60; DOS clocks never show it.
  result.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  return result;
}

}  // namespace kelvarin
