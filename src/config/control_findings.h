// What a run takes silently from the control and password files: collected,
// line by line, by the readers of those files when the control check asks
// them to, so that the check reports what the run really does.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/net_address.h"

namespace kelvarin {

// One remark on one line of a file. An error is a line a run does not read
// as written (a keyword it does not know, a value that is none of those its
// keyword takes); a note is one it reads as written that may not do what
// was meant (a keyword given again, an address in another net).
struct LineFinding {
  std::size_t line = 0;  // physical line, the first is 1
  std::string text;
  bool error = false;
};

// What every run says about its control file, each at its line.
struct ControlNotices {
  // Keywords it does not know, with the nearest known one when one is
  // close: named on standard error and in the log.
  std::vector<LineFinding> unknownKeywords;
  // Values that are none of their setting's words, with what the run takes
  // them for: named on the screen and in the log.
  std::vector<LineFinding> values;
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
  // The file has AKA or DOMAIN lines: full addresses are checked against
  // our networks as a whole, not against ADDRESS alone.
  bool severalNetworks = false;
  std::map<std::string, std::size_t> keywordLines;  // last line of each
  ControlConfig asWritten;  // the settings before the directories are
                            // prepared: the values as the file gives them

  void Add(std::string text) {
    findings.push_back({line, std::move(text), false});
  }
  void AddError(std::string text) {
    findings.push_back({line, std::move(text), true});
  }
};

// True for a full address text a run reads as written: zone:net/node.point,
// four decimal numbers of at most 65535.
bool IsAddressText(std::string_view text);

// "1:345/6.0 is in net 1:345, which no ADDRESS names" ("in zone 2" when the
// zone differs): the remark on an address outside the zone and net of
// `ourAddress`; nullopt for one inside them.
std::optional<std::string> ForeignNetRemark(const NetAddress& address,
                                            const NetAddress& ourAddress);

}  // namespace kelvarin
