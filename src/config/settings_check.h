// The check of the settings before anything is written, and the check of
// the log and password file names it uses.
#pragma once

#include <string_view>

#include "config/control_config.h"
#include "config/net_address.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/console.h"

namespace kelvarin {

// Results of CheckFileName; 0 and kFileNameNew are usable names.
enum FileNameCheck : int {
  kFileNameExists = 0,
  kFileNameBadDrive = 1,      // ":" not in position 2, or no letter before it
  kFileNameBadDirectory = 2,  // an illegal character in the directory part
  kFileNameNoDirectory = 3,   // the drive and directory do not exist
  kFileNameEmpty = 4,         // neither name nor extension
  kFileNameBadCharacter = 5,  // an illegal character or "\" in name or ext
  kFileNameTooLong = 6,       // name of more than 8 characters (host: 255)
  kFileNameExtensionTooLong = 7,
  kFileNameNew = 255,  // well formed, no such file yet
};

// Shows one "Err #2" line for each problem, in a fixed order: no net in our
// address, no MAIL, INBOUND or OUTBOUND, an illegal LOG or PWFILE name; for
// each, a line on standard error names the keyword and the control file, or
// the name, its host path and what is wrong with it. True when there was
// none.
bool CheckSettings(const NetAddress& ourAddress, const ControlConfig& settings,
                   DosFileSystem& files, Console& console);

// Checks a file name; see FileNameCheck. A name in DOS form (drive letter or
// "\") is checked as DOS would take it; a host path only as the host does:
// its directory must exist, its name must not be empty, nor longer than a
// host name can be. The current directory is never changed.
int CheckFileName(std::string_view name, DosFileSystem& files);

// True when the text holds none of the 16 characters DOS forbids in names
// (space + = / [ ] " : ; , ? * < > | .), nor a "\" unless `backslashAllowed`.
bool HasNoIllegalChars(std::string_view text, bool backslashAllowed);

}  // namespace kelvarin
