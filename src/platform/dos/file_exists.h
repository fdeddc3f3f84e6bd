// The one existence test of the program, for files, directories and
// wildcard patterns alike.
#pragma once

#include <string_view>

#include "platform/dos/dos_fs.h"

namespace kelvarin {

// True when a directory search for `name` that admits every kind of entry
// finds at least one. A directory counts; a name ending in "\" names nothing;
// a pattern is true when anything matches it. Never fails.
bool FileExists(std::string_view name, DosFileSystem& files);

}  // namespace kelvarin
