#include "routing/found_busy_flag.h"

#include "support/date_reading.h"

namespace kelvarin {

std::optional<FoundBusyFlag> LookAtBusyFlag(HostFileSystem& host,
                                            const std::string& hostPath) {
  FoundBusyFlag flag;
  flag.path = hostPath;
  flag.entry = host.StatEntry(hostPath);
  if (flag.entry.kind == HostKind::kMissing) return std::nullopt;
  if (flag.entry.kind == HostKind::kFile && !flag.entry.link) {
    // The id takes a line; more is not read. A flag that cannot be read
    // holds no id to check.
    std::string text;
    if (host.ReadAt(hostPath, 0, 32, text) == 0)
      flag.pid = BusyFlagProcessId(text);
  }
  return flag;
}

FlagVerdict JudgeBusyFlag(const FoundBusyFlag& flag, const LocalTime& now,
                          const Process& process) {
  const HostStat& entry = flag.entry;
  if (!entry.link && entry.kind != HostKind::kFile)
    return FlagVerdict::kNotAFile;
  // A flag gets old while its mailer is still at work (a long session, a
  // clock set forward): only one whose holder is gone, or cannot be told,
  // goes by its age.
  if (flag.pid && !process.IsGone(*flag.pid, entry.lastWrite))
    return FlagVerdict::kHeld;

  return SecondsBetween(entry.lastWrite, now) >= kStaleBusySeconds
             ? FlagVerdict::kStale
             : FlagVerdict::kYoung;
}

std::optional<int> BusyFlagProcessId(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  if (text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int pid = 0;
  for (char digit : text) pid = pid * 10 + (digit - '0');
  if (pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace kelvarin
