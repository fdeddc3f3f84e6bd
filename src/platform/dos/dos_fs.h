// DOS file services on a Linux host: the operations that open, create, read,
// write, remove and rename files and directories, and the syncs that make
// their changes durable. Names are resolved by DosNames (dos_names.h), which
// this class owns, tells of every entry it creates, renames or removes, and
// whose queries it passes on; the text files kept open for appending are
// held by TextAppends (text_appends.h).
//
// Operations that change or read file contents throw IoStop on failure; the
// queries (Search, HostPath, DirectoryExists) never throw.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/io_stop.h"
#include "platform/dos/text_appends.h"
#include "platform/host/host_fs.h"

namespace kelvarin {

class DosFileSystem {
 public:
  DosFileSystem(HostFileSystem& host, DriveMap drives);
  // Not copied or moved: the files kept open for appending open through it.
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // Names and the directory cache (DosNames holds them).

  // The current directory in DOS form, e.g. "C:\HOME\FIDO\NODE".
  const std::string& CurrentDirectory() const {
    return names_.CurrentDirectory();
  }

  // The full DOS form of a name, relative to the current directory.
  std::string ExpandPath(std::string_view name) const {
    return names_.ExpandPath(name);
  }

  // The entries a DOS search for `pattern` with the attribute mask finds, in
  // name order (ignoring case). Wildcards match only host names that are
  // valid 8.3 names; a name without wildcards is looked up directly, whatever
  // its length. Dot files count as hidden. Empty when the directory does not
  // exist.
  std::vector<FoundEntry> Search(std::string_view pattern,
                                 std::uint8_t attributes) {
    return names_.Search(pattern, attributes);
  }
  // The same entries handed to `visit` one by one.
  void SearchEach(std::string_view pattern, std::uint8_t attributes,
                  const std::function<void(const FoundEntry&)>& visit) {
    names_.SearchEach(pattern, attributes, visit);
  }

  // Lists a directory for the lookups that follow, and stops the run when
  // it cannot be listed (a directory that cannot be read is no empty one).
  void ListOrStop(std::string_view directory) { names_.ListOrStop(directory); }

  // True when `name` is an existing directory (could be made current).
  bool DirectoryExists(std::string_view name) {
    return names_.DirectoryExists(name);
  }

  // The host path of an existing file or directory, or nullopt.
  std::optional<std::string> HostPath(std::string_view name) {
    return names_.HostPath(name);
  }

  // Resolves the host path of a directory as written, each component by its
  // exact name first (then as lookups do), and keeps it for every later
  // lookup of its DOS form, which it returns; nullopt when the directory
  // does not exist.
  std::optional<std::string> ResolveAsWritten(std::string_view hostPath) {
    return names_.ResolveAsWritten(hostPath);
  }
  // The same for a file named by a host path (the log, the password file):
  // its directory as written, and its own name looked up and created as
  // written from now on.
  void UseFileNameAsWritten(std::string_view hostPath) {
    names_.UseFileNameAsWritten(hostPath);
  }

  // The host path `name` maps to, existing or not: what exists resolved as
  // lookups do, the rest in lower case as it would be created. A name on an
  // unmapped drive stays in its DOS form. For messages to the sysop.
  std::string HostName(std::string_view name) { return names_.HostName(name); }

  // Forgets every directory listing, after files were changed behind this
  // class's back (recovery works on host paths).
  void DropListings() { names_.DropListings(); }
  // The two halves of Remove around the host's removal, for a file removed
  // through the host directly (by a job on another thread, which must not
  // touch what this class keeps).
  void CloseAppends(const std::string& hostPath) { appends_.Close(hostPath); }
  void RemovedOnHost(const std::string& hostPath) { names_.Forget(hostPath); }

  // Operations on files and directories.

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
  // name never exists without them); EEXIST when it exists, also in upper
  // or lower case made after its directory was listed; another failure as
  // its error value.
  int TryCreateExclusive(std::string_view name, std::string_view contents,
                         bool durable = true);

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
  // failures stop the run, a symbolic link at `name` among them.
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
  // Appends one line and CR LF the same way (the log), gathered with the
  // lines before it until FlushLines.
  void AppendLineKeptOpen(std::string_view name, std::string_view line) {
    appends_.AppendLine(name, line);
  }
  // Writes the lines AppendLineKeptOpen gathered.
  void FlushLines() { appends_.FlushLines(); }
  // A point in the gathered lines, and the take-back of the lines gathered
  // since that are not written yet (those of messages taken back).
  std::uint64_t LinesMark() const { return appends_.LinesMark(); }
  void TakeBackLines(std::uint64_t mark) { appends_.TakeBackLines(mark); }
  // Opens an existing text file for the appends that follow and gives its
  // size, or nullopt when there is no such file. A run of NUL bytes at its
  // end (what a power cut leaves of data that never reached the disk) is
  // cut off first, so that no line is appended behind it.
  std::optional<std::uint64_t> PrepareAppend(std::string_view name);
  // Makes the appends since the last call durable; the files stay open.
  void SyncAppends() { appends_.Sync(); }
  // How many files and directories SyncAppends and SyncDirectories would
  // sync one by one.
  std::size_t UnsyncedChanges() const {
    return appends_.UnsyncedPaths().size() +
           names_.ChangedDirectories().size();
  }
  // The file systems of `directories` (DOS names) and `hostDirectories`
  // synced whole: every append and directory entry there is durable.
  void SyncChanges(const std::vector<std::string>& directories,
                   const std::vector<std::string>& hostDirectories);
  // Closes the files kept open for appending.
  void CloseAppends() { appends_.CloseAll(); }
  // At most this many text files are kept open for appending.
  void SetAppendsKeptOpen(std::size_t files) { appends_.SetCapacity(files); }

  // Makes durable the entries created, renamed or removed in every
  // directory since the last call (fsync of each directory).
  void SyncDirectories();
  // Makes everything written on the file systems of these directories
  // (DOS names) and host directories durable, one call per file system.
  // The directories changed on them count as synced from then on.
  void SyncFileSystems(
      const std::vector<std::string>& directories,
      const std::vector<std::string>& hostDirectories = {});
  // Makes durable the files at `hostPaths`, closed since they were written,
  // through their file systems, and empties the list.
  void SyncClosedFiles(std::vector<std::string>& hostPaths);

  // The host path a file would be written at: the existing file, or the
  // name it would be created by. Stops the run when its directory is
  // missing.
  std::string WritePath(std::string_view name);
  // The host primitives underneath.
  HostFileSystem& host() { return host_; }

  void Truncate(std::string_view name, std::uint64_t size);
  void Remove(std::string_view name);
  void Rename(std::string_view from, std::string_view to);
  void MakeDirectory(std::string_view name);

 private:
  using Found = DosNames::Found;
  using Location = DosNames::Location;

  // Stops the run for a failed host call on the DOS path `full`, naming the
  // host path it maps to.
  [[noreturn]] void Fail(int hostErrno, IoAction action,
                         const std::string& full);
  [[noreturn]] void FailMissingPath(IoAction action, const std::string& full);
  // An existing entry; stops the run when there is none.
  Found ExistingFile(const std::string& full);
  // The host path to write `full` at, existing or to be created (kind
  // kMissing); stops the run when it cannot be.
  Found HostPathForWrite(const std::string& full, bool mayCreate,
                         IoAction action);

  HostFileSystem& host_;
  // The names and the directory cache.
  DosNames names_;
  // The text files kept open for appending.
  TextAppends appends_;
};

}  // namespace kelvarin
