// Runs a program and kills it with SIGKILL at a chosen system call, the way
// a power switch, the OOM killer or `kill -9` stops it between two calls.
//
// The program runs under ptrace: it stops as it enters each system call,
// and the n-th entry (counted over every call of the run, whatever call it
// is and whichever of the program's threads makes it, from the first one
// after exec) is where SIGKILL reaches it. A process
// killed at a system call entry never performs that call, so "killed at
// call n" leaves exactly what "killed right after call n-1 returned" would:
// the kills at calls 1 to N cover every point between two calls of a run of
// N calls. The call is described as the program made it (its name, the
// paths it names, the file of its descriptor) for the report.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

struct ProgramRun {
  std::string program = {};                   // the path of the program
  std::vector<std::string> arguments = {};    // after the program name
  std::string directory = {};                 // its current directory
  std::vector<std::string> environment = {};  // NAME=VALUE, the whole of it
  // Where its standard output and standard error go; /dev/null when empty.
  std::string outputFile = {};
  std::string errorFile = {};
  // Unset: runs untraced. 0: traced to its end, every call counted (and
  // described when `describeCalls` is set). n > 0: killed as it enters
  // call n.
  std::optional<long> killAt = {};
  // When above 0, its limit on open files (soft and hard).
  long openFileLimit = 0;
  bool describeCalls = false;
};

struct ProgramResult {
  // Empty when the program ran (traced or not); else why it did not, such
  // as ptrace being forbidden here.
  std::string error;
  int exitCode = -1;    // its exit code when it ended by itself
  int signal = 0;       // the signal that ended it, when one did
  long calls = 0;       // traced: the system calls it entered
  bool killed = false;  // killed at call killAt (a shorter run is not)
  // The call it was killed at, e.g. `unlinkat("mail/3.msg")` or
  // `pwrite64(3 = /tmp/node/out/00fa0001.out)`.
  std::string killedAt;
  std::vector<std::string> callTexts;  // with describeCalls: each call
  // The program's process is gone and reaped when the result comes back.
};

ProgramResult RunProgram(const ProgramRun& run);

// The name of system call `number` on this machine ("openat"), or
// "syscall <number>" for one outside the table.
std::string SyscallName(long number);

}  // namespace kelvarin
