// DOS names on a Linux host: full DOS paths resolved to host paths, the
// directory cache that makes resolving cheap, and directory searches.
//
// Names are resolved one component at a time without regard to case: the
// exact name first, then its lower-case form, then any case variant. New
// files and directories get lower-case host names unless a case variant
// exists, which is used instead. Directory listings are cached and kept up
// to date by the file operations, which report each change (Remember,
// Forget), so a lookup costs at most one listing per directory for the whole
// run, and a listed directory answers every lookup without a system call. A
// file another program adds to a listed directory during the run is seen by
// the next run.
//
// The queries never throw; ListOrStop stops the run (IoStop).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/host/host_fs.h"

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

class DosNames {
 public:
  // Where a full DOS path lies on the host.
  struct Location {
    std::string hostDirectory;  // resolved parent directory
    std::string component;      // last component as written, may be empty
  };
  // An existing host entry.
  struct Found {
    std::string path;  // host path
    HostKind kind = HostKind::kMissing;
    // A regular file of its own as the directory was listed, no link.
    bool listedFile = false;
  };

  // Resolves through `host`, which must outlive this object. The host's
  // current directory is the DOS current directory.
  DosNames(HostFileSystem& host, DriveMap drives);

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
  // The same entries, each handed to `visit` in turn rather than gathered:
  // a mail directory of 65,000 messages needs no second copy of its names.
  void SearchEach(std::string_view pattern, std::uint8_t attributes,
                  const std::function<void(const FoundEntry&)>& visit);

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
  // unmapped drive stays in its DOS form.
  std::string HostName(std::string_view name);

  // The resolved parent directory and last component of a full DOS path;
  // nullopt when its drive is not mapped or a directory on the way is
  // missing. A drive root has an empty component.
  std::optional<Location> Locate(const std::string& full);
  // The existing entry `component` of a host directory, as lookups find it,
  // or nullopt. A link to nothing is no entry.
  std::optional<Found> FindComponent(const std::string& hostDirectory,
                                     std::string_view component);
  // The host path a new file or directory at `at` is created by: the name
  // as written when it was given as a host path, otherwise lower case; a
  // directory named after an existing one plus an extension keeps that
  // one's case.
  std::string NewHostPath(const Location& at, bool directory);

  // Keeps the cached listing of the parent directory true after `hostPath`
  // is created or renamed to (Remember), or removed or renamed away
  // (Forget, which also drops what is cached below a directory); both mark
  // the parent as changed.
  void Remember(const std::string& hostPath, HostKind kind);
  void Forget(const std::string& hostPath);

  // The host directories whose entries changed since they were last marked
  // synced.
  const std::set<std::string>& ChangedDirectories() const {
    return changedDirectories_;
  }
  void MarkSynced(const std::string& hostDirectory) {
    changedDirectories_.erase(hostDirectory);
  }

  // Forgets every directory listing, after files were changed without
  // Remember or Forget (recovery works on host paths).
  void DropListings() { listings_.clear(); }

 private:
  // A directory entry as a listing keeps it; what the file operations
  // learn of it later changes its kind.
  struct Entry {
    std::string name;
    mutable HostKind kind = HostKind::kFile;
    bool link = false;
  };
  // Orders entries by their names ignoring case, the case variants of one
  // name side by side in name order, and finds them by a name in any case.
  struct IgnoringCase {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const;
    bool operator()(const Entry& a, std::string_view b) const;
    bool operator()(std::string_view a, const Entry& b) const;
  };
  // A directory's entries, so lookups and updates cost O(log n) however
  // large the directory is; one small node an entry (65,000 messages are
  // 65,000 entries), the name stored once.
  struct Listing {
    std::set<Entry, IgnoringCase> entries;
  };
  // A file name given as a host path: found and created as written.
  struct WrittenName {
    std::string hostDirectory;
    std::string lower;
    std::string written;
  };

  std::optional<std::string> HostRootFor(const std::string& full) const;
  // The cached listing of a directory, listed on first use; an empty one
  // (not kept) when it cannot be listed.
  const Listing& ListingOf(const std::string& hostDirectory);
  static void AddEntry(Listing& listing, HostEntry entry);
  // Keeps `entries` as the listing of the directory.
  const Listing& FileListing(const std::string& hostDirectory,
                             std::vector<HostEntry>& entries);
  const std::string* WrittenNameOf(const std::string& hostDirectory,
                                   const std::string& lower) const;

  HostFileSystem& host_;
  DriveMap drives_;
  std::string currentDos_;
  std::string currentHost_;
  // Host directories by upper-case full DOS path.
  std::unordered_map<std::string, std::string> directoryCache_;
  std::unordered_map<std::string, Listing> listings_;
  Listing emptyListing_;  // what a directory that cannot be listed shows
  std::vector<WrittenName> writtenNames_;  // two at most
  std::set<std::string> changedDirectories_;
};

}  // namespace kelvarin
