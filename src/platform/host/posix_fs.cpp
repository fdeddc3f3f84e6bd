#include "platform/host/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <string>

#include "platform/host/process.h"

namespace kelvarin {

namespace {

HostKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostKind::kFile;
  if (S_ISDIR(mode)) return HostKind::kDirectory;
  return HostKind::kOther;
}

// Writes all of `data` at `offset` (or at the end with O_APPEND).
int WriteAll(int fd, std::string_view data, off_t offset, bool append) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = append ? ::write(fd, data.data() + done, data.size() - done)
                       : ::pwrite(fd, data.data() + done, data.size() - done,
                                  offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Closes the descriptor; a failed close reports a lost write (NFS, quotas).
int CloseChecked(int fd, int earlier) {
  int rc = ::close(fd);
  if (earlier != 0) return earlier;
  return rc == 0 ? 0 : errno;
}

// What an open file keeps of its status: the few fields HostStat needs, not
// the whole struct (a batch of messages holds thousands of open files).
struct Status {
  mode_t mode = 0;
  off_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  time_t lastWrite = 0;
  Status() = default;
  explicit Status(const struct stat& st)
      : mode(st.st_mode),
        size(st.st_size),
        device(st.st_dev),
        inode(st.st_ino),
        lastWrite(st.st_mtime) {}
};

LocalTime LocalTimeOf(time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

HostStat StatOf(const Status& st) {
  HostStat result;
  result.kind = KindOf(st.mode);
  result.size = static_cast<std::uint64_t>(st.size);
  result.device = static_cast<std::uint64_t>(st.device);
  result.inode = static_cast<std::uint64_t>(st.inode);
  result.lastWrite = LocalTimeOf(st.lastWrite);
  return result;
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
int ReadAll(int fd, std::uint64_t offset, std::size_t size,
            std::string& contents) {
  contents.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, contents.data() + done, size - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  contents.resize(done);
  return 0;
}

// Opens `path` without blocking (a FIFO would block an open for reading)
// and keeps it only when it is a regular file; `st` is its status then.
// With O_NOFOLLOW, a symbolic link at `path` gives kSymbolicLink.
int OpenRegular(const std::string& path, int flags, int& fd, struct stat& st) {
  fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
    // ELOOP also stands for too many links on the way to the name; only a
    // link in the name's own place is the refusal.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return kSymbolicLink;
    errno = ELOOP;
  }
  if (fd < 0) return errno == ENXIO ? kNotRegularFile : errno;
  if (::fstat(fd, &st) != 0) return CloseChecked(fd, errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  }
  return 0;
}

class PosixFile : public HostFile {
 public:
  PosixFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}
  // A file whose status is read when first asked for.
  explicit PosixFile(int fd) : fd_(fd), statFresh_(false) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Stat(HostStat& stat) override {
    // The status read at the open stands until the first change.
    if (!statFresh_) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) return errno;
      st_ = Status(st);
    }
    statFresh_ = true;
    stat = StatOf(st_);
    return 0;
  }
  int ReadAt(std::uint64_t offset, std::size_t size,
             std::string& contents) override {
    return ReadAll(fd_, offset, size, contents);
  }
  int ReadInto(std::uint64_t offset, char* buffer, std::size_t size,
               std::size_t& got) override {
    got = 0;
    for (;;) {
      ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno == EINTR) continue;
      // A FIFO put in place of a listed file cannot be read at an offset.
      return errno == ESPIPE ? kNotRegularFile : errno;
    }
  }
  int WriteAt(std::uint64_t offset, std::string_view data) override {
    statFresh_ = false;
    return WriteAll(fd_, data, static_cast<off_t>(offset), false);
  }
  int Append(std::string_view data) override {
    statFresh_ = false;
    return WriteAll(fd_, data, 0, true);
  }
  int Truncate(std::uint64_t size) override {
    statFresh_ = false;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  int Sync() override {
    if (fd_ < 0) return EBADF;
    return ::fdatasync(fd_) == 0 ? 0 : errno;
  }
  void StartWriteback() override {
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  int Close() override {
    if (fd_ < 0) return EBADF;
    int err = CloseChecked(fd_, 0);
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
  Status st_;
  bool statFresh_ = true;
};

}  // namespace

int PosixFileSystem::Open(const std::string& path, OpenMode mode,
                          std::unique_ptr<HostFile>& file) {
  int flags = 0;
  switch (mode) {
    case OpenMode::kExisting:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kReplace:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case OpenMode::kAppend:
      // Readable too, to see whether the file ends with a whole line.
      flags |= O_RDWR | O_CREAT | O_APPEND;
      break;
    case OpenMode::kOwnAppend:
      // With O_NOFOLLOW, O_CREAT neither follows a link to nothing (which
      // would create its target wherever it points) nor opens through one.
      flags |= O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW;
      break;
    case OpenMode::kOwnRead:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case OpenMode::kListedFile: {
      // The listing showed a regular file: no status read is needed to be
      // sure of it. A link put in its place since is not followed (and is
      // opened as any other file); anything else put there cannot be read
      // at an offset, or (a directory) opened for writing.
      int fd = -1;
      for (;;) {
        int listed = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
        fd = ::open(path.c_str(), listed | (noAccessTime_ ? O_NOATIME : 0));
        if (fd >= 0 || errno != EPERM || !noAccessTime_) break;
        noAccessTime_ = false;  // not the files' owner
      }
      if (fd < 0 && errno == ELOOP)
        return Open(path, OpenMode::kExisting, file);
      if (fd < 0) return errno == ENXIO ? kNotRegularFile : errno;
      file = std::make_unique<PosixFile>(fd);
      return 0;
    }
  }
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(path, flags, fd, st)) return err;
  file = std::make_unique<PosixFile>(fd, st);
  return 0;
}

int PosixFileSystem::Lock(const std::string& path, int waitSeconds,
                          LockMode mode, std::unique_ptr<HostFile>& lock) {
  const bool shared = mode == LockMode::kShared;
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(
          path, (shared ? O_RDONLY : O_RDWR | O_CREAT) | O_NOFOLLOW, fd, st))
    return err;
  // flock locks go with the open file and end with the process, so a run
  // that is killed leaves no stale lock behind.
  for (int waited = 0;; ++waited) {
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return CloseChecked(fd, errno);
    // A stop signal ends the wait: the run has not begun.
    if (PendingStopSignal() != 0) {
      ::close(fd);
      return EINTR;
    }
    if (waited >= waitSeconds * 10) {
      ::close(fd);
      return EWOULDBLOCK;
    }
    ::usleep(100000);
  }
  lock = std::make_unique<PosixFile>(fd, st);
  return 0;
}

std::string PosixFileSystem::CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

HostStat PosixFileSystem::Stat(const std::string& path) {
#ifdef STATX_BTIME
  // One call gives the birth time too, where the file system keeps one
  // (ext4, btrfs, xfs, tmpfs); statx is there since Linux 4.11.
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME,
              &status) == 0) {
    Status st;
    st.mode = status.stx_mode;
    st.size = static_cast<off_t>(status.stx_size);
    st.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    st.inode = status.stx_ino;
    st.lastWrite = status.stx_mtime.tv_sec;
    HostStat result = StatOf(st);
    if (status.stx_mask & STATX_BTIME)
      result.created = LocalTimeOf(status.stx_btime.tv_sec);
    return result;
  }
  if (errno != ENOSYS) return HostStat{};
#endif
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return HostStat{};
  return StatOf(Status(st));
}

HostStat PosixFileSystem::StatEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return HostStat{};
  HostStat stat = StatOf(Status(st));
  stat.link = S_ISLNK(st.st_mode);
  return stat;
}

int PosixFileSystem::List(const std::string& directory,
                          std::vector<HostEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()),
                                          ::closedir);
  if (!dir) return errno;
  for (;;) {
    // readdir gives no error value of its own: only errno set by this call
    // tells a failure from the end, not one left by the stat of a link to
    // nothing or of a loop of links below.
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    HostKind kind = HostKind::kOther;
    bool link = false;
    if (entry->d_type == DT_REG) {
      kind = HostKind::kFile;
    } else if (entry->d_type == DT_DIR) {
      kind = HostKind::kDirectory;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Links count as what they point to, as for every other lookup; one
      // that leads nowhere is kMissing.
      kind = Stat(directory + "/" + name).kind;
      link = true;
    }
    entries.push_back({std::move(name), kind, link});
  }
}

int PosixFileSystem::ReadFile(const std::string& path, std::string& contents) {
  contents.clear();
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(path, O_RDONLY, fd, st)) return err;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CloseChecked(fd, errno);
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return CloseChecked(fd, 0);
}

int PosixFileSystem::ReadAt(const std::string& path, std::uint64_t offset,
                            std::size_t size, std::string& contents) {
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(path, O_RDONLY, fd, st)) return err;
  return CloseChecked(fd, ReadAll(fd, offset, size, contents));
}

int PosixFileSystem::WriteAt(const std::string& path, std::uint64_t offset,
                             std::string_view data, OpenMode mode) {
  int flags = O_WRONLY;
  if (mode != OpenMode::kExisting) flags |= O_CREAT;
  if (mode == OpenMode::kReplace) flags |= O_TRUNC;
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(path, flags, fd, st)) return err;
  return CloseChecked(fd,
                      WriteAll(fd, data, static_cast<off_t>(offset), false));
}

int PosixFileSystem::Append(const std::string& path, std::string_view data) {
  int fd = -1;
  struct stat st {};
  if (int err = OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND, fd, st))
    return err;
  return CloseChecked(fd, WriteAll(fd, data, 0, true));
}

int PosixFileSystem::Truncate(const std::string& path, std::uint64_t size) {
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int PosixFileSystem::CanWrite(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  // A directory is written through its entries, which takes searching it
  // too. AT_EACCESS judges by the effective user, as an open does.
  const int mode = S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK;
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

namespace {

// Runs `sync` on a descriptor of the directory `path`.
int SyncThroughDirectory(const std::string& path, int (*sync)(int)) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = sync(fd) == 0 ? 0 : errno;
  return CloseChecked(fd, err);
}

}  // namespace

int PosixFileSystem::SyncDirectory(const std::string& path) {
  return SyncThroughDirectory(path, ::fsync);
}

int PosixFileSystem::SyncFileSystem(const std::string& path) {
  return SyncThroughDirectory(path, ::syncfs);
}

std::string TemporaryNameFor(const std::string& path, int pid) {
  return path + "." + std::to_string(pid) + ".tmp";
}

int PosixFileSystem::CreateExclusive(const std::string& path,
                                     std::string_view contents, bool durable) {
  // The temporary name is the process's own; one an earlier process of the
  // same id left is stale.
  std::string temporary = TemporaryNameFor(path, ::getpid());
  ::unlink(temporary.c_str());
  int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = WriteAll(fd, contents, 0, false);
  if (err == 0 && durable && ::fdatasync(fd) != 0) err = errno;
  err = CloseChecked(fd, err);
  if (err == 0 && ::link(temporary.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(temporary.c_str());
  return err;
}

std::string PosixFileSystem::MountId(const std::string& path) {
  // The unique mount id (Linux 6.8 and later) is never handed out twice;
  // the older one is reused by the next mount, so it does not count.
  constexpr unsigned kMountIdUnique = 0x4000;
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, kMountIdUnique, &status) != 0 ||
      (status.stx_mask & kMountIdUnique) == 0) {
    return {};
  }
  return std::to_string(status.stx_mnt_id);
}

}  // namespace kelvarin
