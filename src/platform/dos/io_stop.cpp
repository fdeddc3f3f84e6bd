/*
 * Builds the IoStop exceptions that stop a run when an I/O step fails. Each one carries a DOS
 * runtime error code and the message "Runtime error <code>: <verb> <path>: <reason>". DosErrorFor
 * turns a host errno, or one of the host layer's own codes for a non-regular file or a symbolic
 * link, into a DOS code, using the action where the errno alone doesn't decide. StopOnHostError
 * throws with that code and with HostErrorText as the reason.
 */
#include "platform/dos/io_stop.h"

#include <cerrno>
#include <cstring>

#include "platform/host/host_fs.h"

namespace kelvarin {

namespace {

const char* Verb(IoAction action) {
  switch (action) {
    case IoAction::kOpen:
      return "cannot open";
    case IoAction::kRead:
      return "cannot read";
    case IoAction::kCreate:
      return "cannot create";
    case IoAction::kWrite:
      return "cannot write";
    case IoAction::kDelete:
      return "cannot delete";
    case IoAction::kRename:
      return "cannot rename";
    case IoAction::kMakeDirectory:
      return "cannot create directory";
  }
  // Reached only for a value outside the listed actions.
  return "cannot use";
}

std::string StopText(int code, IoAction action, const std::string& path,
                     const std::string& reason) {
  return "Runtime error " + std::to_string(code) + ": " + Verb(action) + " " +
         path + ": " + reason;
}

}  // namespace

IoStop::IoStop(int code, IoAction action, const std::string& path,
               const std::string& reason)
    : std::runtime_error(StopText(code, action, path, reason)),
      code_(code),
      path_(path) {}

// For stops not tied to a path, such as running out of memory; path_ is not set.
IoStop::IoStop(int code, const std::string& reason)
    : std::runtime_error("Runtime error " + std::to_string(code) + ": " +
                         reason),
      code_(code) {}

IoStop OutOfMemoryStop() { return IoStop(kHeapOverflow, "out of memory"); }

int DosErrorFor(int hostErrno, IoAction action) {
  switch (hostErrno) {
    case kNotRegularFile:
    case kSymbolicLink:
      return kAccessDenied;
    case ENOENT:
      // On create or make-directory the name itself need not exist, so a missing entry means its
      // parent directory is missing and the code is path not found. For any other action it is the
      // file itself that is missing.
      return action == IoAction::kMakeDirectory || action == IoAction::kCreate
                 ? kPathNotFound
                 : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    // Too many open files has the DOS number 4, which is also the exit code
    // of a run that packed mail: a mail script would take the stop for
    // success. It counts as the read or write error it causes instead.
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case EXDEV:
      return kNotSameDevice;
    default:
      break;
  }
  // An errno not listed above falls back by direction: open and read failures become disk read
  // errors, and everything else a disk write error.
  switch (action) {
    case IoAction::kOpen:
    case IoAction::kRead:
      return kDiskReadError;
    default:
      return kDiskWriteError;
  }
}

void StopOnMissingPath(IoAction action, const std::string& path) {
  // Always path not found, with ENOENT's text as the reason.
  throw IoStop(kPathNotFound, action, path, std::strerror(ENOENT));
}

std::string HostErrorText(int hostErrno) {
  // The host layer's own codes aren't errno values, so strerror can't describe them.
  if (hostErrno == kNotRegularFile) return "not a regular file";
  if (hostErrno == kSymbolicLink)
    return "a symbolic link, which Kelvarin does not follow to its lock or "
           "journal";
  return std::strerror(hostErrno);
}

void StopOnHostError(int hostErrno, IoAction action, const std::string& path) {
  throw IoStop(DosErrorFor(hostErrno, action), action, path,
               HostErrorText(hostErrno));
}

}  // namespace kelvarin
