// The process the run is: its id, whether another process is still there,
// and the stop signals it was sent.
#pragma once

#include <string>

#include "support/local_time.h"

namespace kelvarin {

class Process {
 public:
  virtual ~Process() = default;
  // This process's id.
  virtual int Id() const = 0;
  // True when process `pid` can no longer be the one that wrote a file at
  // `written`: no such process runs, or the one that does started later
  // (its number was handed out again, after a reboot for example).
  virtual bool IsGone(int pid, const LocalTime& written) const = 0;
  // The command name of the running process `pid` ("binkd"), empty when
  // there is none or it cannot be read.
  virtual std::string CommandName(int) const { return {}; }
  // The stop signal (SIGINT, SIGTERM, SIGHUP) that was sent, or 0.
  virtual int StopSignal() const = 0;
  // What tells this boot of the system from every other (empty when
  // unknown): what a run wrote in an earlier boot may have been lost with
  // the power, what it wrote in this one is in the page cache at least.
  virtual std::string BootId() const = 0;
  // The name of the user whose permissions the process has (its effective
  // user), or its number when the user has no name.
  virtual std::string UserName() const = 0;
};

// The real process. The constructor installs the handlers of the stop
// signals: the first one is only noted, so the run can finish the message
// in hand and end cleanly; a second one ends the process at once.
class SystemProcess : public Process {
 public:
  SystemProcess();
  int Id() const override;
  bool IsGone(int pid, const LocalTime& written) const override;
  std::string CommandName(int pid) const override;
  int StopSignal() const override;
  std::string BootId() const override;
  std::string UserName() const override;
};

// The stop signal noted so far, or 0; for waits in the platform layer.
int PendingStopSignal();

// The name of a stop signal: "SIGTERM".
const char* StopSignalName(int signal);

// Opens /dev/null on each of the standard streams (descriptors 0, 1 and 2)
// that is closed, so that no file the run opens takes its number and gets
// the screen output or the errors written into it. False when one stays
// closed.
bool OpenClosedStandardStreams();

// Raises the limit of open files to the hard limit (at most `wanted`) and
// gives the limit in force.
long RaiseOpenFileLimit(long wanted);

// How many descriptors below `limit` are open now: the standard streams,
// and any the process was started with.
long OpenDescriptorsBelow(long limit);

}  // namespace kelvarin
