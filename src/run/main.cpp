#include <csignal>

#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must not kill a run halfway, and a
  // file-size limit must fail the write (which is then put back) rather
  // than kill the run in the middle of a packet.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return kelvarin::RunFromCommandLine(argc, argv);
}
