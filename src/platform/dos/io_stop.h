// The input/output error stop: a failed file operation after start-up ends
// the run with a DOS run-time error number as exit code, and so does running
// out of memory.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvarin {

// DOS run-time error numbers used by the stop.
enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kNotSameDevice = 17,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
  kHeapOverflow = 203,  // out of memory
};

// What a failed operation was doing; picks the error number for errno values
// that DOS has no number of its own for.
enum class IoAction {
  kOpen,
  kRead,
  kCreate,
  kWrite,
  kDelete,
  kRename,
  kMakeDirectory
};

// Thrown by the platform only, caught once in main, which prints what() on
// standard error and exits with code().
class IoStop : public std::runtime_error {
 public:
  // what(): "Runtime error 101: cannot write /srv/fido/out/00ea0005.out: No
  // space left on device".
  IoStop(int code, IoAction action, const std::string& path,
         const std::string& reason);
  // A stop that is no failed call: `text` says what and what to do.
  IoStop(int code, const std::string& path, const std::string& text)
      : std::runtime_error(text), code_(code), path_(path) {}
  // A stop no file operation caused: "Runtime error 203: out of memory".
  IoStop(int code, const std::string& reason);
  int code() const { return code_; }
  const std::string& path() const { return path_; }

 private:
  int code_;
  std::string path_;
};

// The stop of a run that ran out of memory (std::bad_alloc).
IoStop OutOfMemoryStop();

// The DOS error number for a failed host call.
int DosErrorFor(int hostErrno, IoAction action);

// The reason for a host error as a stop names it.
std::string HostErrorText(int hostErrno);

// Throws IoStop for a failed host call on `path`, the host path it names.
[[noreturn]] void StopOnHostError(int hostErrno, IoAction action,
                                  const std::string& path);

// Throws IoStop 3 for a path whose directory does not exist.
[[noreturn]] void StopOnMissingPath(IoAction action, const std::string& path);

}  // namespace kelvarin
