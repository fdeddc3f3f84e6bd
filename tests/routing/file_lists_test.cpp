/*
 * Tests how routing turns a message subject into the attach list and the request list beside a
 * packet. MakeNode builds a host with local files, inbound files, hidden names, directories and
 * files outside both. The AttachList and RequestList helpers first blank the subject's separators,
 * as packing does, then write the list for kPacket and return its text. Other tests check
 * SplitFileName, HasControlCharacter and ReplaceSubjectSeparators on their own.
 */
#include "routing/file_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

namespace {

using namespace std::string_view_literals;

// Through DriveMap this path lands in /out, so the lists appear as /out/00ea0005.flo and .req, in
// lower case.
constexpr std::string_view kPacket = "C:\\OUT\\00EA0005.OUT";
// The inbound used for mail passing through, /fido/in on the host.
constexpr std::string_view kInbound = "C:\\fido\\in\\";

// A node in /node with local files in /files, arrived files in /fido/in and
// files elsewhere that mail passing through must not reach.
FakeHostFileSystem MakeNode(const std::vector<std::string>& extraFiles = {}) {
  FakeHostFileSystem host;
  host.AddDirectory("/out");
  host.AddFile("/node/local.txt");
  host.AddFile("/files/A.ZIP");
  host.AddFile("/files/b.zip");
  host.AddFile("/files/NOTES.TXT");
  // Hidden names such as .pro and .hid, and directories named like files (sub.zip, subdir), never
  // get listed.
  host.AddFile("/files/.pro");
  host.AddDirectory("/files/sub.zip");
  host.AddFile("/fido/in/NODELIST.ZIP");
  host.AddFile("/fido/in/X.ZIP");
  host.AddFile("/fido/in/.hid");
  host.AddDirectory("/fido/in/subdir");
  host.AddFile("/other/SECRET.ZIP");
  host.AddFile("/etc/passwd");
  for (const std::string& path : extraFiles) host.AddFile(path);
  host.SetCurrentDirectory("/node");
  return host;
}

StoredMessage MessageWith(std::string_view subject) {
  StoredMessage message;
  // The subject is cut to the array's size. The bytes after it keep their zero default, so a short
  // subject ends at a NUL.
  std::copy_n(subject.begin(),
              std::min(subject.size(), message.header.subject.size()),
              message.header.subject.begin());
  return message;
}

// Writes the attach list as packing does (separators first) and returns it.
// The message was written here unless `attribute` says otherwise.
std::string AttachList(FakeHostFileSystem& host, std::string_view subject,
                       bool passingThrough, bool fileFwdKill,
                       std::uint16_t attribute = kLocalAttribute) {
  DosFileSystem files(host, DriveMap());
  StoredMessage message = MessageWith(subject);
  message.header.Attribute = attribute;
  ReplaceSubjectSeparators(message);
  WriteAttachList(kPacket, kInbound, passingThrough, fileFwdKill, message,
                  files);
  // The list file is created even when nothing qualifies.
  EXPECT_TRUE(host.Exists("/out/00ea0005.flo"));
  return host.Contents("/out/00ea0005.flo");
}

std::string RequestList(FakeHostFileSystem& host, std::string_view subject) {
  DosFileSystem files(host, DriveMap());
  StoredMessage message = MessageWith(subject);
  ReplaceSubjectSeparators(message);
  WriteRequestList(kPacket, message, files);
  EXPECT_TRUE(host.Exists("/out/00ea0005.req"));
  return host.Contents("/out/00ea0005.req");
}

}  // namespace

// The directory runs to the last '\\', '/' or ':'. The name stops at the first dot after that and
// is cut to 8 characters, and the extension is that dot plus at most 3 more: file.tar.gz gives
// file and .tar, and A.B.C gives A and .B.C.
TEST(SplitFileName, SplitsDirectoryNameAndExtension) {
  const std::string longDirectory = "C:\\" + std::string(80, 'D') + "\\";
  struct {
    std::string fileSpec;
    FileSpec expected;
  } cases[] = {
      {"C:\\FILES\\A.ZIP", {"C:\\FILES\\", "A", ".ZIP"}},
      {"LONGFILENAME.ZIP", {"", "LONGFILE", ".ZIP"}},
      {"A.LONGEXT", {"", "A", ".LON"}},
      {"A.B.C", {"", "A", ".B.C"}},
      {"NODELIST", {"", "NODELIST", ""}},
      {"C:X.Y", {"C:", "X", ".Y"}},
      {"/var/files/b.txt", {"/var/files/", "b", ".txt"}},
      {"dir\\sub/file.tar.gz", {"dir\\sub/", "file", ".tar"}},
      {"a/b\\c", {"a/b\\", "c", ""}},
      {"DIR.EXT\\NAME", {"DIR.EXT\\", "NAME", ""}},
      {"C:\\FILES\\", {"C:\\FILES\\", "", ""}},
      {longDirectory + "F.Z", {longDirectory, "F", ".Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSpec);
    FileSpec parts = SplitFileName(c.fileSpec);
    EXPECT_EQ(parts.directory, c.expected.directory);
    EXPECT_EQ(parts.name, c.expected.name);
    EXPECT_EQ(parts.extension, c.expected.extension);
  }
}

// Bytes 0x00 to 0x1F and 0x7F count as control characters; the blank and bytes 0x80 to 0xFF do
// not.
TEST(HasControlCharacter, BytesBelowBlankAndDelete) {
  struct {
    std::string_view word;
    bool expected;
  } cases[] = {
      {"", false},         {"NODELIST.ZIP", false},
      {" ~!", false},      {"\xE9T\xE9.ZIP", false},
      {"\x80\xFF", false}, {"A\rB", true},
      {"A\n", true},       {"\0"sv, true},
      {"B\x1A.ZIP", true}, {"\t", true},
      {"\x1F", true},      {"\x7F", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(HasControlCharacter(c.word), c.expected);
  }
}

TEST(ReplaceSubjectSeparators, BlanksAllSevenInEveryByte) {
  StoredMessage message = MessageWith("A.ZIP,B.ZIP|C{D}(E) F");
  // The subject field is 72 bytes, and byte 70 lies past the terminating NUL.
  message.header.subject[70] = '|';  // behind the NUL, still replaced
  ReplaceSubjectSeparators(message);
  std::array<char, 72> expected{};
  std::string_view text = "A.ZIP B.ZIP C D  E  F";
  std::copy(text.begin(), text.end(), expected.begin());
  expected[70] = ' ';
  EXPECT_EQ(message.header.subject, expected);
}

TEST(FileLists, ListNamesFollowThePacketName) {
  struct {
    std::string packet;
    std::string attachList;
  } cases[] = {
      {"C:\\OUT\\00EA0005.OUT", "/out/00ea0005.flo"},
      {"C:\\OUT\\00EA0005.CUT", "/out/00ea0005.clo"},
      {"C:\\OUT\\00EA0005.HUT", "/out/00ea0005.hlo"},
      {"C:\\OUT\\00EA0005.PNT\\0000000C.OUT", "/out/00ea0005.pnt/0000000c.flo"},
  };
  // OUT, CUT and HUT packets get flo, clo and hlo lists, and a point packet's lists sit in its
  // .pnt directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    FakeHostFileSystem host = MakeNode();
    host.AddDirectory("/out/00ea0005.pnt");
    DosFileSystem files(host, DriveMap());
    StoredMessage message = MessageWith("A.ZIP");
    WriteAttachList(c.packet, kInbound, false, false, message, files);
    WriteRequestList(c.packet, message, files);
    EXPECT_TRUE(host.Exists(c.attachList));
    // The request list swaps the last three letters for req.
    std::string requestList = c.attachList.substr(0, c.attachList.size() - 3);
    EXPECT_EQ(host.Contents(requestList + "req"), "A.ZIP \r\n");
  }
}

// Names match regardless of case and are listed in the host's spelling, and relative names resolve
// against /node. Wildcards match only ordinary, non-hidden files. The first CR LF case lists
// nothing: its first word holds CR LF and its last ends in 0x1A, so both words are dropped.
TEST(WriteAttachList, LocalAttachListsHostPathsOfOrdinaryFiles) {
  struct {
    std::string_view subject;
    std::string expected;
  } cases[] = {
      {"C:\\FILES\\A.ZIP", "/files/A.ZIP\r\n"},
      {"c:\\files\\a.zip", "/files/A.ZIP\r\n"},
      {"/files/notes.txt", "/files/NOTES.TXT\r\n"},
      {"C:\\FILES\\*.ZIP", "/files/A.ZIP\r\n/files/b.zip\r\n"},
      {"C:\\FILES\\*.*",
       "/files/A.ZIP\r\n/files/b.zip\r\n/files/NOTES.TXT\r\n"},
      {"LOCAL.TXT", "/node/local.txt\r\n"},
      {"C:\\FILES\\A.ZIP,LOCAL.TXT|MISSING.ZIP",
       "/files/A.ZIP\r\n/node/local.txt\r\n"},
      {"LOCAL.TXT\0\0JUNK"sv, "/node/local.txt\r\n"},
      {"C:\\FILES\\SUB.ZIP", ""},
      {"C:\\FILES\\A.ZIP\r\n/etc/passwd LOCAL.TXT\x1A", ""},
      {"C:\\FILES\\A.ZIP\r\n/etc/passwd LOCAL.TXT", "/node/local.txt\r\n"},
      {"C:\\FILES\\.PRO", ""},
      {"C:\\NOWHERE\\*.*", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    FakeHostFileSystem host = MakeNode();
    // fileFwdKill is true, yet local entries carry no ^ mark.
    EXPECT_EQ(AttachList(host, c.subject, false, true), c.expected);
  }
}

// The run's own kelvarin.jnl and KELVARIN.LCK are left out only in /node; the same name in /files
// is still listed.
TEST(WriteAttachList, NeverListsTheRunsOwnLockAndJournal) {
  struct {
    std::string_view subject;
    std::string expected;
  } cases[] = {
      {"*.*", "/node/local.txt\r\n"},
      {"KELVARIN.*", ""},
      {"kelvarin.jnl KELVARIN.LCK", ""},
      {"C:\\FILES\\KELVARIN.*", "/files/kelvarin.jnl\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    FakeHostFileSystem host = MakeNode(
        {"/node/kelvarin.jnl", "/node/KELVARIN.LCK", "/files/kelvarin.jnl"});
    EXPECT_EQ(AttachList(host, c.subject, false, true), c.expected);
  }
}

// Passing mail keeps only the last path part of each word and looks for it in the inbound.
// C:\\OTHER\\X.ZIP therefore lists /fido/in/X.ZIP, and SECRET.ZIP, absent there, lists nothing.
// Wildcards are never expanded, so *.* lists only a file literally named *.*. With fileFwdKill
// each line gets a ^ mark.
TEST(WriteAttachList, PassingFilesAreTakenLiterallyFromInbound) {
  struct {
    std::string_view subject;
    bool fileFwdKill;
    std::string expected;
    std::vector<std::string> extraFiles;
  } cases[] = {
      {"NODELIST.ZIP", true, "^/fido/in/NODELIST.ZIP\r\n", {}},
      {"NODELIST.ZIP", false, "/fido/in/NODELIST.ZIP\r\n", {}},
      {"nodelist.zip x.zip",
       true,
       "^/fido/in/NODELIST.ZIP\r\n^/fido/in/X.ZIP\r\n",
       {}},
      {"C:\\OTHER\\X.ZIP", true, "^/fido/in/X.ZIP\r\n", {}},
      {"C:\\OTHER\\SECRET.ZIP", true, "", {}},
      {"../../etc/passwd", true, "", {}},
      {"*.*", true, "", {}},
      {"*.ZIP N?DELIST.ZIP", true, "", {}},
      {"NODELIST.ZIP\0 X.ZIP"sv, true, "^/fido/in/NODELIST.ZIP\r\n", {}},
      {"\0 X.ZIP"sv, true, "", {}},
      {"X.ZIP\x1A NODELIST.ZIP X.ZIP\x7F",
       true,
       "^/fido/in/NODELIST.ZIP\r\n",
       {}},
      {"*.*", true, "^/fido/in/*.*\r\n", {"/fido/in/*.*"}},
      {".HID", true, "", {}},
      {"..", true, "", {}},
      {"SUBDIR", true, "", {}},
      {"MISSING.ZIP", true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    FakeHostFileSystem host = MakeNode(c.extraFiles);
    EXPECT_EQ(AttachList(host, c.subject, true, c.fileFwdKill), c.expected);
  }
}

// Mail claiming our address is local only with the Local attribute; without
// it, it came in from the network with a forged origin.
TEST(WriteAttachList, OnlyLocalMailReachesBeyondInbound) {
  constexpr std::string_view kSubject =
      "C:\\ETC\\PASSWD C:\\FILES\\*.ZIP X.ZIP";
  struct {
    const char* name;
    bool passingThrough;
    std::uint16_t attribute;
    std::string expected;
  } cases[] = {
      {"local", false, kLocalAttribute | kFileAttached,
       "/etc/passwd\r\n/files/A.ZIP\r\n/files/b.zip\r\n"},
      {"forged origin", false, kFileAttached, "^/fido/in/X.ZIP\r\n"},
      {"passing through", true, kLocalAttribute | kFileAttached,
       "^/fido/in/X.ZIP\r\n"},
  };
  // Local mail reads C:\\ETC\\PASSWD and expands C:\\FILES\\*.ZIP, but lists no X.ZIP because
  // /node has none. Without the Local attribute, or when passing through, only the inbound X.ZIP
  // is listed, with ^.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFileSystem host = MakeNode();
    EXPECT_EQ(AttachList(host, kSubject, c.passingThrough, true, c.attribute),
              c.expected);
  }
}

TEST(WriteAttachList, AppendsToAnExistingList) {
  FakeHostFileSystem host = MakeNode();
  host.AddFile("/out/00ea0005.flo", "/old/file\r\n");
  EXPECT_EQ(AttachList(host, "X.ZIP", true, false),
            "/old/file\r\n/fido/in/X.ZIP\r\n");
  // A second call that adds nothing leaves the earlier lines untouched.
  EXPECT_EQ(AttachList(host, "MISSING.ZIP", true, false),
            "/old/file\r\n/fido/in/X.ZIP\r\n");
}

// Every name takes the first !password found anywhere in the subject, and later passwords are
// dropped. A name with no password ends in a blank before CR LF. Names are cut to 8.3 but keep
// their directory and wildcards. In the last CR LF case the word "!pw\r\nB.ZIP" holds control
// bytes and is dropped, so no name gets a password.
TEST(WriteRequestList, EachNameCarriesTheFirstPassword) {
  struct {
    std::string_view subject;
    std::string expected;
  } cases[] = {
      {"A.ZIP B.ZIP !secret", "A.ZIP !secret\r\nB.ZIP !secret\r\n"},
      {"!secret A.ZIP B.ZIP", "A.ZIP !secret\r\nB.ZIP !secret\r\n"},
      {"A.ZIP !secret B.ZIP", "A.ZIP !secret\r\nB.ZIP !secret\r\n"},
      {"A.ZIP !one !two", "A.ZIP !one\r\n"},
      {"A.ZIP B.ZIP", "A.ZIP \r\nB.ZIP \r\n"},
      {"A.ZIP|B.ZIP", "A.ZIP \r\nB.ZIP \r\n"},
      {"  NODELIST  ", "NODELIST \r\n"},
      {"C:\\FILES\\LONGFILENAME.ZIP", "C:\\FILES\\LONGFILE.ZIP \r\n"},
      {"files/*.zip", "files/*.zip \r\n"},
      {"A.ZIP\0 B.ZIP !pw"sv, "A.ZIP \r\n"},
      {"NODEDIFF.A42\0/etc/passwd"sv, "NODEDIFF.A42 \r\n"},
      {"A.ZIP\r\n2:250/10.9 NODEDIFF.A42", "NODEDIFF.A42 \r\n"},
      {"A\x1A.ZIP B\t.ZIP C.ZIP !pw", "C.ZIP !pw\r\n"},
      {"A.ZIP !pw\r\nB.ZIP C.ZIP", "A.ZIP \r\nC.ZIP \r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    FakeHostFileSystem host = MakeNode();
    EXPECT_EQ(RequestList(host, c.subject), c.expected);
  }
}

}  // namespace kelvarin
