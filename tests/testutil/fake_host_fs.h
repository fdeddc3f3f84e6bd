// An in-memory host file system for tests, with failure injection and a
// model of what a power cut keeps.
//
// Every file has what the running system sees (its contents) and what the
// disk holds (its contents as of its last sync), and every directory has
// the entries the running system sees and those the disk holds (as of its
// last sync). Sync makes one file's data durable, SyncDirectory the entries
// of one directory (files and directories created, removed or renamed in
// it), SyncFileSystem everything. PowerCut brings the host back as the disk
// holds it, as leveldb's fault-injection environment does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/host_fs.h"

namespace kelvarin {

// What a power cut leaves of a file whose data was changed since its last
// sync. Directory entries come back as synced in every case.
enum class UnsyncedData {
  kDropped,    // the synced contents exactly
  kNulFilled,  // the new size, NUL bytes for what was not synced (ext4
               // with delayed allocation: the size reached the disk, the
               // data did not)
  kOldSize,    // the synced size, but the bytes rewritten inside it kept
               // (an overwritten end marker reached the disk, the data
               // appended behind it did not)
  kKept,       // everything written (written back before the cut)
};

// FailNthWrite's error that is a std::bad_alloc thrown.
inline constexpr int kOutOfMemory = -1000;

class FakeHostFileSystem : public HostFileSystem {
 public:
  FakeHostFileSystem();

  // Test verbs. Paths are absolute host paths; parents are made as needed.
  // What they add is on disk (durable) at once.
  // A file added here has no birth time unless `created` gives one.
  void AddFile(const std::string& path, const std::string& contents = "",
               const LocalTime& lastWrite = LocalTime{},
               std::optional<LocalTime> created = std::nullopt);
  void AddDirectory(const std::string& path);
  // Removes an empty directory, as another program (a mailer) would.
  void RemoveDirectory(const std::string& path) { nodes_.erase(path); }
  // A symbolic link whose target does not exist: listed, but no entry;
  // StatEntry gives it `lastWrite`, and the run's own files (OpensOwnFile)
  // are refused there (kSymbolicLink).
  void AddDanglingLink(const std::string& path,
                       const LocalTime& lastWrite = LocalTime{});
  void SetCurrentDirectory(const std::string& path) { current_ = path; }
  // Takes write permission from a file or directory, as a file owned by
  // another user: CanWrite answers EACCES, and so do opening the file for
  // writing and creating, renaming or removing entries of the directory.
  void SetReadOnly(const std::string& path) { readOnly_.insert(path); }
  // The last-write time files get from now on when they are created or
  // written, and the birth time of those created; until this is called
  // they keep theirs (LocalTime{} for new ones, which reads as long ago,
  // and no birth time, as on a file system that keeps none).
  void SetWriteTime(const LocalTime& time) { writeTime_ = time; }
  // Makes the next call of the named operation ("Open", "Lock", "List",
  // "WriteAt", "Append", "ReadFile", "Remove", "Rename", "MakeDirectory",
  // "Truncate", "Close", "Sync", "SyncDirectory", "SyncFileSystem",
  // "Stat") on `path` fail with `err`; the operations of an open file count
  // as those of its path (reading as "ReadFile"). "Stat" is the status read
  // of an open file, and the one every Open makes after opening (and
  // creating) the file, as the real host does. A failing WriteAt or Append
  // first writes half of its data, as a disk that fills up halfway does.
  void FailOn(const std::string& operation, const std::string& path, int err);
  // Makes the n-th write operation from now on (1 for the next) fail with
  // `err`, whatever its path; with kOutOfMemory it throws std::bad_alloc
  // instead, as memory running out just before it. Write operations are:
  // opening for anything but reading (taking a lock included), WriteAt, Append,
  // Truncate, Rename, Remove, MakeDirectory, the sync calls, and the close of a
  // file opened for writing; the writes of an open file count as such. Counting
  // restarts.
  void FailNthWrite(int n, int err);
  // How many write operations were made since the last FailNthWrite, and
  // whether its failure was injected.
  int writeCalls() const { return writeCalls_; }
  bool nthWriteFailed() const { return nthWriteFailed_; }
  // The operation and path that failed as the n-th write and which write
  // of that operation on that path it was ("Append /x/y.log #2"), "" before
  // then.
  const std::string& failedWrite() const { return failedWrite_; }

  // The process dies (or the power goes) at the n-th operation from now
  // that can change the disk (1 for the next): the write operations of
  // FailNthWrite but the close, which changes nothing. That operation and
  // every later one that could change the disk (the close of a file
  // included) fails with EIO and changes nothing, so whatever the dying
  // run still tries, its destructors included, leaves the host as it was
  // at the cut. Reads go on answering: they change nothing either. Reads
  // are not counted, since a stop at a read leaves the disk as the stop at
  // the next change does. Counting restarts.
  void StopAt(int n);
  // Whether the stop came, and at which operation ("Append /x/y.out #3").
  bool stopped() const { return stopped_; }
  const std::string& stoppedAt() const { return stoppedAt_; }
  // How many operations that can change the disk were made since StopAt.
  int changeCalls() const { return changeCalls_; }
  // After a kill: the page cache survives, everything stays as the running
  // system saw it, and operations work again.
  void Resume();
  // After a power cut: every file and directory comes back as the disk
  // holds it (unsynced new entries gone, unsynced removals and renames
  // undone, file data as `unsynced` says), all of it durable, and
  // operations work again.
  void PowerCut(UnsyncedData unsynced);

  // The paths of all regular files, in order.
  std::vector<std::string> Files() const;

  bool Exists(const std::string& path) const;
  std::string Contents(const std::string& path) const;
  // How many times List was called, to show that lookups are cached.
  int listCalls() const { return listCalls_; }
  // How many times Stat was called, to show that names come from listings.
  int statCalls() const { return statCalls_; }
  // Files open now.
  int openFiles() const { return openFiles_; }
  const std::vector<std::string>& created() const { return created_; }
  const std::vector<std::string>& removed() const { return removed_; }

  std::string CurrentDirectory() override { return current_; }
  HostStat Stat(const std::string& path) override;
  HostStat StatEntry(const std::string& path) override;
  int Open(const std::string& path, OpenMode mode,
           std::unique_ptr<HostFile>& file) override;
  // Always granted unless a failure is set for "Lock". A shared lock is
  // the file opened for reading, an exclusive one for appending.
  int Lock(const std::string& path, int waitSeconds, LockMode mode,
           std::unique_ptr<HostFile>& lock) override;
  int List(const std::string& directory,
           std::vector<HostEntry>& entries) override;
  int ReadFile(const std::string& path, std::string& contents) override;
  int ReadAt(const std::string& path, std::uint64_t offset, std::size_t size,
             std::string& contents) override;
  int WriteAt(const std::string& path, std::uint64_t offset,
              std::string_view data, OpenMode mode) override;
  int Append(const std::string& path, std::string_view data) override;
  int Truncate(const std::string& path, std::uint64_t size) override;
  // Directories are not renamed by the program; renaming one here moves
  // its entry alone.
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int CanWrite(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  int SyncFileSystem(const std::string& path) override;
  int CreateExclusive(const std::string& path, std::string_view contents,
                      bool durable = true) override;
  std::string MountId(const std::string&) override {
    return "mount-" + std::to_string(mounts_);
  }
  // The file system is unmounted and mounted again (after a power cut).
  void Remount() { ++mounts_; }
  // How many sync calls (files, directories, file systems) were made.
  int syncCalls() const { return syncCalls_; }

 private:
  // A file's data, shared by the entries that name it now and on disk, so
  // that a rename or a removal keeps it whole for the other.
  struct FileData {
    std::string contents;  // as the running system sees it
    std::string synced;    // as the disk holds it
    LocalTime lastWrite;
    std::optional<LocalTime> created;
    std::uint64_t inode = 0;
  };
  struct Node {
    bool isDirectory = false;
    bool dangling = false;
    LocalTime linkWrite;             // a dangling link's own last write
    std::shared_ptr<FileData> data;  // regular files only
  };
  class File;
  int Failure(const std::string& operation, const std::string& path);
  // Failure() for a write operation, which also counts towards the n-th.
  int WriteFailure(const std::string& operation, const std::string& path);
  // EIO once the process is stopped: at or after the stop's operation,
  // when `counted` (an operation that can change the disk), else after it.
  int StopFailure(const std::string& operation, const std::string& path,
                  bool counted = true);
  bool ParentIsDirectory(const std::string& path) const;
  // EACCES when `path` is read-only (SetReadOnly), or when it is to be
  // created or removed (`entry`) and its directory is.
  int Denied(const std::string& path, bool entry) const;
  // A new regular file at `path` (not on disk until synced).
  Node& CreateFile(const std::string& path);
  void Touch(FileData& data) const {
    if (writeTime_) data.lastWrite = *writeTime_;
  }

  // The entries the running system sees, and those the disk holds.
  std::map<std::string, Node> nodes_;
  std::map<std::string, Node> durable_;
  std::map<std::pair<std::string, std::string>, int> failures_;
  std::set<std::string> readOnly_;
  std::string current_ = "/";
  std::optional<LocalTime> writeTime_;
  int writeCalls_ = 0;
  int failNthWrite_ = 0;
  int failNthWriteErr_ = 0;
  bool nthWriteFailed_ = false;
  std::string failedWrite_;
  std::map<std::string, int> writesByPath_;
  int changeCalls_ = 0;
  int stopAt_ = 0;
  bool stopped_ = false;
  std::string stoppedAt_;
  std::map<std::string, int> changesByPath_;
  int listCalls_ = 0;
  int statCalls_ = 0;
  int openFiles_ = 0;
  int syncCalls_ = 0;
  int mounts_ = 1;
  std::uint64_t nextInode_ = 100;
  std::vector<std::string> created_;
  std::vector<std::string> removed_;
};

}  // namespace kelvarin
