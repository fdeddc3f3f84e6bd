// The NAMES block of the control file: who is where, held or renamed.
//
//   John Smith ^ Johnny 5.1   gives JOHN SMITH @ 1:234/5.1 ^ JOHNNY
//                             and   JOHNNY @ 1:234/5.1
//   Mary Jones 345/6          gives MARY JONES @ 1:345/6.0
//   Sysop HOLD                gives SYSOP @ HOLD
//   END                       ends the block
#pragma once

#include <string_view>

#include "config/control_findings.h"
#include "config/name_table.h"
#include "config/net_address.h"

namespace kelvarin {

// Adds the entries of one NAMES line to the table, completing partial
// addresses from `ourAddress`. True when the line ends the block (its name,
// address or alias is END). With `findings`, the entries it adds are listed
// there with their names, and an address that did not parse or lies in
// another zone or net than ours, an entry without a name or one cut to 80
// characters is noted at `findings->line`.
bool ReadNamesLine(std::string_view line, const NetAddress& ourAddress,
                   NameTable& namesTable, ControlFindings* findings = nullptr);

// True when the NAMES line ends the block, as ReadNamesLine would say; adds
// nothing anywhere. Our address plays no part in it.
bool EndsNamesBlock(std::string_view line);

}  // namespace kelvarin
