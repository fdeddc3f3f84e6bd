// A copy-on-write layer over a host file system, for a run that must write
// nothing: what it reads comes from the disk until the run writes it; from
// then on the written state lives in memory. Files created, written,
// removed or renamed and directories made exist only in this layer, syncs
// do nothing, and the disk underneath is only ever read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_fs.h"

namespace kelvarin {

class CopyOnWriteFileSystem : public HostFileSystem {
 public:
  // Reads `disk`, which must outlive this object; files written get their
  // times from `clock`.
  CopyOnWriteFileSystem(HostFileSystem& disk, const Clock& clock);
  ~CopyOnWriteFileSystem() override;

  // What the run would leave changed on the disk, by host path.
  enum class ChangeKind {
    kCreated,           // a file that is not on the disk
    kChanged,           // a file on the disk, written or replaced
    kRemoved,           // a file on the disk, removed
    kDirectoryCreated,  // a directory that is not on the disk
  };
  struct Change {
    std::string path;
    ChangeKind kind = ChangeKind::kCreated;
    std::uint64_t size = 0;  // of the file as the run leaves it
  };
  // Every change in host path order; a file created and removed again, or
  // renamed back, is none.
  std::vector<Change> Changes();

  // Text appended to a file (a list, the queue, the log) and where.
  struct Appended {
    std::string path;
    std::string text;
  };
  // The appends made since the last call, in order.
  std::vector<Appended> TakeAppends();

  std::string CurrentDirectory() override;
  HostStat Stat(const std::string& path) override;
  HostStat StatEntry(const std::string& path) override;
  int Open(const std::string& path, OpenMode mode,
           std::unique_ptr<HostFile>& file) override;
  // A lock file on the disk is locked there, shared whatever `mode` says,
  // and let go at once: the run waits, as a real run would, for a run that
  // holds the node directory, but does not keep a real run waiting and
  // needs only read permission. A missing lock file is not waited for. The
  // lock it hands out is a file of this layer.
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
  // Files only: the program renames no directory.
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  int SyncFileSystem(const std::string& path) override;
  int CreateExclusive(const std::string& path, std::string_view contents,
                      bool durable = true) override;
  std::string MountId(const std::string& path) override;
  // As the disk judges it: a path made in this layer, as its parent on the
  // disk.
  int CanWrite(const std::string& path) override;

 private:
  class File;
  // Files this layer creates get inode numbers of their own from here on,
  // above any the disk hands out.
  static constexpr std::uint64_t kLayerInodes = std::uint64_t{1} << 62;
  std::uint64_t createdFiles_ = 0;
  // A file's contents in this layer, shared by the open files and the entry
  // that name it, so that a rename or a removal keeps it whole for them.
  struct Data {
    std::string contents;
    LocalTime lastWrite;
    std::optional<LocalTime> created;  // a new file's is the layer's clock
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string origin;    // the disk file it was copied from, if any
    bool written = false;  // changed since it was copied (or new)
  };
  // What this layer says about a path; paths it does not hold are as on
  // the disk.
  struct Entry {
    enum Kind { kFile, kDirectory, kGone } kind = kFile;
    std::shared_ptr<Data> data;  // kFile only
    std::uint64_t device = 0;    // kDirectory only
  };

  // The entry of `path` in this layer, or nullptr when the disk answers.
  Entry* Find(const std::string& path);
  // `path`, or its nearest ancestor that this layer has not written: what
  // the disk answers for it.
  std::string OnDiskAncestor(std::string path);
  // Whether `path` names a directory, here or on the disk.
  bool IsDirectory(const std::string& path);
  // A new empty file at `path` (its parent must be a directory), or the
  // failure.
  int CreateFile(const std::string& path, std::shared_ptr<Data>& data);
  // The disk file at `path` copied into this layer, or the failure.
  int CopyUp(const std::string& path, std::shared_ptr<Data>& data);
  // The data a disk file opened as `disk` at `path` gets once written: the
  // entry's when the layer holds one, else a copy of the disk file (named
  // by no path when the path was removed since); or the failure.
  int DataForWrite(const std::string& path, HostFile& disk,
                   std::shared_ptr<Data>& data);
  // Whether a symbolic link stands at `path` on the disk.
  bool LinkOnDisk(const std::string& path);
  void Touch(Data& data) const;
  void NoteAppend(const std::string& path, std::string_view text);

  HostFileSystem& disk_;
  const Clock& clock_;
  std::map<std::string, Entry> entries_;
  std::vector<Appended> appends_;
};

}  // namespace kelvarin
