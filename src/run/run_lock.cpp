#include "run/run_lock.h"

#include <algorithm>

#include "platform/dos/io_stop.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// A wait this short passes without a word: runs started together by cron
// and by hand often overlap by a moment.
constexpr int kSilentWaitSeconds = 1;

// A process id is at most this many digits (the kernel's limit is 2^22).
constexpr std::size_t kMaxIdDigits = 9;

}  // namespace

std::string LockHolder(std::string_view name, DosFileSystem& files) {
  std::string contents;
  try {
    contents = files.ReadFile(name);
  } catch (const IoStop&) {
    // The holder is only named for the sysop; the wait goes on without it.
  }
  std::size_t digits = 0;
  while (digits < contents.size() && contents[digits] >= '0' &&
         contents[digits] <= '9')
    ++digits;
  const bool whole =
      digits == contents.size() || contents.compare(digits, 1, "\n") == 0;
  if (digits == 0 || digits > kMaxIdDigits || !whole)
    return "a process that wrote no id in it";
  return "process " + contents.substr(0, digits);
}

bool TakeRunLock(std::string_view name, int waitSeconds, DosFile& lock,
                 Platform& platform) {
  DosFileSystem& files = platform.files;
  bool taken =
      files.Lock(name, std::min(waitSeconds, kSilentWaitSeconds), lock);
  if (!taken && waitSeconds > kSilentWaitSeconds &&
      platform.process.StopSignal() == 0) {
    platform.console.WriteErrorLine("Waiting up to " + LongToText(waitSeconds) +
                                    " seconds for " + files.HostName(name) +
                                    ", held by " + LockHolder(name, files));
    taken = files.Lock(name, waitSeconds - kSilentWaitSeconds, lock);
  }
  if (!taken) return false;
  // Written in place and then cut, so that a waiting run never reads an
  // empty file.
  const std::string id = LongToText(platform.process.Id()) + "\n";
  lock.WriteAt(0, id);
  lock.Truncate(id.size());
  return true;
}

}  // namespace kelvarin
