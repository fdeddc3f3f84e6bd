// The outbound status as JSON, for scripts and monitoring.
#pragma once

#include <string>

#include "report/outbound_status.h"

namespace kelvarin {

// One JSON object, pretty-printed, ending in a line end. Times are ISO 8601
// local times with their offset from UTC where the clock knows it, ages
// whole seconds, sizes bytes; request passwords are left out. Bytes of names
// that are not UTF-8 come out as U+FFFD.
std::string OutboundStatusJson(const OutboundStatus& status);

}  // namespace kelvarin
