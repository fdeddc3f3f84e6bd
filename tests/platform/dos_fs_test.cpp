/*
 * Exercises DosFileSystem over a FakeHostFileSystem. Each test seeds the fake host with
 * directories and files, then drives the file system with DOS-form or host-form names. It checks
 * host contents, resolved names, listing counts or the IoStop thrown. The fixture builds the file
 * system on the first Files() call, so a test can seed the host before that. The host's current
 * directory is /home/fido/node, so relative names such as LOG.TXT land there. Failures are
 * injected per host operation and path with FailOn.
 */
#include "platform/dos/dos_fs.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos/io_stop.h"
#include "testutil/fake_host_fs.h"

namespace kelvarin {

class DosFileSystemTest : public ::testing::Test {
 protected:
  DosFileSystemTest() {
    host_.AddDirectory("/home/fido/node");
    host_.SetCurrentDirectory("/home/fido/node");
  }

  // The instance is built once with emplace and then reused, so state such as cached listings
  // carries from one call to the next within a test.
  DosFileSystem& Files() {
    if (!files_) files_.emplace(host_, drives_);
    return *files_;
  }

  // Keeps only the entry names, in the order Search gives them; the expected vectors in the tests
  // fix that order.
  std::vector<std::string> Names(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    for (const FoundEntry& e : Files().Search(pattern, mask))
      names.push_back(e.name);
    return names;
  }

  FakeHostFileSystem host_;
  DriveMap drives_;
  std::optional<DosFileSystem> files_;
};

// Host paths from the settings are taken as written, where DOS-form names
// would take the upper-case or lower-case variant first.
TEST_F(DosFileSystemTest, HostPathsAreTakenAsWritten) {
  host_.AddDirectory("/x/MAIL");
  host_.AddDirectory("/x/mail");
  host_.AddDirectory("/x/Mail");
  host_.AddFile("/x/Logs/NODE.LOG", "upper");
  host_.AddFile("/x/Logs/node.log", "lower");
  host_.AddFile("/x/Logs/Node.Log", "as written");
  // Only /x/Mail matches the written case exactly, and its DOS form is upper case on drive C:.
  EXPECT_EQ(Files().ResolveAsWritten("/x/Mail"), "C:\\X\\MAIL");
  // No 1.MSG exists, so there is no host path; HostName still gives the name to create, under the
  // directory taken as written and with a lower-case file name.
  EXPECT_EQ(Files().HostPath("C:\\X\\MAIL\\1.MSG").value_or(""), "");
  EXPECT_EQ(Files().HostName("C:\\X\\MAIL\\1.MSG"), "/x/Mail/1.msg");
  EXPECT_EQ(Files().ResolveAsWritten("/x/Mial"), std::nullopt);

  // Appends go to Node.Log although NODE.LOG and node.log also exist; its old text gets a CRLF
  // first because it did not end with one.
  Files().UseFileNameAsWritten("/x/Logs/Node.Log");
  Files().AppendLines("/x/Logs/Node.Log", {"+"});
  EXPECT_EQ(host_.Contents("/x/Logs/Node.Log"), "as written\r\n+\r\n");
  // A file that does not exist yet is created under the written name, with its space and mixed
  // case kept.
  Files().UseFileNameAsWritten("/x/Logs/Run Activity.Log");
  Files().AppendLines("/x/Logs/Run Activity.Log", {"new"});
  EXPECT_EQ(host_.Contents("/x/Logs/Run Activity.Log"), "new\r\n");
  // Where a directory does not exist as written, case does not count.
  Files().UseFileNameAsWritten("/X/LOGS/Other.Log");
  Files().AppendLines("/X/LOGS/Other.Log", {"other"});
  // The file lands in the existing /x/Logs, found without regard to case, and keeps its written
  // name Other.Log.
  EXPECT_EQ(host_.Contents("/x/Logs/Other.Log"), "other\r\n");
}

// New files and directories created from DOS names get lower-case host names, but an existing
// upper-case file is written in place rather than beside a lower-case twin.
TEST_F(DosFileSystemTest, NewNamesAreLowerCaseUnlessAVariantExists) {
  host_.AddDirectory("/out");
  host_.AddFile("/out/00EA0006.OUT", "old");
  Files().MakeDirectory("C:\\OUT\\00EA0005.PNT");
  Files().WriteAt("C:\\OUT\\00EA0005.PNT\\0000000C.OUT", 0, "pkt",
                  OpenMode::kCreate);
  // Offset 3 equals the old length, so "+" goes right after "old".
  Files().WriteAt("C:\\OUT\\00EA0006.OUT", 3, "+", OpenMode::kCreate);
  EXPECT_EQ(host_.Contents("/out/00ea0005.pnt/0000000c.out"), "pkt");
  EXPECT_EQ(host_.Contents("/out/00EA0006.OUT"), "old+");
  EXPECT_FALSE(host_.Exists("/out/00ea0006.out"));
}

TEST_F(DosFileSystemTest, ZoneDirectoryKeepsTheCaseOfTheOutboundItExtends) {
  host_.AddDirectory("/srv/Fido/Out");
  // The new directory takes the case of the existing Out, so out.002 becomes Out.002 under
  // /srv/Fido.
  Files().MakeDirectory("C:\\srv\\fido\\out.002");
  EXPECT_TRUE(host_.Exists("/srv/Fido/Out.002"));
}

TEST_F(DosFileSystemTest, ListsEachDirectoryOnceForManyLookups) {
  for (int i = 1; i <= 200; ++i)
    host_.AddFile("/m/" + std::to_string(i) + ".MsG");
  // Counting starts before the file system exists, so the first listing of /m counts too; at most
  // one listing is allowed across 200 lookups, a create, a remove and a search.
  int before = host_.listCalls();
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(Files().HostPath("/m/" + std::to_string(i) + ".MSG"));
  }
  // The create and the remove must update the cached listing, since no second listing is allowed:
  // 201.msg is then found under its new lower-case name and 5.MSG is gone.
  Files().WriteAt("/m/201.MSG", 0, "new", OpenMode::kCreate);
  Files().Remove("/m/5.MSG");
  EXPECT_EQ(Files().HostPath("/m/201.msg"), "/m/201.msg");
  EXPECT_EQ(Files().HostPath("/m/5.MSG"), std::nullopt);
  // As in DOS, "?" also matches the end of the name.
  EXPECT_EQ(Names("/m/20?.msg", 0),
            (std::vector<std::string>{"20.MsG", "200.MsG", "201.msg"}));
  EXPECT_LE(host_.listCalls() - before, 1);
}

TEST_F(DosFileSystemTest, TextFilesUseCrLfAndReadAnyLineEnd) {
  // Lines here end in CRLF, LF or a bare CR, and the 0x1A byte ends the text, so what follows it
  // is dropped.
  host_.AddFile("/home/fido/node/in.txt", "a\r\nbb\nccc\rdddd\r\n\x1aignored");
  Files().AppendLines("log.txt", {"one", "two"});
  // LOG.TXT resolves to the log.txt the first call created, so both appends go to one file.
  Files().AppendLines("LOG.TXT", {"three"});
  EXPECT_EQ(host_.Contents("/home/fido/node/log.txt"),
            "one\r\ntwo\r\nthree\r\n");
  // The 3 caps each line at three characters, so dddd comes back as ddd.
  EXPECT_EQ(Files().ReadTextLines("IN.TXT", 3),
            (std::vector<std::string>{"a", "bb", "ccc", "ddd"}));
}

// A line cut by an earlier failure is ended before the next one goes on,
// and a failed append is taken back.
TEST_F(DosFileSystemTest, AppendedLinesAreNeverGluedToACutLine) {
  // The second line was cut and has no CRLF.
  host_.AddFile("/home/fido/node/list.flo", "^/in/A.ZIP\r\n^/in/NO");
  Files().AppendLines("LIST.FLO", {"^/in/B.ZIP"});
  EXPECT_EQ(host_.Contents("/home/fido/node/list.flo"),
            "^/in/A.ZIP\r\n^/in/NO\r\n^/in/B.ZIP\r\n");
  host_.FailOn("Append", "/home/fido/node/list.flo", ENOSPC);
  // With appends to list.flo failing on ENOSPC, the call throws and the file is back to its
  // content from before the call.
  EXPECT_THROW(Files().AppendLines("LIST.FLO", {"^/in/C.ZIP"}), IoStop);
  EXPECT_EQ(host_.Contents("/home/fido/node/list.flo"),
            "^/in/A.ZIP\r\n^/in/NO\r\n^/in/B.ZIP\r\n");
  host_.AddFile("/home/fido/node/kelvarin.log", "cut");
  Files().AppendLineKeptOpen("KELVARIN.LOG", "one");
  Files().AppendLineKeptOpen("KELVARIN.LOG", "two");
  // Log lines are gathered and written together.
  EXPECT_EQ(host_.Contents("/home/fido/node/kelvarin.log"), "cut");
  // Both buffered lines are written at once, with the cut text ended first.
  Files().FlushLines();
  EXPECT_EQ(host_.Contents("/home/fido/node/kelvarin.log"),
            "cut\r\none\r\ntwo\r\n");
}

TEST_F(DosFileSystemTest, FailuresStopWithDosErrorNumbers) {
  host_.AddDirectory("/out");
  host_.AddFile("/out/00ea0005.out", "x");
  host_.FailOn("WriteAt", "/out/00ea0005.out", ENOSPC);
  host_.AddFile("/out/locked.flo", "x");
  host_.FailOn("Append", "/out/locked.flo", EACCES);
  host_.AddFile("/out/unread.flo", "x");
  host_.FailOn("ReadFile", "/out/unread.flo", EIO);
  // Each action must throw IoStop carrying the DOS runtime error number and an exact message: a
  // verb, the host path in lower case and the host error text. ENOSPC on write gives 101, a
  // missing file 2, a missing directory 3, EACCES and EEXIST 5, EIO on read 100, and removing a
  // directory also gives 5.
  struct Case {
    std::function<void()> action;
    int code;
    std::string text;
  } cases[] = {
      {[&] {
         Files().WriteAt("C:\\OUT\\00EA0005.OUT", 0, "y", OpenMode::kExisting);
       },
       101,
       "Runtime error 101: cannot write /out/00ea0005.out: No space left on "
       "device"},
      {[&] { Files().ReadFile("C:\\OUT\\MISSING.PKT"); }, 2,
       "Runtime error 2: cannot open /out/missing.pkt: No such file or "
       "directory"},
      {[&] { Files().AppendLines("C:\\NOWHERE\\KELVARIN.LOG", {"x"}); }, 3,
       "Runtime error 3: cannot create /nowhere/kelvarin.log: No such file "
       "or directory"},
      {[&] { Files().AppendLines("C:\\OUT\\LOCKED.FLO", {"x"}); }, 5,
       "Runtime error 5: cannot write /out/locked.flo: Permission denied"},
      {[&] { Files().ReadFile("C:\\OUT\\UNREAD.FLO"); }, 100,
       "Runtime error 100: cannot read /out/unread.flo: Input/output "
       "error"},
      {[&] { Files().Remove("C:\\NOWHERE\\1.MSG"); }, 3,
       "Runtime error 3: cannot delete /nowhere/1.msg: No such file or "
       "directory"},
      {[&] { Files().MakeDirectory("C:\\OUT"); }, 5,
       "Runtime error 5: cannot create directory /out: File exists"},
      {[&] { Files().Remove("C:\\OUT"); }, 5,
       "Runtime error 5: cannot delete /out: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      // Reached only when the action returned without throwing.
      ADD_FAILURE() << "no stop for " << c.text;
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.code(), c.code) << c.text;
      EXPECT_EQ(std::string(stop.what()), c.text);
    }
  }
}

// An open that created its file and then failed (reading the status of
// the new file) leaves no empty file behind. A file it did not create
// stays: one that was there, and one another program made after the
// directory was listed, which the exclusive create finds.
TEST_F(DosFileSystemTest, FailedOpenRemovesOnlyTheFileItCreated) {
  host_.AddFile("/out/old.out", "");
  // This caches the listing of /out before 00ea0005.bsy is added, as a file another program makes
  // after the listing.
  EXPECT_EQ(Names("C:\\OUT\\*.*", 0), std::vector<std::string>{"old.out"});
  host_.AddFile("/out/00ea0005.bsy", "");
  // Stat fails after the open, so the open fails once the file already exists.
  host_.FailOn("Stat", "/out/new.out", EIO);
  host_.FailOn("Stat", "/out/old.out", EIO);
  DosFile file;
  // TryOpen reports failure as the errno rather than throwing.
  EXPECT_EQ(Files().TryOpen("C:\\OUT\\NEW.OUT", OpenMode::kCreate, file), EIO);
  EXPECT_FALSE(host_.Exists("/out/new.out"));
  // Stat through the file system also finds nothing, so the cached listing did not keep the
  // removed name.
  EXPECT_FALSE(Files().Stat("C:\\OUT\\NEW.OUT"));
  EXPECT_EQ(Files().TryOpen("C:\\OUT\\OLD.OUT", OpenMode::kCreate, file), EIO);
  EXPECT_TRUE(host_.Exists("/out/old.out"));
  // The exclusive create meets the file the cached listing lacks, returns EEXIST and leaves that
  // file in place.
  EXPECT_EQ(
      Files().TryOpen("C:\\OUT\\00EA0005.BSY", OpenMode::kCreateNew, file),
      EEXIST);
  EXPECT_TRUE(host_.Exists("/out/00ea0005.bsy"));
}

TEST_F(DosFileSystemTest, RenameReplacesAndKeepsTheCacheRight) {
  host_.AddFile("/home/fido/node/queue.tmp", "new");
  host_.AddFile("/home/fido/node/KELVARIN.QUE", "old");
  // Removing the upper-case file first means the rename creates the target under the lower-case
  // name, as with any new name.
  Files().Remove("KELVARIN.QUE");
  Files().Rename("queue.tmp", "KELVARIN.QUE");
  EXPECT_EQ(host_.Contents("/home/fido/node/kelvarin.que"), "new");
  // Searches answer from the updated listing: the renamed entry alone under *.QUE and nothing
  // under *.TMP.
  EXPECT_EQ(Names("*.QUE", 0), (std::vector<std::string>{"kelvarin.que"}));
  EXPECT_TRUE(Names("*.TMP", 0).empty());
}

TEST_F(DosFileSystemTest, FileTimesHaveTwoSecondSteps) {
  host_.AddFile("/m/1.msg", "", LocalTime{1991, 1, 5, 14, 7, 33});
  std::optional<HostStat> stat = Files().Stat("/m/1.msg");
  ASSERT_TRUE(stat);
  // 33 seconds come back as 32, the even value below, as DOS time stamps count seconds in steps of
  // two.
  EXPECT_EQ(stat->lastWrite.second, 32);
  EXPECT_EQ(stat->lastWrite.year, 1991);
}
}  // namespace kelvarin
