// The password lines of the PWFILE file: PASSWORD <address> <password>,
// words separated by spaces or tabs as in the control file.
#pragma once

#include <string_view>

#include "config/control_findings.h"
#include "config/name_table.h"
#include "config/net_address.h"
#include "platform/dos/dos_fs.h"

namespace kelvarin {

// Empties the table and fills it with "<full address> <password>" for every
// PASSWORD line of the file; partial addresses are completed from
// `ourAddress`. A missing file leaves the table empty; a file that exists
// but cannot be read stops the run (IoStop). With `findings`, PASSWORD lines
// that no packet will use, or not wholly, and addresses given on several
// lines (with the line a packet's lookup finds) are noted there by line
// number, naming the address and never the password.
void LoadPasswordFile(std::string_view fileName, const NetAddress& ourAddress,
                      NameTable& passwordTable, DosFileSystem& files,
                      ControlFindings* findings = nullptr);

}  // namespace kelvarin
