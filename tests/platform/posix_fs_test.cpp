#include "platform/host/posix_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/dos/dos_fs.h"
#include "platform/dos/io_stop.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

TEST(PosixFileSystem, WritesAppendsTruncatesAndLists) {
  ScopedTempDir dir;
  PosixFileSystem host;
  std::string file = dir.path() + "/pkt";
  EXPECT_EQ(host.WriteAt(file, 0, "abc", OpenMode::kExisting), ENOENT);
  EXPECT_EQ(host.WriteAt(file, 0, "abcdef", OpenMode::kCreate), 0);
  EXPECT_EQ(host.WriteAt(file, 4, "XYZ", OpenMode::kExisting), 0);
  EXPECT_EQ(dir.Read("pkt"), "abcdXYZ");
  EXPECT_EQ(host.Truncate(file, 2), 0);
  EXPECT_EQ(host.Append(file, "++"), 0);
  EXPECT_EQ(dir.Read("pkt"), "ab++");
  EXPECT_EQ(host.WriteAt(file, 0, "n", OpenMode::kReplace), 0);
  EXPECT_EQ(dir.Read("pkt"), "n");
  EXPECT_EQ(host.MakeDirectory(dir.path() + "/Sub"), 0);
  EXPECT_EQ(host.MakeDirectory(dir.path() + "/Sub"), EEXIST);

  std::vector<HostEntry> entries;
  ASSERT_EQ(host.List(dir.path(), entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  HostStat stat = host.Stat(dir.path() + "/Sub");
  EXPECT_EQ(stat.kind, HostKind::kDirectory);
  EXPECT_EQ(host.Stat(file).size, 1u);
  EXPECT_EQ(host.Stat(dir.path() + "/none").kind, HostKind::kMissing);
}

// A file's status tells when it was created where the file system keeps
// that (statx), and its identity and times as stat does; a later write
// changes its last write, never its birth.
TEST(PosixFileSystem, StatGivesTheBirthWhereTheFileSystemKeepsIt) {
  ScopedTempDir dir;
  PosixFileSystem host;
  dir.Write("pkt", "abc");
  const std::string file = dir.path() + "/pkt";
  struct stat expected {};
  ASSERT_EQ(::stat(file.c_str(), &expected), 0);
  HostStat stat = host.Stat(file);
  EXPECT_EQ(stat.kind, HostKind::kFile);
  EXPECT_EQ(stat.size, 3u);
  EXPECT_EQ(stat.inode, static_cast<std::uint64_t>(expected.st_ino));
  EXPECT_EQ(stat.device, static_cast<std::uint64_t>(expected.st_dev));
  if (!stat.created) GTEST_SKIP() << "this file system keeps no birth time";
  const LocalTime born = *stat.created;
  // Dated into the past: the last write moves, the birth does not.
  struct timespec times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  stat = host.Stat(file);
  EXPECT_EQ(stat.lastWrite.year, 1971);
  ASSERT_TRUE(stat.created);
  EXPECT_EQ(stat.created->year, born.year);
  EXPECT_EQ(stat.created->second, born.second);
}

TEST(PosixFileSystem, DosServicesOnARealTree) {
  ScopedTempDir dir;
  dir.Write("Mail/5.MSG", "five");
  dir.Write("Mail/12.msg", "twelve");
  dir.Write("Mail/notes.txt", "");
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  std::string mail = dir.path() + "/MAIL/";
  std::vector<std::string> names;
  for (const FoundEntry& e : files.Search(mail + "*.MSG", kAttrArchive))
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"12.msg", "5.MSG"}));
  EXPECT_EQ(files.ReadFile(mail + "5.msg"), "five");
  files.MakeDirectory(dir.path() + "/OUT");
  files.WriteAt(dir.path() + "/OUT/00EA0005.OUT", 0, "pkt", OpenMode::kCreate);
  EXPECT_EQ(dir.Read("out/00ea0005.out"), "pkt");
}

TEST(PosixFileSystem, ReadOnlyDirectoryStopsWithAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  ScopedTempDir dir;
  dir.MakeDirectory("ro");
  ::chmod((dir.path() + "/ro").c_str(), 0555);
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  try {
    files.WriteAt(dir.path() + "/ro/x.pkt", 0, "x", OpenMode::kCreate);
    ADD_FAILURE() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 5);
  }
  ::chmod((dir.path() + "/ro").c_str(), 0755);
}

// The permission check the control check uses: for a directory, writing
// its entries takes search permission too.
TEST(PosixFileSystem, CanWriteAnswersForFilesAndDirectories) {
  ScopedTempDir dir;
  dir.Write("mine.out", "");
  dir.MakeDirectory("out");
  PosixFileSystem host;
  EXPECT_EQ(host.CanWrite(dir.path() + "/none"), ENOENT);
  EXPECT_EQ(host.CanWrite(dir.path() + "/mine.out"), 0);
  EXPECT_EQ(host.CanWrite(dir.path() + "/out"), 0);
}

TEST(PosixFileSystem, CanWriteRefusesWhatTheModesRefuse) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  ScopedTempDir dir;
  dir.Write("mine.out", "");
  dir.MakeDirectory("out");
  PosixFileSystem host;
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"mine.out", 0444}, {"out", 0555}, {"out", 0666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    ::chmod(path.c_str(), c.mode);
    EXPECT_EQ(host.CanWrite(path), EACCES);
  }
  ::chmod((dir.path() + "/out").c_str(), 0755);
}

TEST(PosixFileSystem, FileSizeLimitStopsWithWriteError) {
  ScopedTempDir dir;
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  // The limit fails the write (the process ignores SIGXFSZ, as the program
  // does) instead of killing the process.
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = before;
  limit.rlim_cur = 10;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    files.AppendLines(dir.path() + "/big.txt", {std::string(100, 'x')});
    ADD_FAILURE() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 101);
    EXPECT_TRUE(std::string(stop.what()).ends_with(": File too large"))
        << stop.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
}

// A link to nothing and a loop of links are listed as no entry (kMissing);
// the directory they are in is listed whole.
TEST(PosixFileSystem, LinksThatLeadNowhereLeaveTheDirectoryListable) {
  ScopedTempDir dir;
  dir.Write("1.msg", "x");
  std::filesystem::create_symlink("nowhere", dir.path() + "/9.msg");
  std::filesystem::create_symlink("loop", dir.path() + "/loop");
  PosixFileSystem host;
  std::vector<HostEntry> entries;
  ASSERT_EQ(host.List(dir.path(), entries), 0);
  std::map<std::string, HostKind> kinds;
  for (const HostEntry& entry : entries) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds,
            (std::map<std::string, HostKind>{{"1.msg", HostKind::kFile},
                                             {"9.msg", HostKind::kMissing},
                                             {"loop", HostKind::kMissing}}));
  DosFileSystem files(host, DriveMap());
  std::vector<std::string> names;
  for (const FoundEntry& e : files.Search(dir.path() + "/*.*", kAttrAnyEntry))
    names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"1.msg"});
}

// A FIFO would block an open or a read, a device swallow what is written or
// feed reads forever: neither is used, and nothing is written to it.
// The run's own files are never opened through a link: not one to a file
// (which would be written), nor one to nothing (which an open that creates
// would create wherever it points). Other opens follow links as before.
TEST(PosixFileSystem, OwnFilesRefuseLinks) {
  ScopedTempDir dir;
  dir.Write("outside", "precious");
  PosixFileSystem host;
  std::filesystem::create_symlink(dir.path() + "/outside", dir.path() + "/to");
  std::filesystem::create_symlink(dir.path() + "/new", dir.path() + "/nowhere");
  std::unique_ptr<HostFile> file;
  for (const char* link : {"/to", "/nowhere"}) {
    SCOPED_TRACE(link);
    const std::string path = dir.path() + link;
    EXPECT_EQ(host.Open(path, OpenMode::kOwnAppend, file), kSymbolicLink);
    EXPECT_EQ(host.Open(path, OpenMode::kOwnRead, file), kSymbolicLink);
    EXPECT_EQ(host.Lock(path, 0, LockMode::kExclusive, file), kSymbolicLink);
    EXPECT_EQ(host.Lock(path, 0, LockMode::kShared, file), kSymbolicLink);
  }
  EXPECT_EQ(dir.Read("outside"), "precious");
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_EQ(host.Open(dir.path() + "/to", OpenMode::kRead, file), 0);
  EXPECT_EQ(host.Open(dir.path() + "/own", OpenMode::kOwnAppend, file), 0);
}

// A shared lock is taken on an existing file opened for reading only; it
// goes along with another shared one and waits for an exclusive one.
TEST(PosixFileSystem, SharedLockNeedsAnExistingFileOnly) {
  ScopedTempDir dir;
  PosixFileSystem host;
  const std::string path = dir.path() + "/lock";
  std::unique_ptr<HostFile> exclusive, shared, other;
  EXPECT_EQ(host.Lock(path, 0, LockMode::kShared, shared), ENOENT);
  ASSERT_EQ(host.Lock(path, 0, LockMode::kExclusive, exclusive), 0);
  EXPECT_EQ(host.Lock(path, 0, LockMode::kShared, shared), EWOULDBLOCK);
  exclusive.reset();
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(host.Lock(path, 0, LockMode::kShared, shared), 0);
  EXPECT_EQ(host.Lock(path, 0, LockMode::kShared, other), 0);
  EXPECT_EQ(shared->WriteAt(0, "x"), EBADF);
}

TEST(PosixFileSystem, FilesThatAreNotRegularAreRefused) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() + "/zero");
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  const std::function<void()> uses[] = {
      [&] { files.ReadFile(dir.path() + "/fifo"); },
      [&] { files.AppendLines(dir.path() + "/fifo", {"line"}); },
      [&] { files.Open(dir.path() + "/fifo", OpenMode::kCreate); },
      [&] { files.ReadFile(dir.path() + "/zero"); },
      [&] { files.WriteAt(dir.path() + "/zero", 0, "x", OpenMode::kReplace); },
  };
  for (const auto& use : uses) {
    try {
      use();
      ADD_FAILURE() << "no stop";
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.code(), 5);
      EXPECT_TRUE(std::string(stop.what()).ends_with(": not a regular file"))
          << stop.what();
    }
  }
}

// A message file is opened as its listing showed it, a regular file, with
// no status read. What is put in its place after the listing is refused
// all the same, or opened as it would be without the listing.
TEST(PosixFileSystem, ListedFileReplacedSinceTheListingIsJudgedAnew) {
  ScopedTempDir dir;
  dir.Write("1.msg", "one");
  dir.Write("2.msg", "two");
  dir.Write("3.msg", "three");
  dir.Write("real.msg", "through a link");
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  files.ListOrStop(dir.path());
  const std::string one = dir.path() + "/1.msg";
  const std::string two = dir.path() + "/2.msg";
  const std::string three = dir.path() + "/3.msg";
  ASSERT_EQ(::unlink(one.c_str()), 0);
  ASSERT_EQ(::mkfifo(one.c_str(), 0644), 0);
  ASSERT_EQ(::unlink(two.c_str()), 0);
  std::filesystem::create_symlink(dir.path() + "/real.msg", two);
  ASSERT_EQ(::unlink(three.c_str()), 0);
  std::filesystem::create_symlink("/dev/zero", three);

  std::string store;
  std::string_view contents;
  DosFile fifo;
  ASSERT_EQ(files.TryOpen(one, OpenMode::kExisting, fifo), 0);
  EXPECT_EQ(fifo.TryReadWhole(store, contents), kNotRegularFile);
  DosFile linked;
  ASSERT_EQ(files.TryOpen(two, OpenMode::kExisting, linked), 0);
  ASSERT_EQ(linked.TryReadWhole(store, contents), 0);
  EXPECT_EQ(contents, "through a link");
  EXPECT_EQ(linked.Stat().size, 14u);
  DosFile device;
  EXPECT_EQ(files.TryOpen(three, OpenMode::kExisting, device), kNotRegularFile);
}

}  // namespace kelvarin
