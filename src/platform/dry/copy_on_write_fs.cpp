/*
 * Puts an in-memory layer over a host file system: a path the layer has no entry for is read from
 * the disk, and every create, write, rename, removal and new directory is kept in `entries_`, an
 * ordered map from host path to a file, a directory or a removal mark. A file's contents live in a
 * shared `Data` object, held both by the path's entry and by each open `File`, so a rename or
 * removal does not cut off handles that are already open. A file on the disk is copied into the
 * layer whole, on its first write or rename. `Changes` compares the entries with the disk to list
 * what the run changed, and `TakeAppends` hands over the text appended since its last call. The
 * layer asks the disk only to read, stat, list and lock shared, never to write.
 */
#include "platform/dry/copy_on_write_fs.h"

#include <cerrno>
#include <utility>

namespace kelvarin {

// An open file: a file of the layer, or a disk file read from the disk
// until the first write, which copies it into the layer. A disk file that
// is only read is never copied, so a run over many messages keeps in memory
// only what it changed.
class CopyOnWriteFileSystem::File : public HostFile {
 public:
  // A handle on the layer's data, shared with the path's entry, so writes through it show in
  // `Stat`, `List` and `Changes` at once.
  File(CopyOnWriteFileSystem& layer, std::string path,
       std::shared_ptr<Data> data)
      : layer_(layer), path_(std::move(path)), data_(std::move(data)) {}
  // A handle on a disk file, opened for reading; it stays on the disk until the first write.
  File(CopyOnWriteFileSystem& layer, std::string path,
       std::unique_ptr<HostFile> disk)
      : layer_(layer), path_(std::move(path)), disk_(std::move(disk)) {}

  // `created` keeps its default here; only the path-based `Stat` gives the creation time.
  int Stat(HostStat& stat) override {
    if (closed_) return EBADF;
    if (!data_) return disk_->Stat(stat);
    stat = HostStat{};
    stat.kind = HostKind::kFile;
    stat.size = data_->contents.size();
    stat.lastWrite = data_->lastWrite;
    stat.device = data_->device;
    stat.inode = data_->inode;
    return 0;
  }
  int ReadAt(std::uint64_t offset, std::size_t size,
             std::string& contents) override {
    if (closed_) return EBADF;
    if (!data_) return disk_->ReadAt(offset, size, contents);
    const std::string& all = data_->contents;
    // A read at or past the end gives an empty string, and `substr` cuts a read that runs past the
    // end.
    contents = offset < all.size() ? all.substr(offset, size) : std::string();
    return 0;
  }
  int WriteAt(std::uint64_t offset, std::string_view data) override {
    if (int err = ForWrite()) return err;
    std::string& contents = data_->contents;
    // Writing past the end pads the gap with NUL: 10 bytes of contents, offset 12 and 3 bytes of
    // data give 15 bytes, with bytes 10 and 11 NUL.
    if (contents.size() < offset + data.size())
      contents.resize(offset + data.size(), '\0');
    contents.replace(offset, data.size(), data);
    layer_.Touch(*data_);
    return 0;
  }
  int Append(std::string_view data) override {
    if (int err = ForWrite()) return err;
    data_->contents.append(data);
    layer_.Touch(*data_);
    // Unlike `WriteAt` and `Truncate`, an append is also recorded for `TakeAppends`.
    layer_.NoteAppend(path_, data);
    return 0;
  }
  int Truncate(std::uint64_t size) override {
    if (int err = ForWrite()) return err;
    // A larger size pads with NUL, a smaller one cuts the contents.
    data_->contents.resize(size, '\0');
    layer_.Touch(*data_);
    return 0;
  }
  // Nothing is held outside memory, so there is nothing to sync; only a closed handle fails.
  int Sync() override { return closed_ ? EBADF : 0; }
  int Close() override {
    if (closed_) return EBADF;
    closed_ = true;
    // A second `Close` gives EBADF; the layer data stays alive while the entry or another handle
    // holds it.
    disk_.reset();
    return 0;
  }

 private:
  // The layer's data for a write, copied from the disk on the first one.
  int ForWrite() {
    if (closed_) return EBADF;
    if (data_) return 0;
    // Shares the path's layer data if it has any, else copies the disk file in whole.
    if (int err = layer_.DataForWrite(path_, *disk_, data_)) return err;
    // From here on, reads go to the layer data as well.
    disk_.reset();
    return 0;
  }

  CopyOnWriteFileSystem& layer_;
  std::string path_;
  // While the handle is open, exactly one of `data_` and `disk_` is set: the first write moves it
  // from `disk_` to `data_`.
  std::shared_ptr<Data> data_;
  std::unique_ptr<HostFile> disk_;
  bool closed_ = false;
};

CopyOnWriteFileSystem::CopyOnWriteFileSystem(HostFileSystem& disk,
                                             const Clock& clock)
    : disk_(disk), clock_(clock) {}

CopyOnWriteFileSystem::~CopyOnWriteFileSystem() = default;

CopyOnWriteFileSystem::Entry* CopyOnWriteFileSystem::Find(
    const std::string& path) {
  auto found = entries_.find(path);
  return found == entries_.end() ? nullptr : &found->second;
}

bool CopyOnWriteFileSystem::IsDirectory(const std::string& path) {
  return Stat(path).kind == HostKind::kDirectory;
}

// Each change through `Touch` marks the data written, which `Changes` reports as a change even
// when the path exists on the disk.
void CopyOnWriteFileSystem::Touch(Data& data) const {
  data.lastWrite = clock_.Now();
  data.written = true;
}

void CopyOnWriteFileSystem::NoteAppend(const std::string& path,
                                       std::string_view text) {
  // Back-to-back appends to one path are merged: appends to log, log, queue, log give three
  // records.
  if (!appends_.empty() && appends_.back().path == path) {
    appends_.back().text += text;
  } else {
    appends_.push_back({path, std::string(text)});
  }
}

int CopyOnWriteFileSystem::CreateFile(const std::string& path,
                                      std::shared_ptr<Data>& data) {
  HostStat parent = Stat(HostParent(path));
  if (parent.kind != HostKind::kDirectory) return ENOENT;
  data = std::make_shared<Data>();
  data->device = parent.device;
  // Files made in the layer get numbers counting up from `kLayerInodes`, the first one
  // `kLayerInodes + 1`.
  data->inode = kLayerInodes + ++createdFiles_;
  Touch(*data);
  data->created = data->lastWrite;
  entries_[path] = Entry{Entry::kFile, data, 0};
  return 0;
}

int CopyOnWriteFileSystem::CopyUp(const std::string& path,
                                  std::shared_ptr<Data>& data) {
  std::unique_ptr<HostFile> disk;
  if (int err = disk_.Open(path, OpenMode::kRead, disk)) return err;
  // Used by `Rename`, which moves the data of a file that no handle has written yet.
  if (int err = DataForWrite(path, *disk, data)) return err;
  return disk->Close();
}

int CopyOnWriteFileSystem::DataForWrite(const std::string& path, HostFile& disk,
                                        std::shared_ptr<Data>& data) {
  Entry* entry = Find(path);
  // Another handle already copied the file in, or the layer created it: this handle shares that
  // data instead of making a second copy.
  if (entry != nullptr && entry->kind == Entry::kFile) {
    data = entry->data;
    return 0;
  }
  HostStat stat;
  if (int err = disk.Stat(stat)) return err;
  auto copy = std::make_shared<Data>();
  // The whole file, `stat.size` bytes from offset 0, is read into memory.
  if (int err = disk.ReadAt(0, stat.size, copy->contents)) return err;
  copy->lastWrite = stat.lastWrite;
  copy->device = stat.device;
  copy->inode = stat.inode;
  // The same file on the disk, born when it was; an open file's status
  // does not give that.
  copy->created = disk_.Stat(path).created;
  copy->origin = path;
  // A path removed since the file was opened names it no more: what is
  // written to the open file goes nowhere, as on the disk.
  if (entry == nullptr) entries_[path] = Entry{Entry::kFile, copy, 0};
  data = std::move(copy);
  return 0;
}

std::vector<CopyOnWriteFileSystem::Change> CopyOnWriteFileSystem::Changes() {
  std::vector<Change> changes;
  // The disk is asked about each entry again, so the list reflects the disk as it is now.
  for (const auto& [path, entry] : entries_) {
    HostKind onDisk = disk_.StatEntry(path).kind;
    switch (entry.kind) {
      case Entry::kFile:
        if (onDisk == HostKind::kMissing) {
          changes.push_back(
              {path, ChangeKind::kCreated, entry.data->contents.size()});
        } else if (entry.data->written || entry.data->origin != path) {
          changes.push_back(
              {path, ChangeKind::kChanged, entry.data->contents.size()});
        }
        break;
      case Entry::kDirectory:
        // A directory counts only when the disk lacks it.
        if (onDisk == HostKind::kMissing)
          changes.push_back({path, ChangeKind::kDirectoryCreated, 0});
        break;
      case Entry::kGone:
        // A removal counts only when the disk still has the entry, so removing a file created in
        // the layer reports nothing.
        if (onDisk != HostKind::kMissing)
          changes.push_back({path, ChangeKind::kRemoved, 0});
        break;
    }
  }
  return changes;
}

std::vector<CopyOnWriteFileSystem::Appended>
CopyOnWriteFileSystem::TakeAppends() {
  // Leaves the record empty, so each append is handed over once.
  return std::exchange(appends_, {});
}

std::string CopyOnWriteFileSystem::CurrentDirectory() {
  return disk_.CurrentDirectory();
}

HostStat CopyOnWriteFileSystem::Stat(const std::string& path) {
  Entry* entry = Find(path);
  // Paths the layer never touched report the disk's own status.
  if (entry == nullptr) return disk_.Stat(path);
  HostStat stat;
  switch (entry->kind) {
    case Entry::kFile:
      stat.kind = HostKind::kFile;
      stat.size = entry->data->contents.size();
      stat.lastWrite = entry->data->lastWrite;
      stat.created = entry->data->created;
      stat.device = entry->data->device;
      stat.inode = entry->data->inode;
      break;
    case Entry::kDirectory:
      stat.kind = HostKind::kDirectory;
      // A layer directory has no write time of its own and reports the clock's current time.
      stat.lastWrite = clock_.Now();
      stat.device = entry->device;
      break;
    // A removed path gives a default-constructed stat.
    case Entry::kGone:
      break;
  }
  return stat;
}

HostStat CopyOnWriteFileSystem::StatEntry(const std::string& path) {
  // What this layer holds is never a link.
  if (Find(path) == nullptr) return disk_.StatEntry(path);
  return Stat(path);
}

int CopyOnWriteFileSystem::Open(const std::string& path, OpenMode mode,
                                std::unique_ptr<HostFile>& file) {
  // A removal mark leads neither to an error nor to the disk: it passes on to the create at the
  // end.
  if (Entry* entry = Find(path); entry != nullptr) {
    if (entry->kind == Entry::kDirectory) return EISDIR;
    if (entry->kind == Entry::kFile) {
      if (mode == OpenMode::kCreateNew) return EEXIST;
      if (mode == OpenMode::kReplace) {
        // The shared contents are emptied, so handles already open on this file see the empty file
        // too.
        entry->data->contents.clear();
        Touch(*entry->data);
      }
      file = std::make_unique<File>(*this, path, entry->data);
      return 0;
    }
  } else if (OpensOwnFile(mode) && LinkOnDisk(path)) {
    // Refused as the run's own open refuses it, one that leads nowhere too.
    return kSymbolicLink;
  } else if (HostStat stat = disk_.Stat(path);
             stat.kind != HostKind::kMissing) {
    if (mode == OpenMode::kCreateNew) return EEXIST;
    // Opened on the disk for reading only; a directory, a FIFO or a file
    // that cannot be read fails here as the run's own open would.
    std::unique_ptr<HostFile> disk;
    // The disk file is opened for reading whatever the mode, so a file the run could not read
    // fails here with the disk's error.
    if (int err = disk_.Open(path, OpenMode::kRead, disk)) return err;
    // Replacing never copies the old contents: the layer starts empty, with the disk file's device
    // and inode.
    if (mode == OpenMode::kReplace) {
      auto data = std::make_shared<Data>();
      data->device = stat.device;
      data->inode = stat.inode;
      data->origin = path;
      Touch(*data);
      entries_[path] = Entry{Entry::kFile, data, 0};
      file = std::make_unique<File>(*this, path, std::move(data));
    } else {
      // This disk handle stays with the `File` until the first write copies the file into the
      // layer.
      file = std::make_unique<File>(*this, path, std::move(disk));
    }
    return 0;
  }
  // Nothing there.
  if (OpensExistingOnly(mode)) return ENOENT;
  std::shared_ptr<Data> data;
  if (int err = CreateFile(path, data)) return err;
  file = std::make_unique<File>(*this, path, std::move(data));
  return 0;
}

bool CopyOnWriteFileSystem::LinkOnDisk(const std::string& path) {
  std::unique_ptr<HostFile> disk;
  // The handle is only a probe and is dropped when this returns.
  return disk_.Open(path, OpenMode::kOwnRead, disk) == kSymbolicLink;
}

int CopyOnWriteFileSystem::Lock(const std::string& path, int waitSeconds,
                                LockMode, std::unique_ptr<HostFile>& lock) {
  // The lock file on the disk is only read: a shared lock waits for a run
  // that holds it but needs no write permission, and a missing file is not
  // created (nor waited for).
  if (Find(path) == nullptr) {
    std::unique_ptr<HostFile> held;
    // `held` is dropped at the end of this block, so the shared lock only waits for another holder
    // and is not kept.
    int err = disk_.Lock(path, waitSeconds, LockMode::kShared, held);
    if (err != 0 && err != ENOENT) return err;
  }
  // `kCreate` makes a layer file when the path is missing, so the lock file never reaches the
  // disk.
  return Open(path, OpenMode::kCreate, lock);
}

int CopyOnWriteFileSystem::List(const std::string& directory,
                                std::vector<HostEntry>& entries) {
  entries.clear();
  // An ordered map, so entries come out sorted by name, and a layer entry replaces a disk entry of
  // the same name.
  std::map<std::string, HostKind> merged;
  if (Entry* entry = Find(directory); entry != nullptr) {
    if (entry->kind == Entry::kGone) return ENOENT;
    if (entry->kind == Entry::kFile) return ENOTDIR;
    // A directory made in this layer has nothing on the disk.
  } else {
    std::vector<HostEntry> onDisk;
    if (int err = disk_.List(directory, onDisk)) return err;
    for (HostEntry& item : onDisk) merged[std::move(item.name)] = item.kind;
  }
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.starts_with(prefix); ++it) {
    std::string name = it->first.substr(prefix.size());
    // With directory `/a` the prefix is `/a/`: `/a/x` lists as `x`, while `/a/b/c` belongs to
    // `/a/b` and is skipped.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    switch (it->second.kind) {
      case Entry::kFile:
        merged[name] = HostKind::kFile;
        break;
      case Entry::kDirectory:
        merged[name] = HostKind::kDirectory;
        break;
      case Entry::kGone:
        // A removed name hides the disk's entry.
        merged.erase(name);
        break;
    }
  }
  entries.reserve(merged.size());
  for (auto& [name, kind] : merged) entries.push_back({name, kind});
  return 0;
}

int CopyOnWriteFileSystem::ReadFile(const std::string& path,
                                    std::string& contents) {
  contents.clear();
  Entry* entry = Find(path);
  if (entry == nullptr) return disk_.ReadFile(path, contents);
  if (entry->kind == Entry::kDirectory) return EISDIR;
  if (entry->kind == Entry::kGone) return ENOENT;
  contents = entry->data->contents;
  return 0;
}

int CopyOnWriteFileSystem::ReadAt(const std::string& path, std::uint64_t offset,
                                  std::size_t size, std::string& contents) {
  Entry* entry = Find(path);
  if (entry == nullptr) return disk_.ReadAt(path, offset, size, contents);
  if (entry->kind == Entry::kDirectory) return EISDIR;
  if (entry->kind == Entry::kGone) return ENOENT;
  const std::string& all = entry->data->contents;
  contents = offset < all.size() ? all.substr(offset, size) : std::string();
  return 0;
}

int CopyOnWriteFileSystem::WriteAt(const std::string& path,
                                   std::uint64_t offset, std::string_view data,
                                   OpenMode mode) {
  std::unique_ptr<HostFile> file;
  if (int err = Open(path, mode, file)) return err;
  // The handle is dropped when this returns, without `Close`.
  return file->WriteAt(offset, data);
}

int CopyOnWriteFileSystem::Append(const std::string& path,
                                  std::string_view data) {
  std::unique_ptr<HostFile> file;
  if (int err = Open(path, OpenMode::kAppend, file)) return err;
  return file->Append(data);
}

int CopyOnWriteFileSystem::Truncate(const std::string& path,
                                    std::uint64_t size) {
  std::unique_ptr<HostFile> file;
  // `kExisting`, so a missing file is not created just to be truncated.
  if (int err = Open(path, OpenMode::kExisting, file)) return err;
  return file->Truncate(size);
}

int CopyOnWriteFileSystem::Rename(const std::string& from,
                                  const std::string& to) {
  HostKind kind = Stat(from).kind;
  if (kind == HostKind::kMissing) return ENOENT;
  // Only regular files are renamed; a directory gives ENOTSUP.
  if (kind != HostKind::kFile) return ENOTSUP;
  if (!IsDirectory(HostParent(to))) return ENOENT;
  if (IsDirectory(to)) return EISDIR;
  // Renaming a file to its own path succeeds, but only after the checks above.
  if (from == to) return 0;
  std::shared_ptr<Data> data;
  if (Entry* entry = Find(from); entry != nullptr) {
    data = entry->data;
  } else if (int err = CopyUp(from, data)) {
    return err;
  }
  // The target shares the data object, so handles open on `from` keep writing into the renamed
  // file.
  entries_[to] = Entry{Entry::kFile, std::move(data), 0};
  entries_[from] = Entry{Entry::kGone, nullptr, 0};
  return 0;
}

int CopyOnWriteFileSystem::Remove(const std::string& path) {
  // As unlink: a link is removed itself, also one that leads nowhere.
  HostKind kind = StatEntry(path).kind;
  if (kind == HostKind::kMissing) return ENOENT;
  if (kind == HostKind::kDirectory) return EISDIR;
  // Handles open on the path keep their data. A disk-backed handle that writes later gets a
  // private copy that no path names.
  entries_[path] = Entry{Entry::kGone, nullptr, 0};
  return 0;
}

int CopyOnWriteFileSystem::MakeDirectory(const std::string& path) {
  if (Stat(path).kind != HostKind::kMissing) return EEXIST;
  HostStat parent = Stat(HostParent(path));
  if (parent.kind != HostKind::kDirectory) return ENOENT;
  // The layer directory takes its parent's device, which `Stat` reports for it.
  entries_[path] = Entry{Entry::kDirectory, nullptr, parent.device};
  return 0;
}

// Nothing reaches a disk: only the path's kind is checked.
int CopyOnWriteFileSystem::SyncDirectory(const std::string& path) {
  HostKind kind = Stat(path).kind;
  if (kind == HostKind::kMissing) return ENOENT;
  return kind == HostKind::kDirectory ? 0 : ENOTDIR;
}

int CopyOnWriteFileSystem::SyncFileSystem(const std::string& path) {
  return Stat(path).kind == HostKind::kMissing ? ENOENT : 0;
}

int CopyOnWriteFileSystem::CreateExclusive(const std::string& path,
                                           std::string_view contents, bool) {
  // As link: any entry takes the name, a link that leads nowhere too.
  if (StatEntry(path).kind != HostKind::kMissing) return EEXIST;
  std::shared_ptr<Data> data;
  if (int err = CreateFile(path, data)) return err;
  // The durability flag is ignored; the contents are set in the same call, so the layer never
  // shows the name without them.
  data->contents = contents;
  return 0;
}

std::string CopyOnWriteFileSystem::OnDiskAncestor(std::string path) {
  // Climbs while the layer has an entry, removal marks included: with layer directories `/srv/new`
  // and `/srv/new/sub`, `/srv/new/sub` climbs to `/srv`.
  while (path != "/" && path != "." && Find(path) != nullptr)
    path = HostParent(path);
  return path;
}

int CopyOnWriteFileSystem::CanWrite(const std::string& path) {
  // Permission and mount are asked of the nearest path the layer has no entry for.
  return disk_.CanWrite(OnDiskAncestor(path));
}

std::string CopyOnWriteFileSystem::MountId(const std::string& path) {
  // A directory made in this layer is on the file system of its parent.
  return disk_.MountId(OnDiskAncestor(path));
}

}  // namespace kelvarin
