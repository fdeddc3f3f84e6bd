/*
 * An in-memory fake of the host file system for tests. `nodes_` maps each full path to a Node (a
 * directory, a dangling link, or a file sharing its FileData by pointer), and `durable_` holds the
 * entries a power cut would leave. Because copied Nodes share one FileData, which bytes survive is
 * tracked by each file's `synced` copy, not by the maps. Before acting, operations consult
 * injected faults: one-shot errors from FailOn, the Nth writing call from FailNthWrite, and a stop
 * after the Nth change from StopAt. PowerCut then rebuilds the live tree from `durable_`.
 */
#include "testutil/fake_host_fs.h"

#include <cerrno>
#include <new>

namespace kelvarin {

namespace {

// Drops the last component: "/a/b" gives "/a"; "/a", and a path with no slash, give "/".
std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// What a power cut leaves of a file that the running system sees as `now`
// and the disk holds as `synced`.
std::string AfterPowerCut(const std::string& now, const std::string& synced,
                          UnsyncedData unsynced) {
  // Examples with synced "abcd": kNulFilled with now "abcdef" gives "abcd\0\0", and with now "ab"
  // gives "ab"; kOldSize with now "XY" gives "XYcd", and with now "XYZWV" gives "XYZW".
  switch (unsynced) {
    case UnsyncedData::kDropped:
      return synced;
    case UnsyncedData::kNulFilled: {
      std::string back = synced.substr(0, now.size());
      back.resize(now.size(), '\0');
      return back;
    }
    case UnsyncedData::kOldSize: {
      std::string back = now.substr(0, synced.size());
      if (back.size() < synced.size()) back += synced.substr(back.size());
      return back;
    }
    case UnsyncedData::kKept:
      return now;
  }
  // Reached only for a value outside the enumerators.
  return synced;
}

}  // namespace

// An open file of the fake: its operations act on the file's path, and
// fail once the path is gone.
class FakeHostFileSystem::File : public HostFile {
 public:
  // Counts itself in `openFiles_` so tests can see files left open; Close undoes this once and
  // detaches, so the destructor does not count it down twice.
  File(FakeHostFileSystem& host, std::string path, bool writing)
      : host_(&host), path_(std::move(path)), writing_(writing) {
    ++host_->openFiles_;
  }
  ~File() override {
    if (host_ != nullptr) --host_->openFiles_;
  }

  int Stat(HostStat& stat) override {
    if (host_ == nullptr) return EBADF;
    if (int err = host_->Failure("Stat", path_)) return err;
    stat = host_->Stat(path_);
    // The host's Stat counted a lookup; taking it back leaves `statCalls_` counting name lookups
    // only.
    --host_->statCalls_;  // an open file's own stat is no name lookup
    return stat.kind == HostKind::kMissing ? ENOENT : 0;
  }
  int ReadAt(std::uint64_t offset, std::size_t size,
             std::string& contents) override {
    if (host_ == nullptr) return EBADF;
    return host_->ReadAt(path_, offset, size, contents);
  }
  int WriteAt(std::uint64_t offset, std::string_view data) override {
    if (host_ == nullptr) return EBADF;
    return host_->WriteAt(path_, offset, data, OpenMode::kExisting);
  }
  int Append(std::string_view data) override {
    if (host_ == nullptr) return EBADF;
    // Uncounted: it fails only once the fake has already stopped. The host Append below does the
    // counting, so one append counts once.
    if (int err = host_->StopFailure("Append", path_, false)) return err;
    // Unlike the host's Append, an open file never recreates its path after a rename or remove.
    if (!host_->Exists(path_)) return ENOENT;
    return host_->Append(path_, data);
  }
  int Truncate(std::uint64_t size) override {
    if (host_ == nullptr) return EBADF;
    return host_->Truncate(path_, size);
  }
  int Sync() override {
    if (host_ == nullptr) return EBADF;
    ++host_->syncCalls_;
    if (int err = host_->StopFailure("Sync", path_)) return err;
    if (int err = host_->WriteFailure("Sync", path_)) return err;
    auto found = host_->nodes_.find(path_);
    if (found != host_->nodes_.end() && found->second.data)
      found->second.data->synced = found->second.data->contents;
    return 0;
  }
  int Close() override {
    if (host_ == nullptr) return EBADF;
    // Close changes nothing on disk, so it never counts toward StopAt but still fails once
    // stopped. A writer's close can be the Nth write.
    int err = host_->StopFailure("Close", path_, false);
    if (err == 0) {
      err = writing_ ? host_->WriteFailure("Close", path_)
                     : host_->Failure("Close", path_);
    }
    --host_->openFiles_;
    // Every later call on this object returns EBADF.
    host_ = nullptr;
    return err;
  }

 private:
  FakeHostFileSystem* host_;
  std::string path_;
  bool writing_;
};

FakeHostFileSystem::FakeHostFileSystem() {
  // The root exists both live and durably, so PowerCut always keeps it as the base of the tree.
  nodes_["/"].isDirectory = true;
  durable_["/"].isDirectory = true;
}

FakeHostFileSystem::Node& FakeHostFileSystem::CreateFile(
    const std::string& path) {
  // Replaces whatever entry was there, a dangling link included, with an empty file and a fresh
  // inode. The file enters `durable_` only through a sync, and its `synced` starts empty.
  Node& node = nodes_[path];
  node = Node{};
  node.data = std::make_shared<FileData>();
  node.data->inode = nextInode_++;
  Touch(*node.data);
  node.data->created = writeTime_;
  created_.push_back(path);
  return node;
}

int FakeHostFileSystem::Lock(const std::string& path, int, LockMode mode,
                             std::unique_ptr<HostFile>& lock) {
  // Then handled as an Open: a shared lock opens for reading, any other for appending. A lock can
  // therefore also fail with any fault injected for "Open" or "Stat".
  if (int err = Failure("Lock", path)) return err;
  return Open(
      path,
      mode == LockMode::kShared ? OpenMode::kOwnRead : OpenMode::kOwnAppend,
      lock);
}

int FakeHostFileSystem::Open(const std::string& path, OpenMode mode,
                             std::unique_ptr<HostFile>& file) {
  // Every mode but the two read modes counts as writing. It is counted toward StopAt and
  // FailNthWrite, and it needs write permission.
  bool writing = mode != OpenMode::kRead && mode != OpenMode::kOwnRead;
  if (writing) {
    if (int err = StopFailure("Open", path)) return err;
  }
  if (int err = writing ? WriteFailure("Open", path) : Failure("Open", path))
    return err;
  auto found = nodes_.find(path);
  if (found != nodes_.end() && found->second.isDirectory) return EISDIR;
  // Only modes that open the file itself refuse a dangling link. Other modes treat the link as
  // missing and create a file in its place.
  if (found != nodes_.end() && found->second.dangling && OpensOwnFile(mode))
    return kSymbolicLink;
  if (mode == OpenMode::kCreateNew && found != nodes_.end() &&
      !found->second.dangling) {
    return EEXIST;
  }
  const bool missing = found == nodes_.end() || found->second.dangling;
  if (writing) {
    // A missing target also needs its directory writable, since a new entry is made.
    if (int err = Denied(path, missing)) return err;
  }
  if (found == nodes_.end() || found->second.dangling) {
    if (OpensExistingOnly(mode)) return ENOENT;
    if (!ParentIsDirectory(path)) return ENOENT;
    CreateFile(path);
  } else if (mode == OpenMode::kReplace) {
    found->second.data->contents.clear();
    Touch(*found->second.data);
  }
  // The real host reads the status of every file it opens, right after the
  // open that may have created it, but that of a listed file only when
  // asked.
  if (mode != OpenMode::kListedFile) {
    // This fault comes after the file may have been created or emptied. A failed open can
    // therefore leave those changes behind.
    if (int err = Failure("Stat", path)) return err;
  }
  file = std::make_unique<File>(*this, path, writing);
  return 0;
}

void FakeHostFileSystem::AddDirectory(const std::string& path) {
  // Creates every missing ancestor up to the root, live and durable at once, so set-up survives
  // PowerCut.
  if (path != "/") AddDirectory(Parent(path));
  nodes_[path].isDirectory = true;
  durable_[path].isDirectory = true;
}

void FakeHostFileSystem::AddFile(const std::string& path,
                                 const std::string& contents,
                                 const LocalTime& lastWrite,
                                 std::optional<LocalTime> created) {
  // Set-up state: it is already synced and durable, replaces any entry, and is not recorded in
  // `created_`.
  AddDirectory(Parent(path));
  Node node;
  node.data = std::make_shared<FileData>();
  node.data->inode = nextInode_++;
  node.data->contents = contents;
  node.data->synced = contents;
  node.data->lastWrite = lastWrite;
  node.data->created = created;
  nodes_[path] = node;
  durable_[path] = node;
}

void FakeHostFileSystem::AddDanglingLink(const std::string& path,
                                         const LocalTime& lastWrite) {
  AddDirectory(Parent(path));
  Node node;
  // Carries no FileData, so Files, Contents and ReadFile treat it as absent, while Exists and List
  // still see it.
  node.dangling = true;
  node.linkWrite = lastWrite;
  nodes_[path] = node;
  durable_[path] = node;
}

void FakeHostFileSystem::FailOn(const std::string& operation,
                                const std::string& path, int err) {
  // One pending error per operation and path; a second FailOn on the same pair replaces the first.
  failures_[{operation, path}] = err;
}

int FakeHostFileSystem::Failure(const std::string& operation,
                                const std::string& path) {
  auto found = failures_.find({operation, path});
  if (found == failures_.end()) return 0;
  int err = found->second;
  // Consumed on use, so a retry of the same call succeeds.
  failures_.erase(found);
  return err;
}

void FakeHostFileSystem::FailNthWrite(int n, int err) {
  // Counting restarts here, so `n` is 1-based from this call. For example, FailNthWrite(3, EIO)
  // fails the third writing call; if that is the second "Append /x", `failedWrite_` reads "Append
  // /x #2".
  writeCalls_ = 0;
  failNthWrite_ = n;
  failNthWriteErr_ = err;
  nthWriteFailed_ = false;
  failedWrite_.clear();
  writesByPath_.clear();
}

int FakeHostFileSystem::WriteFailure(const std::string& operation,
                                     const std::string& path) {
  // A FailOn error wins and returns before anything is counted, so that call does not advance the
  // Nth-write count.
  if (int err = Failure(operation, path)) return err;
  std::string what = operation + " " + path;
  int occurrence = ++writesByPath_[what];
  if (++writeCalls_ != failNthWrite_) return 0;
  nthWriteFailed_ = true;
  failedWrite_ = what + " #" + std::to_string(occurrence);
  // The kOutOfMemory code throws instead of returning, so code paths that handle allocation
  // failure can be exercised.
  if (failNthWriteErr_ == kOutOfMemory) throw std::bad_alloc();
  return failNthWriteErr_;
}

void FakeHostFileSystem::StopAt(int n) {
  // StopAt(0) never stops, because the count is at least 1 when compared.
  changeCalls_ = 0;
  stopAt_ = n;
  stopped_ = false;
  stoppedAt_.clear();
  changesByPath_.clear();
}

int FakeHostFileSystem::StopFailure(const std::string& operation,
                                    const std::string& path, bool counted) {
  // Once stopped, every change fails, counted or not, until Resume or PowerCut.
  if (stopped_) return EIO;
  if (!counted) return 0;
  std::string what = operation + " " + path;
  int occurrence = ++changesByPath_[what];
  if (++changeCalls_ != stopAt_) return 0;
  stopped_ = true;
  stoppedAt_ = what + " #" + std::to_string(occurrence);
  return EIO;
}

void FakeHostFileSystem::Resume() {
  stopped_ = false;
  // Clearing the target keeps counting from stopping the fake a second time.
  stopAt_ = 0;
}

void FakeHostFileSystem::PowerCut(UnsyncedData unsynced) {
  // The system comes back with the file system mounted anew.
  Remount();
  // Entries whose directory did not make it to the disk are gone with it;
  // a parent sorts before its children.
  std::map<std::string, Node> back;
  for (const auto& [path, node] : durable_) {
    // A parent always sorts before its children in the map, so checking `back` drops whole
    // subtrees whose parent did not persist.
    if (path != "/") {
      auto parent = back.find(Parent(path));
      if (parent == back.end() || !parent->second.isDirectory) continue;
    }
    back.emplace(path, node);
  }
  for (auto& [path, node] : back) {
    if (!node.data) continue;
    FileData& data = *node.data;
    // FileData is shared with `nodes_`, so a file removed but never synced away comes back with
    // these contents.
    data.contents = AfterPowerCut(data.contents, data.synced, unsynced);
    data.synced = data.contents;
  }
  nodes_ = back;
  durable_ = std::move(back);
  Resume();
}

std::vector<std::string> FakeHostFileSystem::Files() const {
  std::vector<std::string> files;
  for (const auto& [path, node] : nodes_) {
    // Regular files only, in path order.
    if (!node.isDirectory && !node.dangling) files.push_back(path);
  }
  return files;
}

bool FakeHostFileSystem::ParentIsDirectory(const std::string& path) const {
  auto parent = nodes_.find(Parent(path));
  return parent != nodes_.end() && parent->second.isDirectory;
}

int FakeHostFileSystem::Denied(const std::string& path, bool entry) const {
  // With `entry` set, the parent's read-only mark also blocks, since an entry is being made.
  if (readOnly_.count(path) || (entry && readOnly_.count(Parent(path))))
    return EACCES;
  return 0;
}

int FakeHostFileSystem::CanWrite(const std::string& path) {
  auto found = nodes_.find(path);
  // Only the path's own read-only mark is checked; the parent's does not matter.
  if (found == nodes_.end() || found->second.dangling) return ENOENT;
  return Denied(path, false);
}

bool FakeHostFileSystem::Exists(const std::string& path) const {
  // True for directories and dangling links too.
  return nodes_.count(path) != 0;
}

std::string FakeHostFileSystem::Contents(const std::string& path) const {
  auto found = nodes_.find(path);
  return found == nodes_.end() || !found->second.data
             ? std::string()
             : found->second.data->contents;
}

HostStat FakeHostFileSystem::Stat(const std::string& path) {
  ++statCalls_;
  HostStat stat;
  auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.dangling) return stat;
  if (found->second.isDirectory) {
    stat.kind = HostKind::kDirectory;
    // Stable for a path and never 0 thanks to the set low bit; file inodes come from the counter
    // instead.
    stat.inode = std::hash<std::string>{}(path) | 1;
    return stat;
  }
  stat.kind = HostKind::kFile;
  stat.inode = found->second.data->inode;
  stat.size = found->second.data->contents.size();
  stat.lastWrite = found->second.data->lastWrite;
  stat.created = found->second.data->created;
  return stat;
}

HostStat FakeHostFileSystem::StatEntry(const std::string& path) {
  auto found = nodes_.find(path);
  // Only a dangling link is reported as itself: kind kOther with `link` set and the link's own
  // time. Everything else goes through Stat, which also counts a lookup.
  if (found == nodes_.end() || !found->second.dangling) return Stat(path);
  HostStat stat;
  stat.kind = HostKind::kOther;
  stat.link = true;
  stat.lastWrite = found->second.linkWrite;
  return stat;
}

int FakeHostFileSystem::List(const std::string& directory,
                             std::vector<HostEntry>& entries) {
  ++listCalls_;
  entries.clear();
  if (int err = Failure("List", directory)) return err;
  auto found = nodes_.find(directory);
  if (found == nodes_.end()) return ENOENT;
  if (!found->second.isDirectory) return ENOTDIR;
  // Scans the whole map and keeps direct children only; deeper descendants are skipped. A dangling
  // link is listed as missing with its link flag set.
  for (const auto& [path, node] : nodes_) {
    if (path != "/" && Parent(path) == directory) {
      HostKind kind = node.dangling      ? HostKind::kMissing
                      : node.isDirectory ? HostKind::kDirectory
                                         : HostKind::kFile;
      entries.push_back(
          {path.substr(path.find_last_of('/') + 1), kind, node.dangling});
    }
  }
  return 0;
}

int FakeHostFileSystem::ReadFile(const std::string& path,
                                 std::string& contents) {
  if (int err = Failure("ReadFile", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.dangling) return ENOENT;
  if (found->second.isDirectory) return EISDIR;
  contents = found->second.data->contents;
  return 0;
}

int FakeHostFileSystem::ReadAt(const std::string& path, std::uint64_t offset,
                               std::size_t size, std::string& contents) {
  std::string whole;
  if (int err = ReadFile(path, whole)) return err;
  // An offset at or past the end reads nothing and succeeds; `substr` shortens a read that runs
  // over the end.
  contents = offset < whole.size() ? whole.substr(offset, size) : std::string();
  return 0;
}

int FakeHostFileSystem::WriteAt(const std::string& path, std::uint64_t offset,
                                std::string_view data, OpenMode mode) {
  if (int err = StopFailure("WriteAt", path)) return err;
  auto found = nodes_.find(path);
  // Writing through a dangling link replaces the link with a new file.
  if (found != nodes_.end() && found->second.dangling) found = nodes_.end();
  if (found == nodes_.end()) {
    if (mode == OpenMode::kExisting) return ENOENT;
    if (!ParentIsDirectory(path)) return ENOENT;
  } else if (found->second.isDirectory) {
    return EISDIR;
  }
  if (int err = Denied(path, found == nodes_.end())) return err;
  if (found == nodes_.end()) {
    CreateFile(path);
    found = nodes_.find(path);
  }
  FileData& file = *found->second.data;
  // A replace clears the file before the write, so an offset past 0 is NUL-filled from the start.
  if (mode == OpenMode::kReplace) file.contents.clear();
  int err = WriteFailure("WriteAt", path);
  // A failing write still lands half its bytes; 5 bytes become 2. That half is written and the
  // error returned, imitating a short write.
  if (err) data = data.substr(0, data.size() / 2);
  std::string& contents = file.contents;
  // A gap is NUL-filled: "ab" with "xy" written at offset 4 becomes "ab\0\0xy".
  if (contents.size() < offset + data.size())
    contents.resize(offset + data.size(), '\0');
  contents.replace(offset, data.size(), data);
  Touch(file);
  return err;
}

int FakeHostFileSystem::Append(const std::string& path, std::string_view data) {
  if (int err = StopFailure("Append", path)) return err;
  auto found = nodes_.find(path);
  if (found != nodes_.end() && found->second.dangling) found = nodes_.end();
  // Permission is checked before the parent's existence, so a read-only parent gives EACCES even
  // when the directory is missing.
  if (int err = Denied(path, found == nodes_.end())) return err;
  if (found == nodes_.end()) {
    if (!ParentIsDirectory(path)) return ENOENT;
    CreateFile(path);
    found = nodes_.find(path);
  } else if (found->second.isDirectory) {
    return EISDIR;
  }
  int err = WriteFailure("Append", path);
  // The same half-write as WriteAt on an injected failure.
  if (err) data = data.substr(0, data.size() / 2);
  found->second.data->contents.append(data);
  Touch(*found->second.data);
  return err;
}

int FakeHostFileSystem::Truncate(const std::string& path, std::uint64_t size) {
  if (int err = StopFailure("Truncate", path)) return err;
  if (int err = WriteFailure("Truncate", path)) return err;
  if (int err = Denied(path, false)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end() || !found->second.data) return ENOENT;
  // Growing pads with NULs; shrinking drops the tail.
  found->second.data->contents.resize(size, '\0');
  Touch(*found->second.data);
  return 0;
}

int FakeHostFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int err = StopFailure("Rename", from)) return err;
  if (int err = WriteFailure("Rename", from)) return err;
  // Both directories must be writable. The destination is replaced if present. Only the named
  // entry moves, a dangling link or directory included, and durability again waits for directory
  // syncs.
  if (int err = Denied(Parent(from), false)) return err;
  if (int err = Denied(Parent(to), false)) return err;
  auto found = nodes_.find(from);
  if (found == nodes_.end()) return ENOENT;
  if (!ParentIsDirectory(to)) return ENOENT;
  Node node = found->second;
  nodes_.erase(found);
  nodes_[to] = node;
  return 0;
}

int FakeHostFileSystem::Remove(const std::string& path) {
  if (int err = StopFailure("Remove", path)) return err;
  if (int err = WriteFailure("Remove", path)) return err;
  if (int err = Denied(Parent(path), false)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  // Files and dangling links can be removed, directories cannot.
  if (found->second.isDirectory) return EISDIR;
  nodes_.erase(found);
  removed_.push_back(path);
  return 0;
}

int FakeHostFileSystem::MakeDirectory(const std::string& path) {
  if (int err = StopFailure("MakeDirectory", path)) return err;
  if (int err = WriteFailure("MakeDirectory", path)) return err;
  if (int err = Denied(Parent(path), false)) return err;
  // Any existing entry blocks the new directory, a dangling link or file included.
  if (nodes_.count(path)) return EEXIST;
  if (!ParentIsDirectory(path)) return ENOENT;
  nodes_[path].isDirectory = true;
  created_.push_back(path);
  return 0;
}

int FakeHostFileSystem::CreateExclusive(const std::string& path,
                                        std::string_view contents,
                                        bool durable) {
  if (int err = StopFailure("CreateExclusive", path)) return err;
  if (int err = WriteFailure("CreateExclusive", path)) return err;
  if (int err = Denied(Parent(path), false)) return err;
  // The link to the name fails on any entry, one leading nowhere too.
  if (nodes_.count(path)) return EEXIST;
  if (!ParentIsDirectory(path)) return ENOENT;
  // Written (and synced, when durable) under another name, then linked: the
  // name (not on disk until its directory is synced) never comes without
  // the data while the system runs.
  Node& node = CreateFile(path);
  node.data->contents = contents;
  // Durable covers the bytes only; the name survives a power cut only after its directory is
  // synced.
  if (durable) node.data->synced = contents;
  Touch(*node.data);
  return 0;
}

int FakeHostFileSystem::SyncDirectory(const std::string& path) {
  ++syncCalls_;
  if (int err = StopFailure("SyncDirectory", path)) return err;
  if (int err = WriteFailure("SyncDirectory", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  if (!found->second.isDirectory) return ENOTDIR;
  // The directory's entries on disk become those it has now.
  std::erase_if(durable_, [&](const auto& entry) {
    return entry.first != "/" && Parent(entry.first) == path;
  });
  for (const auto& [entry, node] : nodes_) {
    if (entry != "/" && Parent(entry) == path) durable_[entry] = node;
  }
  return 0;
}

int FakeHostFileSystem::SyncFileSystem(const std::string& path) {
  ++syncCalls_;
  if (int err = StopFailure("SyncFileSystem", path)) return err;
  if (int err = WriteFailure("SyncFileSystem", path)) return err;
  if (!nodes_.count(path)) return ENOENT;
  // Everything becomes durable and every file synced; `path` only has to exist.
  durable_ = nodes_;
  for (auto& [entry, node] : durable_) {
    if (node.data) node.data->synced = node.data->contents;
  }
  return 0;
}

}  // namespace kelvarin
