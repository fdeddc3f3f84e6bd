// Dates read back from the texts that messages and the request queue carry,
// and the arithmetic and ISO 8601 form the outbound status shows them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/local_time.h"

namespace kelvarin {

// The time a message's DateTime field names: "01 Dec 26  09:10:20" (the
// usual form) or "Tue  1 Dec 26 09:10" (the older form without seconds).
// Two-digit years 80 to 99 are 19xx, the others 20xx. nullopt when the text
// is in neither form or names no real time of day.
std::optional<LocalTime> ReadMessageDate(std::string_view text);

// The time a queue line's date text names, "05 Jan 14:07:33", which holds
// no year: the latest such time not after `now` (last year's when this
// year's lies ahead). nullopt when the text is not of that form.
std::optional<LocalTime> ReadQueueDate(std::string_view text,
                                       const LocalTime& now);

// Seconds from `from` to `to`, both local times; negative when `to` is
// earlier.
std::int64_t SecondsBetween(const LocalTime& from, const LocalTime& to);

// "2026-12-08T12:34:56", followed by the offset from UTC ("+01:00", "Z"
// for none) when it is known.
std::string IsoDateTime(const LocalTime& time,
                        std::optional<int> utcOffsetMinutes);

// A duration for the screen, two units at most: "45s", "12m", "3h 20m",
// "2d 4h". Negative durations (a date ahead of the clock) read "0s".
std::string ShortDuration(std::int64_t seconds);

}  // namespace kelvarin
