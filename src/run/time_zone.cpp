/*
 * Takes the UTC hour offset from a TZ value by trimming the letters at both ends.
 */
#include "run/time_zone.h"

#include "support/text.h"

namespace kelvarin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int8_t ReadTimeZoneOffset(std::string_view tzValue) {
  std::string_view text = tzValue;
  // The front trim stops at a minus or a digit, so CET-1CEST keeps -1; the back trim then drops
  // CEST.
  while (!text.empty() && text.front() != '-' && !IsDigit(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && !IsDigit(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  return static_cast<std::int8_t>(TextToInt(text) & 0xFF);
}

}  // namespace kelvarin
