/*
 * An entry exists when a search admitting every entry kind finds anything.
 */
#include "platform/dos/file_exists.h"

namespace kelvarin {

bool FileExists(std::string_view name, DosFileSystem& files) {
  return !files.Search(name, kAttrAnyEntry).empty();
}

}  // namespace kelvarin
