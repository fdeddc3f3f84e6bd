/*
 * Tests MessageNumberSet, a multiset of 16-bit message numbers handed out lowest first that also
 * tracks the highest number added, plus MessageNumberOf, which reads a number from a message file
 * name, and ScanMessageDirectory, which refills a set from a DOS-style directory path through
 * DosFileSystem. A fake host file system gives controlled listings and injected failures; a real
 * temporary directory over PosixFileSystem checks names that differ only in case. Failures to list
 * a directory surface as IoStop exceptions carrying a code, not as an empty set.
 */
#include "msgbase/message_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/io_stop.h"
#include "platform/host/posix_fs.h"
#include "testutil/fake_host_fs.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

// Repeated TakeLowest yields the numbers in ascending order and leaves the set empty;
// highestNumber is not touched by taking.
std::vector<std::uint16_t> Drain(MessageNumberSet& set) {
  std::vector<std::uint16_t> taken;
  while (!IsEmpty(set)) taken.push_back(TakeLowest(set));
  return taken;
}

// The DOS form of an absolute host directory, ending in "\".
std::string DosDirectory(const std::string& hostDirectory) {
  // E.g. "/tmp/abc" becomes "C:\tmp\abc\".
  std::string dos = "C:";
  for (char c : hostDirectory) dos += c == '/' ? '\\' : c;
  return dos + "\\";
}

}  // namespace

TEST(MessageNumberSet, HandsOutNumbersLowestFirstWithDuplicates) {
  MessageNumberSet set;
  Clear(set);
  EXPECT_TRUE(IsEmpty(set));
  // Duplicates are kept, so 3, 7 and 12 each come out twice; 0 and 65535 test both ends of the
  // range.
  for (std::uint16_t n : {12, 7, 3, 65535, 7, 0, 500, 3, 1, 12, 2}) Add(n, set);
  EXPECT_EQ(Drain(set), (std::vector<std::uint16_t>{0, 1, 2, 3, 3, 7, 7, 12, 12,
                                                    500, 65535}));
}

TEST(MessageNumberSet, HighestNumberSurvivesTakingAndRisesOnlyOnLargerAdds) {
  MessageNumberSet set;
  Clear(set);
  EXPECT_EQ(set.highestNumber, 0);
  Add(65535, set);
  Add(1, set);
  EXPECT_EQ(set.highestNumber, 65535);
  Drain(set);
  // Taking numbers never lowers highestNumber; only Clear resets it to 0.
  EXPECT_EQ(set.highestNumber, 65535);

  Clear(set);
  EXPECT_TRUE(IsEmpty(set));
  EXPECT_EQ(set.highestNumber, 0);
  Add(7, set);
  Add(3, set);
  EXPECT_EQ(set.highestNumber, 7);
  EXPECT_EQ(TakeLowest(set), 3);
  EXPECT_EQ(TakeLowest(set), 7);
  EXPECT_EQ(set.highestNumber, 7);
  // A message created after the scan takes the next number and is handed out.
  Add(set.highestNumber + 1, set);
  EXPECT_EQ(set.highestNumber, 8);
  EXPECT_EQ(Drain(set), std::vector<std::uint16_t>{8});
}

// Only names whose part before the first dot is a decimal from 0 to 65535 without a leading zero,
// sign or space count; the extension's case does not matter, and a further extension as in
// "7.MSG.BAK" still gives 7.
TEST(MessageNumberOf, AcceptsOnlyPlainDecimalNumbers) {
  const struct {
    const char* name;
    std::optional<std::uint16_t> number;
  } kCases[] = {
      {"124.MSG", 124},
      {"0.MSG", 0},
      {"65535.msg", 65535},
      {"1.Msg", 1},
      {"7.MSG.BAK", 7},
      {"05.MSG", std::nullopt},
      {"00.MSG", std::nullopt},
      {"README.MSG", std::nullopt},
      {"70000.MSG", std::nullopt},
      {"65536.MSG", std::nullopt},
      {"100000.MSG", std::nullopt},
      {"1a.MSG", std::nullopt},
      {"+5.MSG", std::nullopt},
      {"-5.MSG", std::nullopt},
      {" 5.MSG", std::nullopt},
      {"5 .MSG", std::nullopt},
      {"$1F.MSG", std::nullopt},
      {".MSG", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageNumberOf(c.name), c.number);
  }
}

class ScanMessageDirectoryTest : public ::testing::Test {
 protected:
  ScanMessageDirectoryTest() {
    // "C:\FIDO\MAIL\" and, from /fido as the current directory, the relative "MAIL\" both reach
    // /fido/mail in the cases below.
    host_.AddDirectory("/fido/mail");
    host_.SetCurrentDirectory("/fido");
  }

  // A fresh DosFileSystem is built per scan over the same fake host; the set is drained, so the
  // result is the scanned numbers in order.
  std::vector<std::uint16_t> Scan(std::string_view mailDirectory) {
    DosFileSystem files(host_, DriveMap());
    ScanMessageDirectory(mailDirectory, set_, files);
    return Drain(set_);
  }

  FakeHostFileSystem host_;
  MessageNumberSet set_;
};

TEST_F(ScanMessageDirectoryTest, HandsOverMessageFilesInNumberOrder) {
  // 05.MSG has a leading zero and x.msg no number, so both are skipped; 99.MSG lies in another
  // directory and is not seen.
  for (const char* name : {"7.MSG", "12.MSG", "3.MSG", "05.MSG", "x.msg"})
    host_.AddFile(std::string("/fido/mail/") + name);
  host_.AddFile("/fido/other/99.MSG");
  EXPECT_EQ(Scan("C:\\FIDO\\MAIL\\"), (std::vector<std::uint16_t>{3, 7, 12}));
  EXPECT_EQ(set_.highestNumber, 12);
}

TEST_F(ScanMessageDirectoryTest, ReplacesEarlierContents) {
  host_.AddFile("/fido/mail/2.MSG");
  Add(40, set_);
  Add(1, set_);
  // The scan first clears the set, so 40 and 1 are gone and highestNumber drops to 2.
  EXPECT_EQ(Scan("MAIL\\"), std::vector<std::uint16_t>{2});
  EXPECT_EQ(set_.highestNumber, 2);
}

TEST_F(ScanMessageDirectoryTest, EmptyDirectoryLeavesSetEmpty) {
  Add(5, set_);
  EXPECT_TRUE(Scan("C:\\FIDO\\MAIL\\").empty());
  // An empty listing leaves highestNumber at 0, not at the 5 added before.
  EXPECT_EQ(set_.highestNumber, 0);
}

// A mail directory that cannot be listed must not pass for an empty one.
TEST_F(ScanMessageDirectoryTest, MissingOrUnreadableDirectoryStopsTheRun) {
  // The missing directory stops with code 3, the one whose listing is refused with code 5.
  host_.FailOn("List", "/fido/mail", EACCES);
  for (const auto& [directory, code] :
       {std::pair{"C:\\FIDO\\NOPE\\", 3}, std::pair{"C:\\FIDO\\MAIL\\", 5}}) {
    SCOPED_TRACE(directory);
    try {
      Scan(directory);
      ADD_FAILURE() << "no stop";
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.code(), code);
    }
  }
}

// 5.MSG and 5.msg are both on the case-sensitive disk yet give one 5; the directory 9.msg and the
// names with leading zero, no number, too large a number, a leading dot or another extension are
// all skipped.
TEST(ScanMessageDirectory, RealDirectoryWithSkippedAndCaseVariantNames) {
  ScopedTempDir dir;
  for (const char* name : {"5.MSG", "5.msg", "12.Msg", "05.MSG", "README.MSG",
                           "70000.msg", "3.txt", ".7.msg", "40.msg", "1.MSG"})
    dir.Write(name, "x");
  dir.MakeDirectory("9.msg");
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  MessageNumberSet set;
  ScanMessageDirectory(DosDirectory(dir.path()), set, files);
  EXPECT_EQ(set.highestNumber, 40);
  EXPECT_EQ(Drain(set), (std::vector<std::uint16_t>{1, 5, 12, 40}));
}

}  // namespace kelvarin
