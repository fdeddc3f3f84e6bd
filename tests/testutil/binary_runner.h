// Runs the real kelvarin binary for end-to-end tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

struct BinaryResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct BinaryRun {
  std::string directory = {};               // the current directory of the run
  std::vector<std::string> arguments = {};  // after the program name
  // Environment changes: a value sets the variable, nullopt unsets it. TZ and
  // NO_COLOR are unset and KELVARIN_DRIVE_* cleared unless given here.
  std::map<std::string, std::optional<std::string>> environment = {};
  // "YYYY-MM-DD HH:MM:SS": run under faketime at that local time.
  std::optional<std::string> fakeTime = {};
  // Another program to run instead of kelvarin (a peer such as crashmail).
  std::optional<std::string> program = {};
  // The run is killed (and its exit code is -1) when it takes longer.
  int timeoutSeconds = 60;
  // A limit on the size of the files the run writes, in bytes (prlimit).
  std::optional<long> fileSizeLimit = {};
  // A limit on the descriptors the run may have open (prlimit, soft and
  // hard: the run cannot raise it).
  std::optional<long> openFileLimit = {};
  // A limit on the run's address space, in bytes (prlimit).
  std::optional<long> addressSpaceLimit = {};
  // The run starts with standard input, output and error closed; its output
  // is then empty.
  bool closedStandardStreams = false;
  // A command the whole run goes under (strace injecting a fault, setpriv
  // dropping root): its words come first.
  std::vector<std::string> wrapper = {};
};

BinaryResult RunBinary(const BinaryRun& run);

// A program started in the background, with its output in files, stopped by
// its PID when the object goes (SIGTERM, then SIGKILL after a few seconds).
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const BinaryRun& run);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Stops the program now; its output so far is what `Stop` returns.
  BinaryResult Stop();

 private:
  int pid_ = -1;
  std::string outName_;
  std::string errName_;
};

// True when faketime is installed; tests that need it skip otherwise.
bool HaveFaketime();

// The wrapper that makes `syscalls` (a strace set such as "%%stat") fail
// with `error` (such as "EIO") whenever they touch `path` (by name, or by a
// descriptor open on it), or nothing when strace cannot trace here. With
// `when` (strace's "1", "2..3"), only those of the calls that touch `path`
// fail. Runs under it need ASAN_OPTIONS=detect_leaks=0: the leak checker
// cannot work in a traced process.
std::vector<std::string> FailSyscallsOn(const std::string& path,
                                        const std::string& syscalls,
                                        const std::string& error,
                                        const std::string& when = "");

// The wrapper that writes a line for each call of `syscalls` (a strace set
// such as "fdatasync,fsync") the run makes, all its threads included, into
// the file `output`; nothing when strace cannot trace here.
// ASAN_OPTIONS=detect_leaks=0 as above.
std::vector<std::string> TraceSyscalls(const std::string& output,
                                       const std::string& syscalls);

// The wrapper that sends the run `signal` (such as "TERM" or "KILL") as the
// `when`-th system call of `syscalls` touching `path` returns, or nothing
// when strace cannot trace here. ASAN_OPTIONS=detect_leaks=0 as above.
std::vector<std::string> SignalOnSyscall(const std::string& path,
                                         const std::string& syscalls,
                                         const std::string& signal,
                                         int when = 1);

// The wrapper that runs the program as an unprivileged user, so that file
// modes apply, with `directory` handed over to that user; empty when the
// tests do not run as root (modes apply anyway). Nothing when it cannot.
std::optional<std::vector<std::string>> Unprivileged(
    const std::string& directory);

}  // namespace kelvarin
