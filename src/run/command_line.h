// The process entry: the command line read and the request it makes
// dispatched to a run, a dry run, the settings check or the outbound status.
#pragma once

namespace kelvarin {

// The process entry: real host, console and clock; the I/O error stop is
// reported on standard error and its DOS error number becomes the exit code.
int RunFromCommandLine(int argc, char** argv);

}  // namespace kelvarin
