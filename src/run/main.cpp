#include <csignal>

#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must not kill a run halfway.
  std::signal(SIGPIPE, SIG_IGN);
  return kelvarin::RunFromCommandLine(argc, argv);
}
