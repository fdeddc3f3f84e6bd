// What a run takes silently from the control and password files: collected,
// line by line, by the readers of those files when the control check asks
// them to, so that the check reports what the run really does.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/net_address.h"

namespace kelvarin {

// One remark on one line of a file.
struct LineFinding {
  std::size_t line = 0;  // physical line, the first is 1
  std::string text;
};

// An entry the NAMES block put in the names table.
struct NamesEntryLine {
  std::size_t line = 0;
  std::string name;       // in upper case, as lookups see it
  std::string typedName;  // as the line writes it
  std::string entry;      // as the table keeps it (80 characters at most)
};

// A full address (zone included) that a NAMES or PASSWORD line gives, taken
// as written whichever of our addresses a message has.
struct FullAddressLine {
  std::size_t line = 0;
  std::string what;  // "NAMES Pat User", "PASSWORD 2:250/1.0"
  NetAddress address;
};

// The sink the readers fill. Remarks never hold a password.
struct ControlFindings {
  std::size_t line = 0;  // the physical line being read, the first is 1
  std::vector<LineFinding> findings;
  std::vector<NamesEntryLine> namesEntries;
  std::vector<std::size_t> passwordLines;  // PASSWORD lines of the file
  // Full addresses of NAMES entries and of PASSWORD lines of the password
  // file, when it is the control file (their lines are its lines).
  std::vector<FullAddressLine> fullAddresses;
  std::size_t passwordsRead = 0;  // lines the password file reader took
  std::map<std::string, std::size_t> keywordLines;  // last line of each
  ControlConfig asWritten;  // the settings before the directories are
                            // prepared: the values as the file gives them

  void Add(std::string text) { findings.push_back({line, std::move(text)}); }
};

// True for a full address text a run reads as written: zone:net/node.point,
// four decimal numbers of at most 65535.
bool IsAddressText(std::string_view text);

}  // namespace kelvarin
