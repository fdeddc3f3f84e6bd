/*
 * Checks that LoadPasswordFile reads PASSWORD lines into a NameTable, keyed by a full
 * zone:net/node.point address with the password after a space. Keywords match in any case, words
 * may be split by blanks or tabs, a leading byte order mark and trailing "; " comments are
 * ignored, and other lines are skipped.
 */
#include "routing/password_file.h"

#include <gtest/gtest.h>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

TEST(LoadPasswordFile, ReadsPasswordLinesAndSkipsTheRest) {
  FakeHostFileSystem host;
  host.AddFile("/node/kelvarin.ctl",
               "; our passwords\r\n"
               "ADDRESS 1:234/1\r\n"
               "  password 234/5 Secret ; the hub\r\n"
               "\r\n"
               "PassWord 2:3/4.5 pw2\r\n"
               "\b PASSWORD .7 seven\b\r\n"
               "PASSWORD 234/6\r\n"
               ";PASSWORD 234/8 commented\r\n");
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());
  NameTable table;
  InsertEntry("LEFT OVER", table);
  // Loading starts the table afresh, so the entry inserted above does not survive.
  LoadPasswordFile("KELVARIN.CTL", NetAddress{1, 234, 1, 0}, table, files);

  // "234/5" takes its zone from our address 1:234/1 and point 0, giving 1:234/5.0.
  EXPECT_EQ(FindEntry("1:234/5.0", table), "1:234/5.0 Secret");
  EXPECT_EQ(FindEntry("2:3/4.5", table), "2:3/4.5 pw2");
  // ".7" takes zone, net and node from our address: 1:234/1.7.
  EXPECT_EQ(FindEntry("1:234/1.7", table), "1:234/1.7 seven");
  // A line with no password is still stored, with nothing after the space.
  EXPECT_EQ(FindEntry("1:234/6.0", table), "1:234/6.0 ");
  EXPECT_EQ(FindEntry("1:234/8.0", table), "");
  EXPECT_EQ(FindEntry("LEFT OVER", table), "");
}

TEST(LoadPasswordFile, TabsSeparateWordsAndAByteOrderMarkIsIgnored) {
  FakeHostFileSystem host;
  host.AddFile("/node/passwords",
               "\xEF\xBB\xBF"
               "PASSWORD\t234/5\tSecret\r\n"
               "\tPASSWORD   234/6\t\tOther\t; aligned\r\n");
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());
  NameTable table;
  LoadPasswordFile("/node/passwords", NetAddress{1, 234, 1, 0}, table, files);
  EXPECT_EQ(FindEntry("1:234/5.0", table), "1:234/5.0 Secret");
  EXPECT_EQ(FindEntry("1:234/6.0", table), "1:234/6.0 Other");
}

TEST(LoadPasswordFile, MissingFileLeavesTheTableEmpty) {
  FakeHostFileSystem host;
  DosFileSystem files(host, DriveMap());
  NameTable table;
  LoadPasswordFile("C:\\NOWHERE\\PASSWORD.LST", NetAddress{1, 2, 3, 0}, table,
                   files);
  // A missing file is not an error; the table simply stays empty.
  EXPECT_EQ(table.root, kNoNode);
}

}  // namespace kelvarin
