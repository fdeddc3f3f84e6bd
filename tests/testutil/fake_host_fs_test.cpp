// The in-memory host's model of a power cut: the sweeps over whole runs are
// only as strict as what it drops.
#include "testutil/fake_host_fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kelvarin {

namespace {

using namespace std::string_literals;

class FakeHostDurabilityTest : public ::testing::Test {
 protected:
  // Writes `data` at `offset` through an open file, synced when asked.
  void Write(const std::string& path, std::uint64_t offset,
             const std::string& data, bool sync = false) {
    std::unique_ptr<HostFile> file;
    ASSERT_EQ(host_.Open(path, OpenMode::kCreate, file), 0);
    ASSERT_EQ(file->WriteAt(offset, data), 0);
    if (sync) {
      ASSERT_EQ(file->Sync(), 0);
    }
    ASSERT_EQ(file->Close(), 0);
  }

  FakeHostFileSystem host_;
};

TEST_F(FakeHostDurabilityTest, UnsyncedDataComesBackAsEachVariantSays) {
  // A packet of one synced message "AB" and its end marker, then a second
  // message written over the end marker, with a new end marker, unsynced.
  const std::string synced = "AB\0\0"s;
  struct Case {
    UnsyncedData unsynced;
    std::string after;
  } cases[] = {
      {UnsyncedData::kDropped, synced},
      {UnsyncedData::kNulFilled, "AB\0\0\0\0\0\0"s},
      {UnsyncedData::kOldSize, "ABCD"},
      {UnsyncedData::kKept, "ABCDEF\0\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unsynced));
    FakeHostFileSystem host;
    host.AddFile("/o/p.out", synced);
    std::unique_ptr<HostFile> file;
    ASSERT_EQ(host.Open("/o/p.out", OpenMode::kExisting, file), 0);
    ASSERT_EQ(file->WriteAt(2, "CDEF\0\0"s), 0);
    file.reset();
    host.PowerCut(c.unsynced);
    EXPECT_EQ(host.Contents("/o/p.out"), c.after);
    // What came back is what the disk holds: a second cut keeps it.
    host.PowerCut(UnsyncedData::kDropped);
    EXPECT_EQ(host.Contents("/o/p.out"), c.after);
  }
}

TEST_F(FakeHostDurabilityTest, NewEntriesLastOnlyOnceTheirDirectoryIsSynced) {
  host_.AddDirectory("/o");
  Write("/o/synced-data", 0, "data", true);
  ASSERT_EQ(host_.MakeDirectory("/o/p"), 0);
  Write("/o/p/in-new-directory", 0, "x", true);
  ASSERT_EQ(host_.SyncDirectory("/o/p"), 0);  // but not /o: /o/p is gone
  host_.PowerCut(UnsyncedData::kKept);
  EXPECT_EQ(host_.Files(), std::vector<std::string>{});
  EXPECT_FALSE(host_.Exists("/o/p"));

  Write("/o/named", 0, "data");
  ASSERT_EQ(host_.SyncDirectory("/o"), 0);  // the name, not the data
  host_.PowerCut(UnsyncedData::kNulFilled);
  EXPECT_EQ(host_.Contents("/o/named"), "\0\0\0\0"s);
}

TEST_F(FakeHostDurabilityTest, UnsyncedRemovalsAndRenamesAreUndone) {
  host_.AddFile("/o/gone", "kept");
  host_.AddFile("/o/old", "moved");
  ASSERT_EQ(host_.Remove("/o/gone"), 0);
  ASSERT_EQ(host_.Rename("/o/old", "/o/new"), 0);
  host_.PowerCut(UnsyncedData::kDropped);
  EXPECT_EQ(host_.Files(), (std::vector<std::string>{"/o/gone", "/o/old"}));
  EXPECT_EQ(host_.Contents("/o/gone"), "kept");

  ASSERT_EQ(host_.Remove("/o/gone"), 0);
  ASSERT_EQ(host_.Rename("/o/old", "/o/new"), 0);
  ASSERT_EQ(host_.SyncDirectory("/o"), 0);
  host_.PowerCut(UnsyncedData::kDropped);
  EXPECT_EQ(host_.Files(), std::vector<std::string>{"/o/new"});
  EXPECT_EQ(host_.Contents("/o/new"), "moved");
}

TEST_F(FakeHostDurabilityTest, SyncFileSystemMakesEverythingDurable) {
  host_.AddFile("/o/a", "old");
  ASSERT_EQ(host_.MakeDirectory("/o/p"), 0);
  Write("/o/p/b", 0, "new");
  Write("/o/a", 3, "er");
  ASSERT_EQ(host_.Remove("/o/a"), 0);
  ASSERT_EQ(host_.SyncFileSystem("/o"), 0);
  host_.PowerCut(UnsyncedData::kDropped);
  EXPECT_EQ(host_.Files(), std::vector<std::string>{"/o/p/b"});
  EXPECT_EQ(host_.Contents("/o/p/b"), "new");
}

TEST_F(FakeHostDurabilityTest, StopFailsEveryChangeFromItsOperationOn) {
  host_.AddFile("/o/a", "a");
  host_.StopAt(2);
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host_.Open("/o/a", OpenMode::kExisting, file), 0);  // change 1
  EXPECT_EQ(file->Append("b"), EIO);                            // change 2
  EXPECT_TRUE(host_.stopped());
  EXPECT_EQ(host_.stoppedAt(), "Append /o/a #1");
  EXPECT_EQ(file->WriteAt(0, "x"), EIO);
  EXPECT_EQ(file->Sync(), EIO);
  EXPECT_EQ(file->Close(), EIO);
  EXPECT_EQ(host_.Remove("/o/a"), EIO);
  EXPECT_EQ(host_.MakeDirectory("/o/p"), EIO);
  EXPECT_EQ(host_.WriteAt("/o/b", 0, "b", OpenMode::kCreate), EIO);
  EXPECT_EQ(host_.Files(), std::vector<std::string>{"/o/a"});
  // Reads go on answering.
  std::string contents;
  EXPECT_EQ(host_.ReadFile("/o/a", contents), 0);
  EXPECT_EQ(contents, "a");

  // A kill keeps what the running system saw, synced or not.
  host_.Resume();
  ASSERT_EQ(host_.Append("/o/a", "c"), 0);
  host_.Resume();
  EXPECT_EQ(host_.Contents("/o/a"), "ac");
  host_.PowerCut(UnsyncedData::kDropped);
  EXPECT_EQ(host_.Contents("/o/a"), "a");
}

}  // namespace

// A read-only path answers as one owned by another user does: its contents
// and, for a directory, its entries stay as they are.
TEST(FakeHostPermissions, ReadOnlyPathsRefuseWrites) {
  FakeHostFileSystem host;
  host.AddFile("/o/00ea0005.out", "pkt");
  host.AddFile("/z/00ea0005.bsy", "1");
  host.SetReadOnly("/o/00ea0005.out");
  host.SetReadOnly("/z");
  EXPECT_EQ(host.CanWrite("/o/00ea0005.out"), EACCES);
  EXPECT_EQ(host.CanWrite("/o"), 0);
  EXPECT_EQ(host.CanWrite("/z"), EACCES);
  EXPECT_EQ(host.CanWrite("/z/00ea0005.bsy"), 0);
  EXPECT_EQ(host.CanWrite("/none"), ENOENT);

  std::unique_ptr<HostFile> file;
  EXPECT_EQ(host.Open("/o/00ea0005.out", OpenMode::kCreate, file), EACCES);
  EXPECT_EQ(host.Open("/o/00ea0005.out", OpenMode::kRead, file), 0);
  EXPECT_EQ(host.Append("/o/00ea0005.out", "x"), EACCES);
  EXPECT_EQ(host.Open("/o/00ea0007.out", OpenMode::kCreate, file), 0);
  EXPECT_EQ(host.Open("/z/00ea0007.out", OpenMode::kCreate, file), EACCES);
  EXPECT_EQ(host.CreateExclusive("/z/00ea0007.bsy", "1"), EACCES);
  EXPECT_EQ(host.Remove("/z/00ea0005.bsy"), EACCES);
  EXPECT_EQ(host.MakeDirectory("/z/00ea0005.pnt"), EACCES);
  EXPECT_EQ(host.Rename("/o/00ea0007.out", "/z/00ea0007.out"), EACCES);
  EXPECT_EQ(host.Contents("/o/00ea0005.out"), "pkt");
  EXPECT_TRUE(host.Exists("/z/00ea0005.bsy"));
  EXPECT_FALSE(host.Exists("/z/00ea0007.out"));
}

}  // namespace kelvarin
