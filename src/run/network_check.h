// What the control check says of a node's networks (AKA and DOMAIN lines):
// how it understood them, and the set-up mistakes that send mail where the
// mailer does not look for it.
#pragma once

#include <string>
#include <vector>

#include "config/control_config.h"
#include "config/control_findings.h"
#include "config/networks.h"
#include "platform/dos/dos_fs.h"

namespace kelvarin {

// One line per network when there are several: its default zone, its
// outbound and our addresses in it. None for a node in one network.
std::vector<std::string> UnderstoodNetworks(const Networks& networks,
                                            DosFileSystem& files);

// The control file's findings on its AKA and DOMAIN lines, by line: two
// networks that claim one default zone; an AKA in a network without a DOMAIN
// line while others have one (its mail goes into the main outbound); a
// DOMAIN directory that does not exist; a DOMAIN line for the main network
// that says otherwise than OUTBOUND and ADDRESS, one given again, an alias
// for no network. `settings` are prepared, `asWritten` as the file gives
// them.
std::vector<LineFinding> NetworkFindings(const ControlConfig& settings,
                                         const ControlConfig& asWritten,
                                         const Networks& networks,
                                         DosFileSystem& files);

// The full addresses of NAMES and PASSWORD lines that lie in none of our
// networks, when networks other than the main one are declared: a run
// takes them for the main network's.
std::vector<LineFinding> FullAddressFindings(
    const std::vector<FullAddressLine>& addresses, const Networks& networks,
    DosFileSystem& files);

// "DOMAIN fsxnet /srv/fsx -> /srv/fsx (exists)", one line for each DOMAIN
// line with a directory, but one for the main network (OUTBOUND is its).
std::vector<std::string> DomainDirectoryLines(const ControlConfig& settings,
                                              const ControlConfig& asWritten,
                                              const Networks& networks,
                                              DosFileSystem& files);

}  // namespace kelvarin
