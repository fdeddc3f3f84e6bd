// The lock that keeps two runs out of one node directory at once, and the
// process id in it that tells a waiting run who holds it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_file.h"
#include "platform/platform.h"

namespace kelvarin {

// Takes the exclusive lock of the file `name`, waiting up to `waitSeconds`
// for the run that holds it. After one second of waiting, when more waiting
// lies ahead, one line on standard error names the file and its holder.
// Once taken, the file holds our process id, one line, for the next run that
// has to wait. False when the wait ran out or a stop signal ended it.
bool TakeRunLock(std::string_view name, int waitSeconds, DosFile& lock,
                 Platform& platform);

// Who holds the lock file `name` by the process id in it: "process 4711",
// or "a process that wrote no id in it".
std::string LockHolder(std::string_view name, DosFileSystem& files);

}  // namespace kelvarin
