// The hour offset of the Via line, from the TZ environment variable.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvarin {

// The number in a TZ value with the letters around it removed: EST5EDT gives
// 5, CET-1CEST gives -1, EST+5 gives 5. A value that leaves no number in full
// (unset, empty, UTC, EST5EDT4) gives 0. The result keeps its low 8 bits.
std::int8_t ReadTimeZoneOffset(std::string_view tzValue);

}  // namespace kelvarin
