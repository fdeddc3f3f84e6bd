// The banner and the settings report shown at the start of a run.
#pragma once

#include <string_view>

#include "config/control_config.h"
#include "config/net_address.h"
#include "platform/host/console.h"

namespace kelvarin {

// Light grey on black from here on, then an empty line, the title with the
// credit, the distribution notice and another empty line.
void ShowBanner(std::string_view title, Console& console);

// "Report for 1:234/5.0", the bundling, notification and zone gate line, the
// forwarding line, and an empty line.
void ShowSettingsReport(const NetAddress& ourAddress,
                        const ControlConfig& settings, Console& console);

}  // namespace kelvarin
