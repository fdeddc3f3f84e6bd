/*
 * Keeps one optional host root for each letter A to Z, indexed by the letter minus 'A'. The
 * constructor maps C to "/", and FromEnvironment adds other letters through Map.
 */
#include "platform/dos/drive_map.h"

#include <cstdlib>

namespace kelvarin {

namespace {

char UpperLetter(char drive) {
  return drive >= 'a' && drive <= 'z' ? char(drive - 'a' + 'A') : drive;
}

}  // namespace

DriveMap::DriveMap() { roots_['C' - 'A'] = "/"; }

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    // C can't be remapped from the environment.
    if (drive == 'C') continue;
    std::string variable = std::string("KELVARIN_DRIVE_") + drive;
    const char* value = std::getenv(variable.c_str());
    // An empty variable leaves the drive unmapped.
    if (value != nullptr && value[0] != '\0') map.Map(drive, value);
  }
  return map;
}

void DriveMap::Map(char drive, std::string hostDirectory) {
  char d = UpperLetter(drive);
  // A character that isn't a letter is ignored without error.
  if (d < 'A' || d > 'Z') return;
  // Trailing slashes are trimmed but a lone "/" stays, so "/srv/fido//" becomes "/srv/fido".
  while (hostDirectory.size() > 1 && hostDirectory.back() == '/')
    hostDirectory.pop_back();
  roots_[d - 'A'] = std::move(hostDirectory);
}

std::optional<std::string> DriveMap::HostRoot(char drive) const {
  char d = UpperLetter(drive);
  if (d < 'A' || d > 'Z') return std::nullopt;
  return roots_[d - 'A'];
}

}  // namespace kelvarin
