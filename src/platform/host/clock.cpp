/*
 * Reads the host clock once per Now call into a LocalTime, and turns a LocalTime back into host
 * seconds through mktime; UtcOffsetMinutes takes that route, then asks localtime_r for the zone
 * offset in force at that instant.
 */
#include "platform/host/clock.h"

#include <ctime>

namespace kelvarin {

LocalTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  LocalTime result;
  // tm counts years from 1900 and months from 0, so March 2024 reads tm_year 124 and tm_mon 2.
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  // A leap second reads as :60; DOS clocks never show it.
  result.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  return result;
}

std::optional<long long> HostTimeOf(const LocalTime& time) {
  std::tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  parts.tm_isdst = -1;  // summer time as the zone has it on that day
  std::time_t at = std::mktime(&parts);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<long long>(at);
}

std::optional<int> SystemClock::UtcOffsetMinutes(const LocalTime& time) const {
  std::optional<long long> host = HostTimeOf(time);
  if (!host) return std::nullopt;
  std::time_t at = static_cast<std::time_t>(*host);
  std::tm local{};
  if (!localtime_r(&at, &local)) return std::nullopt;
  // tm_gmtoff is in seconds east of UTC, so 3600 gives 60.
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace kelvarin
