/*
 * Checks DosErrorFor, which turns a host errno, given the kind of I/O attempted, into a DOS error
 * number; each table row is one case, and a failure names its errno.
 */
#include "platform/dos/io_stop.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/host/host_fs.h"

namespace kelvarin {

TEST(DosErrorFor, MapsHostErrorsToDosNumbers) {
  struct Row {
    int hostErrno;
    IoAction action;
    int code;
  };
  // The same errno can map differently by action: ENOENT on an open is file not found, but on a
  // create it is path not found.
  const Row rows[] = {
      {ENOENT, IoAction::kOpen, kFileNotFound},
      {ENOENT, IoAction::kCreate, kPathNotFound},
      {ENOTDIR, IoAction::kOpen, kPathNotFound},
      {EACCES, IoAction::kWrite, kAccessDenied},
      {EISDIR, IoAction::kOpen, kAccessDenied},
      {ENOSPC, IoAction::kWrite, kDiskWriteError},
      {EIO, IoAction::kRead, kDiskReadError},
      // Never 4: that exit code tells the mail script mail was packed.
      {EMFILE, IoAction::kOpen, kDiskReadError},
      {ENFILE, IoAction::kCreate, kDiskWriteError},
      {kSymbolicLink, IoAction::kCreate, kAccessDenied},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DosErrorFor(row.hostErrno, row.action), row.code)
        << "errno " << row.hostErrno;
  }
}

}  // namespace kelvarin
