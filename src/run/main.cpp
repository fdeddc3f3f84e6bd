#include <csignal>

#include "platform/host/process.h"
#include "run/command_line.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  // A standard stream closed by the caller would hand its number to the
  // first file the run opens (the lock, the log), and the screen output
  // would go into that file.
  if (!kelvarin::OpenClosedStandardStreams()) return kelvarin::kExitSystem;
  // A closed pipe on standard output must not kill a run halfway, and a
  // file-size limit must fail the write (which is then put back) rather
  // than kill the run in the middle of a packet.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return kelvarin::RunFromCommandLine(argc, argv);
}
