#include "testutil/fake_host_fs.h"

#include <cerrno>

namespace kelvarin {

namespace {

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// An open file of the fake: its operations act on the file's path, and
// fail once the path is gone.
class FakeHostFileSystem::File : public HostFile {
 public:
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
    return host_->WriteFailure("Sync", path_);
  }
  int Close() override {
    if (host_ == nullptr) return EBADF;
    int err = writing_ ? host_->WriteFailure("Close", path_)
                       : host_->Failure("Close", path_);
    --host_->openFiles_;
    host_ = nullptr;
    return err;
  }

 private:
  FakeHostFileSystem* host_;
  std::string path_;
  bool writing_;
};

FakeHostFileSystem::FakeHostFileSystem() { nodes_["/"].isDirectory = true; }

int FakeHostFileSystem::Lock(const std::string& path, int,
                             std::unique_ptr<HostFile>& lock) {
  if (int err = Failure("Lock", path)) return err;
  return Open(path, OpenMode::kCreate, lock);
}

int FakeHostFileSystem::Open(const std::string& path, OpenMode mode,
                             std::unique_ptr<HostFile>& file) {
  bool writing = mode != OpenMode::kRead;
  if (int err = writing ? WriteFailure("Open", path) : Failure("Open", path))
    return err;
  auto found = nodes_.find(path);
  if (found != nodes_.end() && found->second.isDirectory) return EISDIR;
  if (mode == OpenMode::kCreateNew && found != nodes_.end() &&
      !found->second.dangling) {
    return EEXIST;
  }
  if (found == nodes_.end() || found->second.dangling) {
    if (mode == OpenMode::kExisting || mode == OpenMode::kRead) return ENOENT;
    if (!ParentIsDirectory(path)) return ENOENT;
    nodes_[path] = Node{};
    created_.push_back(path);
  } else if (mode == OpenMode::kReplace) {
    found->second.contents.clear();
  }
  // The real host reads the status of every file it opens, right after the
  // open that may have created it.
  if (int err = Failure("Stat", path)) return err;
  file = std::make_unique<File>(*this, path, writing);
  return 0;
}

void FakeHostFileSystem::AddDirectory(const std::string& path) {
  if (path != "/") AddDirectory(Parent(path));
  nodes_[path].isDirectory = true;
}

void FakeHostFileSystem::AddFile(const std::string& path,
                                 const std::string& contents,
                                 const LocalTime& lastWrite) {
  AddDirectory(Parent(path));
  Node& node = nodes_[path];
  node = Node();
  node.contents = contents;
  node.lastWrite = lastWrite;
}

void FakeHostFileSystem::AddDanglingLink(const std::string& path) {
  AddDirectory(Parent(path));
  nodes_[path].dangling = true;
}

void FakeHostFileSystem::FailOn(const std::string& operation,
                                const std::string& path, int err) {
  failures_[{operation, path}] = err;
}

int FakeHostFileSystem::Failure(const std::string& operation,
                                const std::string& path) {
  auto found = failures_.find({operation, path});
  if (found == failures_.end()) return 0;
  int err = found->second;
  failures_.erase(found);
  return err;
}

void FakeHostFileSystem::FailNthWrite(int n, int err) {
  writeCalls_ = 0;
  failNthWrite_ = n;
  failNthWriteErr_ = err;
  nthWriteFailed_ = false;
  failedWrite_.clear();
  writesByPath_.clear();
}

int FakeHostFileSystem::WriteFailure(const std::string& operation,
                                     const std::string& path) {
  if (int err = Failure(operation, path)) return err;
  std::string what = operation + " " + path;
  int occurrence = ++writesByPath_[what];
  if (++writeCalls_ != failNthWrite_) return 0;
  nthWriteFailed_ = true;
  failedWrite_ = what + " #" + std::to_string(occurrence);
  return failNthWriteErr_;
}

std::vector<std::string> FakeHostFileSystem::Files() const {
  std::vector<std::string> files;
  for (const auto& [path, node] : nodes_) {
    if (!node.isDirectory && !node.dangling) files.push_back(path);
  }
  return files;
}

bool FakeHostFileSystem::ParentIsDirectory(const std::string& path) const {
  auto parent = nodes_.find(Parent(path));
  return parent != nodes_.end() && parent->second.isDirectory;
}

bool FakeHostFileSystem::Exists(const std::string& path) const {
  return nodes_.count(path) != 0;
}

std::string FakeHostFileSystem::Contents(const std::string& path) const {
  auto found = nodes_.find(path);
  return found == nodes_.end() ? std::string() : found->second.contents;
}

HostStat FakeHostFileSystem::Stat(const std::string& path) {
  ++statCalls_;
  HostStat stat;
  auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.dangling) return stat;
  stat.kind =
      found->second.isDirectory ? HostKind::kDirectory : HostKind::kFile;
  stat.size = found->second.contents.size();
  stat.lastWrite = found->second.lastWrite;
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
  for (const auto& [path, node] : nodes_) {
    if (path != "/" && Parent(path) == directory) {
      HostKind kind = node.dangling      ? HostKind::kMissing
                      : node.isDirectory ? HostKind::kDirectory
                                         : HostKind::kFile;
      entries.push_back({path.substr(path.find_last_of('/') + 1), kind});
    }
  }
  return 0;
}

int FakeHostFileSystem::ReadFile(const std::string& path,
                                 std::string& contents) {
  if (int err = Failure("ReadFile", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  if (found->second.isDirectory) return EISDIR;
  contents = found->second.contents;
  return 0;
}

int FakeHostFileSystem::ReadAt(const std::string& path, std::uint64_t offset,
                               std::size_t size, std::string& contents) {
  std::string whole;
  if (int err = ReadFile(path, whole)) return err;
  contents = offset < whole.size() ? whole.substr(offset, size) : std::string();
  return 0;
}

int FakeHostFileSystem::WriteAt(const std::string& path, std::uint64_t offset,
                                std::string_view data, OpenMode mode) {
  auto found = nodes_.find(path);
  if (found == nodes_.end()) {
    if (mode == OpenMode::kExisting) return ENOENT;
    if (!ParentIsDirectory(path)) return ENOENT;
  } else if (found->second.isDirectory) {
    return EISDIR;
  }
  if (found == nodes_.end()) {
    found = nodes_.emplace(path, Node{}).first;
    created_.push_back(path);
  }
  if (mode == OpenMode::kReplace) found->second.contents.clear();
  int err = WriteFailure("WriteAt", path);
  if (err) data = data.substr(0, data.size() / 2);
  std::string& contents = found->second.contents;
  if (contents.size() < offset + data.size())
    contents.resize(offset + data.size(), '\0');
  contents.replace(offset, data.size(), data);
  return err;
}

int FakeHostFileSystem::Append(const std::string& path, std::string_view data) {
  auto found = nodes_.find(path);
  if (found == nodes_.end()) {
    if (!ParentIsDirectory(path)) return ENOENT;
    found = nodes_.emplace(path, Node{}).first;
    created_.push_back(path);
  } else if (found->second.isDirectory) {
    return EISDIR;
  }
  int err = WriteFailure("Append", path);
  if (err) data = data.substr(0, data.size() / 2);
  found->second.contents.append(data);
  return err;
}

int FakeHostFileSystem::Truncate(const std::string& path, std::uint64_t size) {
  if (int err = WriteFailure("Truncate", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  found->second.contents.resize(size, '\0');
  return 0;
}

int FakeHostFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int err = WriteFailure("Rename", from)) return err;
  auto found = nodes_.find(from);
  if (found == nodes_.end()) return ENOENT;
  if (!ParentIsDirectory(to)) return ENOENT;
  Node node = found->second;
  nodes_.erase(found);
  nodes_[to] = node;
  return 0;
}

int FakeHostFileSystem::Remove(const std::string& path) {
  if (int err = WriteFailure("Remove", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  if (found->second.isDirectory) return EISDIR;
  nodes_.erase(found);
  removed_.push_back(path);
  return 0;
}

int FakeHostFileSystem::MakeDirectory(const std::string& path) {
  if (int err = WriteFailure("MakeDirectory", path)) return err;
  if (nodes_.count(path)) return EEXIST;
  if (!ParentIsDirectory(path)) return ENOENT;
  nodes_[path].isDirectory = true;
  created_.push_back(path);
  return 0;
}

int FakeHostFileSystem::SyncDirectory(const std::string& path) {
  ++syncCalls_;
  if (int err = WriteFailure("SyncDirectory", path)) return err;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return ENOENT;
  return found->second.isDirectory ? 0 : ENOTDIR;
}

int FakeHostFileSystem::SyncFileSystem(const std::string& path) {
  ++syncCalls_;
  if (int err = WriteFailure("SyncFileSystem", path)) return err;
  return nodes_.count(path) ? 0 : ENOENT;
}

}  // namespace kelvarin
