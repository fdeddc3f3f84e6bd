// The state one run owns from start to exit code.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/control_config.h"
#include "config/net_address.h"
#include "routing/name_table.h"

namespace kelvarin {

// The program's title: the name (8 characters) and the version.
inline constexpr std::string_view NameAndVersion = "Kelvarin v1.50";

// Exit codes the program itself produces.
enum ExitCode : std::uint8_t {
  kExitNoMail = 0,         // the run completed and packed nothing
  kExitNoControlFile = 1,  // KELVARIN.CTL is not in the current directory
  kExitBadSettings = 2,    // the settings check failed
  kExitNoDirectory = 3,    // INBOUND, OUTBOUND or MAIL does not exist
  kExitMailPacked = 4,     // at least one message went into a packet
};

struct RunState {
  std::uint8_t exitCode = kExitNoMail;
  std::int8_t utcOffsetHours = 0;  // hours to add to local time for UTC
  NetAddress ourAddress{1, 0, 0, 0};
  ControlConfig settings;
  NameTable namesTable;
  NameTable passwordTable;
};

}  // namespace kelvarin
