// The drive letters of DOS paths and the host directories they stand for.
//
// Drive C: is the host root "/"; another drive letter exists only when the
// environment maps it (KELVARIN_DRIVE_D=/srv/fido).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kelvarin {

// Host directories of the drive letters; C: is always "/".
class DriveMap {
 public:
  DriveMap();
  // Drives from the KELVARIN_DRIVE_<LETTER> environment variables.
  static DriveMap FromEnvironment();
  void Map(char drive, std::string hostDirectory);
  // The host directory of a drive letter (either case), or nullopt.
  std::optional<std::string> HostRoot(char drive) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
};

}  // namespace kelvarin
