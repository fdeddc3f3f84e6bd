// The program's title, shared by the banner, the log, the Via line and the
// messages Kelvarin writes itself.
#pragma once

#include <string_view>

namespace kelvarin {

// The name (8 characters) and the version.
inline constexpr std::string_view NameAndVersion = "Kelvarin v1.50";

// The first 8 characters of the title: the program name in log lines, Via
// lines and the From names of its own messages.
inline constexpr std::string_view ProgramName = NameAndVersion.substr(0, 8);

}  // namespace kelvarin
