// "kelvarin --check": the control file and the password file read as a run
// reads them, with a report of what a run would silently take otherwise and
// of what would stop it.
#pragma once

#include "platform/platform.h"

namespace kelvarin {

// Reads and checks the control file and the password file exactly as a run
// does, and what a run writes as the running user may write it. Writes on
// the screen (standard output) what was understood, one line per finding,
// each naming the file and the line, the directories and files a run uses,
// those it cannot write, and every line a run would stop with at start-up
// (every missing directory, every wrong setting); writes nothing to any
// file. Each remark on a line is an error (a line a run does not read as
// written) or a note. Returns the exit code the run would give when a run
// would stop at start-up; else kCheckUnwritable when it could not write
// something it writes, kCheckErrors when a line is in error, and 0.
int CheckControl(Platform& platform);

// The exit codes of the check beyond those of a run's start-up.
inline constexpr int kCheckUnwritable = 77;  // EX_NOPERM
inline constexpr int kCheckErrors = 78;      // EX_CONFIG

}  // namespace kelvarin
