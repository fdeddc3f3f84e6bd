// "kelvarin --check": the control file and the password file read as a run
// reads them, with a report of what a run would silently take otherwise.
#pragma once

#include "platform/platform.h"

namespace kelvarin {

// Reads and checks the control file and the password file exactly as a run
// does, writes one line per finding on the screen (standard output), each
// naming the file and the line, and writes nothing to any file. Returns 0
// when a run would start, else the exit code the run would give.
int CheckControl(Platform& platform);

}  // namespace kelvarin
