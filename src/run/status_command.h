// "kelvarin --status": the outbound as the mailer sees it, per route, read
// without a lock while a run may be going on.
#pragma once

#include "platform/platform.h"

namespace kelvarin {

// Reads the control file as a run's start does and shows the outbound's
// status on the screen, as text or, with `json`, as one JSON object. Writes
// nothing to any file. Returns 0 when the status was shown, else the exit
// code a run would give for its control file (1 to 3), whose start-up lines
// go to the screen, or to standard error alone with `json`, so that
// standard output holds nothing a script could take for the status.
int ShowOutboundStatus(Platform& platform, bool json);

}  // namespace kelvarin
