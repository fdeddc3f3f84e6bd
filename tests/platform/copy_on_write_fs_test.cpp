#include "platform/dry/copy_on_write_fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testutil/fake_host_fs.h"

namespace kelvarin {
namespace {

const LocalTime kNow{2026, 12, 8, 12, 34, 56};
const LocalTime kOld{2026, 12, 1, 9, 0, 0};

std::vector<int> Fields(const LocalTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Every file below `directory` with its contents, and every directory as
// "<dir>", as `host` shows them.
std::map<std::string, std::string> Tree(HostFileSystem& host,
                                        const std::string& directory) {
  std::map<std::string, std::string> tree;
  std::vector<HostEntry> entries;
  if (host.List(directory, entries) != 0) return tree;
  for (const HostEntry& entry : entries) {
    std::string path = JoinHost(directory, entry.name);
    if (entry.kind == HostKind::kDirectory) {
      tree[path] = "<dir>";
      tree.merge(Tree(host, path));
    } else {
      std::string contents;
      EXPECT_EQ(host.ReadFile(path, contents), 0) << path;
      tree[path] = contents;
    }
  }
  return tree;
}

class CopyOnWrite : public ::testing::Test {
 protected:
  CopyOnWrite() : layer_(disk_, clock_) {
    disk_.AddFile("/n/a", "alpha", kOld);
    disk_.AddFile("/n/b", "bravo", kOld);
    disk_.AddFile("/n/d/c", "charlie", kOld);
    // Any write to the disk from now on is counted.
    disk_.FailNthWrite(0, 0);
    before_ = Tree(disk_, "/n");
  }

  // The disk is as it was, and nothing tried to write to it.
  void ExpectDiskUntouched() {
    EXPECT_EQ(disk_.writeCalls(), 0);
    EXPECT_EQ(Tree(disk_, "/n"), before_);
  }

  FakeHostFileSystem disk_;
  FixedClock clock_{kNow};
  CopyOnWriteFileSystem layer_;
  std::map<std::string, std::string> before_;
};

// The layer behaves as a host file system would, for the program's
// operations on files: the same operations on the in-memory host (the
// model) and on the layer over a copy of it give the same results and the
// same tree, the disk underneath is never written, and the changes the
// layer reports are those between the tree before and after.
TEST_F(CopyOnWrite, ActsAsTheHostWhileTheDiskStaysUntouched) {
  const std::vector<std::string> files = {"/n/a", "/n/b", "/n/d/c", "/n/d/x",
                                          "/n/e/g"};
  const std::vector<std::string> directories = {"/n/e", "/n/d/f"};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FakeHostFileSystem disk;
    FakeHostFileSystem model;
    for (FakeHostFileSystem* host : {&disk, &model}) {
      host->AddFile("/n/a", "alpha", kOld);
      host->AddFile("/n/b", "bravo", kOld);
      host->AddFile("/n/d/c", "charlie", kOld);
    }
    disk.FailNthWrite(0, 0);
    CopyOnWriteFileSystem layer(disk, clock_);
    std::map<std::string, std::string> start = Tree(model, "/n");
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) {
      return from[random() % from.size()];
    };
    for (int step = 0; step < 300; ++step) {
      std::string path = pick(files);
      std::string other = pick(files);
      std::string data(1 + random() % 4, static_cast<char>('k' + step % 10));
      std::uint64_t offset = random() % 8;
      const OpenMode modes[] = {OpenMode::kExisting, OpenMode::kCreate,
                                OpenMode::kReplace,  OpenMode::kCreateNew,
                                OpenMode::kAppend,   OpenMode::kRead};
      OpenMode mode = modes[random() % 6];
      std::string what;
      auto both = [&](auto operation) {
        int onModel = operation(static_cast<HostFileSystem&>(model));
        int onLayer = operation(static_cast<HostFileSystem&>(layer));
        EXPECT_EQ(onLayer, onModel) << "step " << step << ": " << what;
      };
      switch (random() % 9) {
        case 0:
          what = "open and write " + path;
          both([&](HostFileSystem& host) {
            std::unique_ptr<HostFile> file;
            if (int err = host.Open(path, mode, file)) return err;
            if (mode == OpenMode::kRead) {
              std::string read;
              return file->ReadAt(offset, 4, read);
            }
            if (mode == OpenMode::kAppend) return file->Append(data);
            if (int err = file->WriteAt(offset, data)) return err;
            return file->Close();
          });
          break;
        case 1:
          what = "write at " + path;
          both([&](HostFileSystem& host) {
            return host.WriteAt(path, offset, data,
                                mode == OpenMode::kRead ||
                                        mode == OpenMode::kCreateNew ||
                                        mode == OpenMode::kAppend
                                    ? OpenMode::kExisting
                                    : mode);
          });
          break;
        case 2:
          what = "append to " + path;
          both([&](HostFileSystem& host) { return host.Append(path, data); });
          break;
        case 3:
          what = "truncate " + path;
          both([&](HostFileSystem& host) {
            return host.Truncate(path, offset);
          });
          break;
        case 4:
          what = "rename " + path + " to " + other;
          both([&](HostFileSystem& host) { return host.Rename(path, other); });
          break;
        case 5:
          what = "remove " + path;
          both([&](HostFileSystem& host) { return host.Remove(path); });
          break;
        case 6:
          what = "make directory";
          path = pick(directories);
          both([&](HostFileSystem& host) { return host.MakeDirectory(path); });
          break;
        case 7:
          what = "create exclusive " + path;
          both([&](HostFileSystem& host) {
            return host.CreateExclusive(path, data);
          });
          break;
        case 8:
          what = "read " + path;
          both([&](HostFileSystem& host) {
            std::string contents;
            int err = host.ReadAt(path, offset, 3, contents);
            return err ? err : static_cast<int>(contents.size());
          });
          break;
      }
      ASSERT_EQ(Tree(layer, "/n"), Tree(model, "/n"))
          << "step " << step << ": " << what;
    }
    EXPECT_EQ(disk.writeCalls(), 0);
    EXPECT_EQ(Tree(disk, "/n"), start);

    // The changes reported are the difference between start and end.
    std::map<std::string, std::string> end = Tree(model, "/n");
    for (const CopyOnWriteFileSystem::Change& change : layer.Changes()) {
      SCOPED_TRACE(change.path);
      switch (change.kind) {
        case CopyOnWriteFileSystem::ChangeKind::kCreated:
          EXPECT_FALSE(start.contains(change.path));
          EXPECT_EQ(change.size, end.at(change.path).size());
          break;
        case CopyOnWriteFileSystem::ChangeKind::kChanged:
          EXPECT_TRUE(start.contains(change.path));
          EXPECT_EQ(change.size, end.at(change.path).size());
          break;
        case CopyOnWriteFileSystem::ChangeKind::kRemoved:
          EXPECT_TRUE(start.contains(change.path));
          EXPECT_FALSE(end.contains(change.path));
          break;
        case CopyOnWriteFileSystem::ChangeKind::kDirectoryCreated:
          EXPECT_FALSE(start.contains(change.path));
          EXPECT_EQ(end.at(change.path), "<dir>");
          break;
      }
      start.erase(change.path);
      end.erase(change.path);
    }
    // Whatever the report leaves out is as it was.
    EXPECT_EQ(start, end);
  }
}

// A disk file opened for writing is read from the disk until its first
// write, and the write goes to the layer alone, dated now.
TEST_F(CopyOnWrite, OpenFileIsCopiedOnItsFirstWrite) {
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(layer_.Open("/n/a", OpenMode::kExisting, file), 0);
  HostStat stat;
  ASSERT_EQ(file->Stat(stat), 0);
  EXPECT_EQ(Fields(stat.lastWrite), Fields(kOld));
  ASSERT_EQ(file->WriteAt(5, "!"), 0);
  ASSERT_EQ(file->Stat(stat), 0);
  EXPECT_EQ(stat.size, 6u);
  EXPECT_EQ(Fields(stat.lastWrite), Fields(kNow));
  EXPECT_EQ(file->Sync(), 0);
  EXPECT_EQ(file->Close(), 0);
  std::string contents;
  ASSERT_EQ(layer_.ReadFile("/n/a", contents), 0);
  EXPECT_EQ(contents, "alpha!");
  // A file renamed away keeps its data; one removed is gone from listings.
  ASSERT_EQ(layer_.Rename("/n/a", "/n/d/z"), 0);
  ASSERT_EQ(layer_.Remove("/n/b"), 0);
  EXPECT_EQ(
      Tree(layer_, "/n"),
      (std::map<std::string, std::string>{
          {"/n/d", "<dir>"}, {"/n/d/c", "charlie"}, {"/n/d/z", "alpha!"}}));
  ExpectDiskUntouched();
}

// A file made in the layer is born now; a disk file the layer copies keeps
// the birth the disk gives it.
TEST_F(CopyOnWrite, FilesKeepTheirBirthTimes) {
  disk_.AddFile("/n/born", "x", kOld, kOld);
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(layer_.Open("/n/new", OpenMode::kCreate, file), 0);
  ASSERT_EQ(file->WriteAt(0, "y"), 0);
  ASSERT_TRUE(layer_.Stat("/n/new").created);
  EXPECT_EQ(Fields(*layer_.Stat("/n/new").created), Fields(kNow));
  ASSERT_EQ(layer_.Open("/n/born", OpenMode::kExisting, file), 0);
  ASSERT_EQ(file->WriteAt(1, "z"), 0);
  ASSERT_TRUE(layer_.Stat("/n/born").created);
  EXPECT_EQ(Fields(*layer_.Stat("/n/born").created), Fields(kOld));
  EXPECT_EQ(Fields(layer_.Stat("/n/born").lastWrite), Fields(kNow));
  EXPECT_FALSE(layer_.Stat("/n/a").created);
}

// The lock of a lock file on the disk is taken there, shared and for
// reading only, so a dry run waits for a run in progress without write
// permission, and given back at once; a missing one is made in the layer
// only.
TEST_F(CopyOnWrite, LockWaitsOnTheDiskAndHoldsInTheLayer) {
  disk_.AddFile("/n/LOCK");
  disk_.FailNthWrite(0, 0);
  disk_.FailOn("Lock", "/n/LOCK", EWOULDBLOCK);
  std::unique_ptr<HostFile> lock;
  EXPECT_EQ(layer_.Lock("/n/LOCK", 0, LockMode::kExclusive, lock), EWOULDBLOCK);
  EXPECT_EQ(layer_.Lock("/n/LOCK", 0, LockMode::kExclusive, lock), 0);
  // The disk's lock is let go; the layer's reads the file.
  EXPECT_EQ(disk_.openFiles(), 1);
  lock.reset();
  EXPECT_EQ(disk_.openFiles(), 0);
  EXPECT_EQ(disk_.writeCalls(), 0);

  std::unique_ptr<HostFile> other;
  EXPECT_EQ(layer_.Lock("/n/OTHER", 0, LockMode::kExclusive, other), 0);
  EXPECT_EQ(disk_.writeCalls(), 0);
  EXPECT_FALSE(disk_.Exists("/n/OTHER"));
  EXPECT_EQ(layer_.Stat("/n/OTHER").kind, HostKind::kFile);
}

// A link to nothing in place of the run's own file is refused in the layer
// as on the disk, for the lock and the journal alike.
TEST_F(CopyOnWrite, RefusesALinkInPlaceOfTheRunsOwnFiles) {
  disk_.AddDanglingLink("/n/own");
  disk_.FailNthWrite(0, 0);
  std::unique_ptr<HostFile> file;
  EXPECT_EQ(layer_.Open("/n/own", OpenMode::kOwnAppend, file), kSymbolicLink);
  EXPECT_EQ(layer_.Lock("/n/own", 0, LockMode::kExclusive, file),
            kSymbolicLink);
  EXPECT_EQ(layer_.Open("/n/own", OpenMode::kAppend, file), 0);
  EXPECT_EQ(disk_.writeCalls(), 0);
}

// Appends are reported in order, one item per run of appends to a file.
TEST_F(CopyOnWrite, ReportsWhatWasAppendedWhere) {
  ASSERT_EQ(layer_.Append("/n/list", "one\r\n"), 0);
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(layer_.Open("/n/list", OpenMode::kAppend, file), 0);
  ASSERT_EQ(file->Append("two\r\n"), 0);
  ASSERT_EQ(layer_.Append("/n/a", "+"), 0);
  std::vector<CopyOnWriteFileSystem::Appended> appends = layer_.TakeAppends();
  ASSERT_EQ(appends.size(), 2u);
  EXPECT_EQ(appends[0].path, "/n/list");
  EXPECT_EQ(appends[0].text, "one\r\ntwo\r\n");
  EXPECT_EQ(appends[1].path, "/n/a");
  EXPECT_EQ(appends[1].text, "+");
  EXPECT_TRUE(layer_.TakeAppends().empty());
  ExpectDiskUntouched();
}

// A directory made in the layer lists what was created in it, and syncs
// of the layer's entries succeed without reaching the disk.
TEST_F(CopyOnWrite, NewDirectoriesLiveInTheLayer) {
  ASSERT_EQ(layer_.MakeDirectory("/n/new"), 0);
  EXPECT_EQ(layer_.MakeDirectory("/n/new"), EEXIST);
  EXPECT_EQ(layer_.MakeDirectory("/n/none/deeper"), ENOENT);
  ASSERT_EQ(layer_.CreateExclusive("/n/new/flag", "42\n"), 0);
  EXPECT_EQ(layer_.CreateExclusive("/n/new/flag", "43\n"), EEXIST);
  EXPECT_EQ(layer_.SyncDirectory("/n/new"), 0);
  EXPECT_EQ(layer_.SyncFileSystem("/n/new"), 0);
  EXPECT_EQ(layer_.SyncDirectory("/n/none"), ENOENT);
  std::vector<HostEntry> entries;
  ASSERT_EQ(layer_.List("/n/new", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "flag");
  EXPECT_FALSE(disk_.Exists("/n/new"));
  ExpectDiskUntouched();
}

}  // namespace
}  // namespace kelvarin
