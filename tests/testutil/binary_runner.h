// Runs the real kelvarin binary for end-to-end tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

struct BinaryResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct BinaryRun {
  std::string directory = {};               // the current directory of the run
  std::vector<std::string> arguments = {};  // after the program name
  // Environment changes: a value sets the variable, nullopt unsets it. TZ and
  // NO_COLOR are unset and KELVARIN_DRIVE_* cleared unless given here.
  std::map<std::string, std::optional<std::string>> environment = {};
  // "YYYY-MM-DD HH:MM:SS": run under faketime at that local time.
  std::optional<std::string> fakeTime = {};
  // Another program to run instead of kelvarin (a peer such as crashmail).
  std::optional<std::string> program = {};
};

BinaryResult RunBinary(const BinaryRun& run);

// True when faketime is installed; tests that need it skip otherwise.
bool HaveFaketime();

}  // namespace kelvarin
