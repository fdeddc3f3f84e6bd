// What a run writes, looked at before it does: the directories and files
// the running user must be able to write, from the node directory to the
// packets and lists of every zone and point directory of the outbound.
#pragma once

#include <string>
#include <vector>

#include "config/control_config.h"
#include "platform/dos/dos_fs.h"

namespace kelvarin {

// A path a run writes that this process cannot write (or list).
struct WriteProblem {
  std::string path;  // host path
  std::string role;  // what it is to the run: "a packet", "the MAIL directory"
  int error = 0;     // the errno value of the refusal
  bool listing = false;  // the directory cannot even be listed
};

// Looks, with the host's access check and listings only, at what a run
// writes: the node directory (lock, journal, request queue) and those of
// its files that exist; the MAIL directory and its messages; the INBOUND
// directory; the OUTBOUND directory, the zone directories beside it
// (OUT.003) and the point directories (00EA0005.PNT) in both, with the
// packets and lists in them (busy flags are made and removed through their
// directory); the same for each DOMAIN directory, or the directory it is
// made in while it does not exist; the log file, or its directory while
// there is none.
// Directory settings that do not name an existing directory are passed
// over (their missing directories stop a run first). Changes nothing.
std::vector<WriteProblem> FindWriteProblems(const ControlConfig& settings,
                                            DosFileSystem& files);

}  // namespace kelvarin
