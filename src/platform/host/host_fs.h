// The host file system seen through a few primitives on host paths.
//
// Everything DOS-like (drives, case-insensitive names, wildcard searches, the
// error stop) is built on top of this in DosFileSystem, so tests can swap in
// an in-memory host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"

namespace kelvarin {

enum class HostKind { kMissing, kFile, kDirectory, kOther };

struct HostStat {
  HostKind kind = HostKind::kMissing;
  std::uint64_t size = 0;
  LocalTime lastWrite;  // local time of the last write
  // Local time of the file's creation (its birth), where the file system
  // keeps one and Stat reads it; open files leave it unset.
  std::optional<LocalTime> created;
  std::uint64_t device = 0;  // the file system it lives on
  std::uint64_t inode = 0;   // the file on it (with `device`: its identity)
  // A symbolic link, as StatEntry sees one (kind kOther, its own time);
  // Stat follows links and never sets it.
  bool link = false;
};

struct HostEntry {
  std::string name;
  HostKind kind = HostKind::kFile;
  // A symbolic link (or an entry whose type the listing did not give):
  // `kind` is what it leads to.
  bool link = false;
};

// How a file is opened.
enum class OpenMode {
  kExisting,    // for reading and writing; the file must exist; contents kept
  kCreate,      // for reading and writing, created when missing; contents kept
  kReplace,     // for writing, created when missing, emptied when present
  kRead,        // for reading only; the file must exist
  kCreateNew,   // for reading and writing, created; EEXIST when it exists
  kAppend,      // for reading and appending, created when missing: every write
                // goes to the end as it is at that moment
  kListedFile,  // as kExisting, for a file its directory listing showed as a
                // regular file of its own (no link): opened without following
                // a link, and its status is read only when asked for
  // The run's own files (the journal): as kAppend and kRead, but a symbolic
  // link in their place is refused (kSymbolicLink), never followed, so that
  // nothing the run keeps for itself is written or read outside the node.
  kOwnAppend,
  kOwnRead,
};

// True for the modes that open only a file that exists.
inline bool OpensExistingOnly(OpenMode mode) {
  return mode == OpenMode::kExisting || mode == OpenMode::kRead ||
         mode == OpenMode::kListedFile || mode == OpenMode::kOwnRead;
}

// True for the modes that open the run's own files.
inline bool OpensOwnFile(OpenMode mode) {
  return mode == OpenMode::kOwnAppend || mode == OpenMode::kOwnRead;
}

// How the run's lock is taken.
enum class LockMode {
  kExclusive,  // opened for writing, created when missing: a run
  kShared,     // opened for reading only, never created (ENOENT when
               // missing): a run that writes nothing waits for one that
               // writes, but needs no write permission
};

// What the host operations return for a file that exists but is not a
// regular file (a FIFO, a device, a socket): none is opened, read or
// written, so nothing can block on it or swallow what is written to it.
inline constexpr int kNotRegularFile = -1;
// What the host operations return for a symbolic link where the run's own
// file (its lock, its journal) should be: it is not followed.
inline constexpr int kSymbolicLink = -2;

// An open host file, closed when destroyed. Every operation returns 0 or the
// errno value of the failure and never throws.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Kind, size and time of the open file.
  virtual int Stat(HostStat& stat) = 0;
  // Up to `size` bytes from `offset`; fewer at the end of the file.
  virtual int ReadAt(std::uint64_t offset, std::size_t size,
                     std::string& contents) = 0;
  // Up to `size` bytes from `offset` into `buffer`, in one read: `got` is
  // less than `size` only at the end of the file. kNotRegularFile for a
  // file that turns out to be no regular file.
  virtual int ReadInto(std::uint64_t offset, char* buffer, std::size_t size,
                       std::size_t& got) {
    std::string contents;
    int err = ReadAt(offset, size, contents);
    got = err ? 0 : contents.copy(buffer, size);
    return err;
  }
  virtual int WriteAt(std::uint64_t offset, std::string_view data) = 0;
  // One write at the end of a file opened with kAppend.
  virtual int Append(std::string_view data) = 0;
  virtual int Truncate(std::uint64_t size) = 0;
  // Makes the file's data and size durable (fdatasync): what was written
  // survives a power cut once this returns 0.
  virtual int Sync() = 0;
  // Starts writing what was written so far to the disk without waiting
  // for it, so that a later Sync has less to wait for. Only a hint: it
  // makes nothing durable.
  virtual void StartWriteback() {}
  // Closes the file; a failed close can report a lost write (NFS, quotas).
  // Every later operation fails.
  virtual int Close() = 0;
};

// Host primitives. Every operation returns 0 or the errno value of the
// failure (or kNotRegularFile) and never throws. Files are opened without
// blocking and used only when they are regular files.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // The absolute host path of the process's current directory.
  virtual std::string CurrentDirectory() = 0;
  // Kind, size and time of `path`; kind kMissing when there is nothing.
  virtual HostStat Stat(const std::string& path) = 0;
  // The same for the entry `path` itself: a symbolic link is not followed
  // but described (`link` set), whether or not it leads anywhere.
  virtual HostStat StatEntry(const std::string& path) = 0;
  // Opens a file as `mode` says; `file` holds it on success.
  virtual int Open(const std::string& path, OpenMode mode,
                   std::unique_ptr<HostFile>& file) = 0;
  // Takes a lock on `path` as `mode` says for as long as `lock` is held,
  // waiting up to `waitSeconds` for a holder that excludes it to let go;
  // EWOULDBLOCK when it did not. A symbolic link at `path` is refused
  // (kSymbolicLink).
  virtual int Lock(const std::string& path, int waitSeconds, LockMode mode,
                   std::unique_ptr<HostFile>& lock) = 0;
  // The entries of a directory, "." and ".." left out, in any order.
  virtual int List(const std::string& directory,
                   std::vector<HostEntry>& entries) = 0;
  virtual int ReadFile(const std::string& path, std::string& contents) = 0;
  // Up to `size` bytes from `offset`; fewer at the end of the file.
  virtual int ReadAt(const std::string& path, std::uint64_t offset,
                     std::size_t size, std::string& contents) = 0;
  virtual int WriteAt(const std::string& path, std::uint64_t offset,
                      std::string_view data, OpenMode mode) = 0;
  // Appends to the end of the file, creating it when missing.
  virtual int Append(const std::string& path, std::string_view data) = 0;
  virtual int Truncate(const std::string& path, std::uint64_t size) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;
  // 0 when this process may write `path` as the kernel judges it for its
  // effective user: change a file's contents, or create, rename and remove
  // entries of a directory (write and search permission). Else the errno
  // value: EACCES, EROFS, ENOENT and the like. Nothing is opened or changed.
  virtual int CanWrite(const std::string& path) = 0;
  // Makes the entries of a directory durable: files created, renamed or
  // removed in it survive a power cut once this returns 0.
  virtual int SyncDirectory(const std::string& path) = 0;
  // Makes everything written to the file system that holds `path` durable
  // (syncfs): one call for all the files a run changed there.
  virtual int SyncFileSystem(const std::string& path) = 0;
  // Creates `path` holding `contents` in one step: the name never exists
  // without its contents for a running process (a temporary file is linked
  // to it). With `durable`, the contents are synced before the link, so
  // that a power cut cannot leave the name without them either. EEXIST
  // when the name is taken.
  virtual int CreateExclusive(const std::string& path,
                              std::string_view contents,
                              bool durable = true) = 0;
  // What tells this mount of the file system that holds `path` from every
  // other, an unmount and mount again included; empty when unknown.
  virtual std::string MountId(const std::string& path) = 0;
};

// Host path pieces: "/a/b/c" has the parent "/a/b" ("/" for "/c", "." for
// a bare name) and the base "c"; JoinHost puts a name into a directory.
inline std::string HostParent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
inline std::string HostBase(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
inline std::string JoinHost(const std::string& directory,
                            std::string_view name) {
  std::string result = directory;
  if (result.empty() || result.back() != '/') result += '/';
  result += name;
  return result;
}

// The temporary file CreateExclusive of process `pid` writes for `path`;
// a kill can leave it behind.
std::string TemporaryNameFor(const std::string& path, int pid);

}  // namespace kelvarin
