// The real host file system, on POSIX calls.
#pragma once

#include "platform/host/host_fs.h"

namespace kelvarin {

class PosixFileSystem : public HostFileSystem {
 public:
  // The journal takes this as its node directory, and drops it plus a following slash from the
  // host paths it records.
  std::string CurrentDirectory() override;
  // The journal reads the device and inode numbers from this to tie its first record to the node
  // directory.
  HostStat Stat(const std::string& path) override;
  HostStat StatEntry(const std::string& path) override;
  // The opened file comes back through `file`, a unique_ptr the caller then owns.
  int Open(const std::string& path, OpenMode mode,
           std::unique_ptr<HostFile>& file) override;
  // The held lock also comes back as a file object through `lock`, owned by the caller.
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
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int CanWrite(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  int SyncFileSystem(const std::string& path) override;
  // An empty result makes StorageInstance return an empty instance, so nothing is keyed to an
  // unknown mount.
  std::string MountId(const std::string& path) override;
  // A call without `durable` asks for the durable form.
  int CreateExclusive(const std::string& path, std::string_view contents,
                      bool durable = true) override;

 private:
  // Listed files are opened without updating their access time while the
  // kernel allows it (it does for the files' owner).
  bool noAccessTime_ = true;
};

}  // namespace kelvarin
