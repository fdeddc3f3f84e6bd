// DOS file services on a Linux host: names resolved to host paths, the
// directory cache, searches, and the operations that open, create, remove
// and rename files and directories.
//
// Names are resolved one component at a time without regard to case: the
// exact name first, then its lower-case form, then any case variant. New
// files and directories get lower-case host names unless a case variant
// exists, which is used instead. Directory listings are cached and kept up
// to date by every change made through this class, so a lookup costs at
// most one listing per directory for the whole run, and a listed directory
// answers every lookup without a system call. A file another program adds to
// a listed directory during the run is seen by the next run.
//
// Operations that change or read file contents throw IoStop on failure; the
// queries (Search, HostPath, DirectoryExists) never throw.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_file.h"
#include "platform/drive_map.h"
#include "platform/host_fs.h"
#include "platform/io_stop.h"
#include "platform/text_appends.h"

namespace kelvarin {

// Search attribute bits of a DOS directory search.
enum SearchAttribute : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyEntry = 0x3F,
};

struct FoundEntry {
  std::string name;  // the host name, in its real case
  bool isDirectory = false;
};

class DosFileSystem {
 public:
  DosFileSystem(HostFileSystem& host, DriveMap drives);
  // Not copied or moved: the files kept open for appending open through it.
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // The current directory in DOS form, e.g. "C:\HOME\FIDO\NODE".
  const std::string& CurrentDirectory() const { return currentDos_; }

  // The full DOS form of a name, relative to the current directory.
  std::string ExpandPath(std::string_view name) const;

  // The entries a DOS search for `pattern` with the attribute mask finds, in
  // name order (ignoring case). Wildcards match only host names that are
  // valid 8.3 names; a name without wildcards is looked up directly, whatever
  // its length. Dot files count as hidden. Empty when the directory does not
  // exist.
  std::vector<FoundEntry> Search(std::string_view pattern,
                                 std::uint8_t attributes);

  // Lists a directory for the lookups that follow, and stops the run when
  // it cannot be listed (a directory that cannot be read is no empty one).
  void ListOrStop(std::string_view directory);

  // True when `name` is an existing directory (could be made current).
  bool DirectoryExists(std::string_view name);

  // The host path of an existing file or directory, or nullopt.
  std::optional<std::string> HostPath(std::string_view name);

  // Resolves the host path of a directory as written, each component by its
  // exact name first (then as lookups do), and keeps it for every later
  // lookup of its DOS form, which it returns; nullopt when the directory
  // does not exist.
  std::optional<std::string> ResolveAsWritten(std::string_view hostPath);
  // The same for a file named by a host path (the log, the password file):
  // its directory as written, and its own name looked up and created as
  // written from now on.
  void UseFileNameAsWritten(std::string_view hostPath);

  // The host path `name` maps to, existing or not: what exists resolved as
  // lookups do, the rest in lower case as it would be created. A name on an
  // unmapped drive stays in its DOS form. For messages to the sysop.
  std::string HostName(std::string_view name);

  // Kind, size and last-write time of an existing entry, or nullopt. Seconds
  // are rounded down to even, as DOS keeps file times in two-second steps.
  std::optional<HostStat> Stat(std::string_view name);

  // Opens a file as `mode` says; a missing file or directory, or a failed
  // open, stops the run. A file the open creates gets a lower-case name.
  DosFile Open(std::string_view name, OpenMode mode);
  // The same, but a failed open of an existing file (not a regular file,
  // not permitted) comes back as its error value instead of stopping the
  // run; 0 when `file` is open.
  int TryOpen(std::string_view name, OpenMode mode, DosFile& file);

  // Creates the file `name` holding `contents`, durable, in one step (the
  // name never exists without them); EEXIST when it exists, another
  // failure as its error value.
  int TryCreateExclusive(std::string_view name, std::string_view contents);

  // The whole contents of a file.
  std::string ReadFile(std::string_view name);

  // The lines of a text file (ended by CR LF, LF or CR; Ctrl-Z ends the
  // file), each cut to `maxLength` characters.
  std::vector<std::string> ReadTextLines(std::string_view name,
                                         std::size_t maxLength);

  // Writes bytes at an offset of a file opened as `mode` says.
  void WriteAt(std::string_view name, std::uint64_t offset,
               std::string_view data, OpenMode mode);

  // Takes the exclusive lock of the file `name` (created when missing),
  // held for as long as `lock` is, waiting up to `waitSeconds` for another
  // holder; false when the wait ran out or a stop signal ended it. Other
  // failures stop the run.
  bool Lock(std::string_view name, int waitSeconds, DosFile& lock);

  // Text files kept open for appending (TextAppends holds them).

  // Appends text lines, each followed by CR LF, with one write, through a
  // file that stays open for the run (a list, the queue); creates the file
  // if missing. A last line that an earlier failure left cut (no LF at the
  // end) is ended with CR LF first, so no line is glued to another; a
  // failed append is taken back.
  void AppendLines(std::string_view name,
                   const std::vector<std::string>& lines) {
    appends_.AppendLines(name, lines);
  }
  // Appends one line and CR LF the same way (the log): the line is in the
  // file when this returns.
  void AppendLineKeptOpen(std::string_view name, std::string_view line) {
    appends_.AppendLine(name, line);
  }
  // Opens an existing text file for the appends that follow and gives its
  // size, or nullopt when there is no such file. A run of NUL bytes at its
  // end (what a power cut leaves of data that never reached the disk) is
  // cut off first, so that no line is appended behind it.
  std::optional<std::uint64_t> PrepareAppend(std::string_view name);
  // Makes the appends since the last call durable; the files stay open.
  void SyncAppends() { appends_.Sync(); }
  // Closes the files kept open for appending.
  void CloseAppends() { appends_.CloseAll(); }

  // Makes durable the entries created, renamed or removed in every
  // directory since the last call (fsync of each directory).
  void SyncDirectories();
  // Makes everything written on the file systems of these directories
  // durable, one call per file system.
  void SyncFileSystems(const std::vector<std::string>& directories);

  // The host path a file would be written at: the existing file, or the
  // name it would be created by. Stops the run when its directory is
  // missing.
  std::string WritePath(std::string_view name);
  // Forgets every directory listing, after files were changed behind this
  // class's back (recovery works on host paths).
  void DropListings();
  // The host primitives underneath.
  HostFileSystem& host() { return host_; }

  void Truncate(std::string_view name, std::uint64_t size);
  void Remove(std::string_view name);
  void Rename(std::string_view from, std::string_view to);
  void MakeDirectory(std::string_view name);

 private:
  // A directory's entries by lower-case name, each with its case variants,
  // so lookups and updates cost O(log n) however large the directory is.
  struct Listing {
    std::map<std::string, std::vector<HostEntry>> byLower;
  };
  struct Location {
    std::string hostDirectory;  // resolved parent directory
    std::string component;      // last component as written, may be empty
  };
  struct Found {
    std::string path;  // host path
    HostKind kind = HostKind::kMissing;
  };

  std::optional<std::string> HostRootFor(const std::string& full) const;
  std::optional<Location> Locate(const std::string& full);
  std::optional<Found> FindComponent(const std::string& hostDirectory,
                                     std::string_view component);
  const Listing& ListingOf(const std::string& hostDirectory);
  const Listing& FileListing(const std::string& hostDirectory,
                             std::vector<HostEntry>& entries);
  std::string NewHostPath(const Location& at, bool directory);
  // Stops the run for a failed host call on the DOS path `full`, naming the
  // host path it maps to.
  [[noreturn]] void Fail(int hostErrno, IoAction action,
                         const std::string& full);
  [[noreturn]] void FailMissingPath(IoAction action, const std::string& full);
  // The host path of an existing entry; stops the run when there is none.
  std::string ExistingFile(const std::string& full);
  // The host path to write `full` at, existing or to be created (kind
  // kMissing); stops the run when it cannot be.
  Found HostPathForWrite(const std::string& full, bool mayCreate,
                         IoAction action);
  // Keeps the cached listing of the parent directory true after `hostPath`
  // is created or renamed to (Remember), or removed or renamed away
  // (Forget); both mark the parent for the next SyncDirectories.
  void Remember(const std::string& hostPath, HostKind kind);
  void Forget(const std::string& hostPath);

  HostFileSystem& host_;
  DriveMap drives_;
  std::string currentDos_;
  std::string currentHost_;
  std::unordered_map<std::string, std::string> directoryCache_;
  std::unordered_map<std::string, Listing> listings_;
  Listing emptyListing_;  // what a directory that cannot be listed shows
  // File names given as host paths (two at most): found and created as
  // written.
  struct WrittenName {
    std::string hostDirectory;
    std::string lower;
    std::string written;
  };
  std::vector<WrittenName> writtenNames_;
  const std::string* WrittenNameOf(const std::string& hostDirectory,
                                   const std::string& lower) const;
  // Host directories whose entries changed since the last sync.
  std::set<std::string> dirtyDirectories_;
  // The text files kept open for appending.
  TextAppends appends_;
};

}  // namespace kelvarin
