// The system clock: local date and time of day, read in one call.
#pragma once

#include <optional>

#include "support/local_time.h"

namespace kelvarin {

// Source of the current local time. One call reads date and time together,
// so a run never pairs today's date with a time from after midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
  // Minutes east of UTC of the local time `time` (60 for 12:00 that is
  // 11:00 UTC); nullopt when the zone is unknown.
  virtual std::optional<int> UtcOffsetMinutes(const LocalTime&) const {
    return std::nullopt;
  }
};

// The host time of the local time `time` (mktime(3): summer time as the
// zone has it on that day); nullopt when it has none.
std::optional<long long> HostTimeOf(const LocalTime& time);

// The host's clock (time(2) and localtime_r(3)).
class SystemClock : public Clock {
 public:
  LocalTime Now() const override;
  std::optional<int> UtcOffsetMinutes(const LocalTime& time) const override;
};

// A clock that always reads the time it was given; for tests.
class FixedClock : public Clock {
 public:
  explicit FixedClock(const LocalTime& now) : now_(now) {}
  LocalTime Now() const override { return now_; }
  void Set(const LocalTime& now) { now_ = now; }

 private:
  LocalTime now_;
};

}  // namespace kelvarin
