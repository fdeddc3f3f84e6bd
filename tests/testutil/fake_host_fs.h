// An in-memory host file system for tests, with failure injection.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host_fs.h"

namespace kelvarin {

class FakeHostFileSystem : public HostFileSystem {
 public:
  FakeHostFileSystem();

  // Test verbs. Paths are absolute host paths; parents are made as needed.
  void AddFile(const std::string& path, const std::string& contents = "",
               const LocalTime& lastWrite = LocalTime{});
  void AddDirectory(const std::string& path);
  // Removes an empty directory, as another program (a mailer) would.
  void RemoveDirectory(const std::string& path) { nodes_.erase(path); }
  // A symbolic link whose target does not exist: listed, but no entry.
  void AddDanglingLink(const std::string& path);
  void SetCurrentDirectory(const std::string& path) { current_ = path; }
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
  // `err`, whatever its path. Write operations are: opening for anything
  // but reading (taking a lock included), WriteAt, Append, Truncate,
  // Rename, Remove, MakeDirectory, the sync calls, and the close of a file
  // opened for writing; the writes of an open file count as such. Counting restarts.
  void FailNthWrite(int n, int err);
  // How many write operations were made since the last FailNthWrite, and
  // whether its failure was injected.
  int writeCalls() const { return writeCalls_; }
  bool nthWriteFailed() const { return nthWriteFailed_; }
  // The operation and path that failed as the n-th write and which write
  // of that operation on that path it was ("Append /x/y.log #2"), "" before
  // then.
  const std::string& failedWrite() const { return failedWrite_; }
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
  int Open(const std::string& path, OpenMode mode,
           std::unique_ptr<HostFile>& file) override;
  // Always granted unless a failure is set for "Lock".
  int Lock(const std::string& path, int waitSeconds,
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
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  int SyncFileSystem(const std::string& path) override;
  std::string MountId(const std::string&) override {
    return "mount-" + std::to_string(mounts_);
  }
  // The file system is unmounted and mounted again (after a power cut).
  void Remount() { ++mounts_; }
  // How many sync calls (files, directories, file systems) were made.
  int syncCalls() const { return syncCalls_; }

 private:
  struct Node {
    bool isDirectory = false;
    bool dangling = false;
    std::string contents;
    LocalTime lastWrite;
  };
  class File;
  int Failure(const std::string& operation, const std::string& path);
  // Failure() for a write operation, which also counts towards the n-th.
  int WriteFailure(const std::string& operation, const std::string& path);
  bool ParentIsDirectory(const std::string& path) const;

  std::map<std::string, Node> nodes_;
  std::map<std::pair<std::string, std::string>, int> failures_;
  std::string current_ = "/";
  int writeCalls_ = 0;
  int failNthWrite_ = 0;
  int failNthWriteErr_ = 0;
  bool nthWriteFailed_ = false;
  std::string failedWrite_;
  std::map<std::string, int> writesByPath_;
  int listCalls_ = 0;
  int statCalls_ = 0;
  int openFiles_ = 0;
  int syncCalls_ = 0;
  int mounts_ = 1;
  std::vector<std::string> created_;
  std::vector<std::string> removed_;
};

}  // namespace kelvarin
