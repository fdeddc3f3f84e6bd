// Busy flags another program holds, judged alike by a run and by the
// outbound status: whether the holder may still be at work with the route,
// so that the route is left alone, or the flag is stale and a run takes it
// over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host_fs.h"
#include "platform/host/process.h"
#include "support/local_time.h"

namespace kelvarin {

// A flag whose holder cannot be checked is stale at this age: twice a long
// mailer session, as binkd's kill-old-bsy is commonly set.
inline constexpr std::int64_t kStaleBusySeconds = 12 * 3600;

// A busy flag as found in the outbound.
struct FoundBusyFlag {
  std::string path;  // host path
  // The entry itself, a symbolic link not followed (`link` set).
  HostStat entry;
  // The process id a regular file holds in its first line; none for an
  // empty flag, one holding anything else, and a link.
  std::optional<int> pid;
};

// The flag at `hostPath`, read without following a link; nullopt when
// there is no entry.
std::optional<FoundBusyFlag> LookAtBusyFlag(HostFileSystem& host,
                                            const std::string& hostPath);

enum class FlagVerdict {
  kHeld,      // its process runs and started before writing it: whatever
              // its age, never taken over
  kYoung,     // its holder cannot be checked (no process id, a process
              // that is gone or started later, a link), and it is younger
              // than kStaleBusySeconds
  kStale,     // the same, older: a run takes it over
  kNotAFile,  // a directory or another odd kind: never taken over, the
              // route stays busy until the sysop removes it
};

// What a run makes of `flag` at `now`. A link is judged by its own age
// alone: what it leads to is not the flag.
FlagVerdict JudgeBusyFlag(const FoundBusyFlag& flag, const LocalTime& now,
                          const Process& process);

// The process id in a flag's text: its first line, blanks around it
// ignored, one to nine digits above 0 ("4711\n", as binkd and Kelvarin
// write it); nullopt for anything else.
std::optional<int> BusyFlagProcessId(std::string_view text);

}  // namespace kelvarin
