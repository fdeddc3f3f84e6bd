// End-to-end: attach and request lists, echomail, the screen, the scan
// and the log.
#include <gtest/gtest.h>

#include "e2e/node_fixture.h"
#include "routing/file_lists.h"

namespace kelvarin {

// Each case gets a fresh Node, so no list or packet carries over. "@" in a subject or list is
// replaced by the node's path through AtNode. Passing mail looks for its files in in/ and matches
// names without regard to case: nodelist.zip finds NODELIST.ZIP. Local mail keeps the path it
// names.
TEST_F(PassEndToEnd, AttachListsNameFilesByTheirHostPaths) {
  struct Case {
    const char* name;
    bool local;
    const char* fileFwd;
    std::uint16_t attribute;
    std::string subject;  // "@" stands for the node directory
    const char* packedSubject;
    std::string list;  // "@" stands for the node directory
  } cases[] = {
      {"passing, FILEFWD Kill", false, "Kill", kFileAttached, "NODELIST.ZIP",
       "NODELIST.ZIP ", "^@/in/NODELIST.ZIP\r\n"},
      {"passing, FILEFWD Save", false, "Save", kFileAttached, "NODELIST.ZIP",
       "NODELIST.ZIP ", "@/in/NODELIST.ZIP\r\n"},
      {"passing, directories dropped, separators", false, "Kill", kFileAttached,
       "C:\\FILES\\nodelist.zip,readme.txt|X.ZIP",
       "nodelist.zip readme.txt X.ZIP ",
       "^@/in/NODELIST.ZIP\r\n^@/in/ReadMe.txt\r\n"},
      {"passing, wildcards are literal", false, "Kill", kFileAttached,
       "*.* NODE?IST.ZIP", "*.* NODE?IST.ZIP ", ""},
      {"passing, no way out of INBOUND", false, "Kill", kFileAttached,
       "../KELVARIN.CTL ..\\in SUBDIR", "KELVARIN.CTL in SUBDIR ", ""},
      {"passing, both attributes", false, "Save", kFileAttached | kFileRequest,
       "NODELIST.ZIP !pw", "NODELIST.ZIP !pw ", "@/in/NODELIST.ZIP\r\n"},
      {"local, absolute path", true, "Kill", kFileAttached, "@/files/A.ZIP",
       "A.ZIP ", "@/files/A.ZIP\r\n"},
      {"local, relative wildcard", true, "Kill", kFileAttached, "files\\*.zip",
       "*.zip ", "@/files/A.ZIP\r\n@/files/b.zip\r\n"},
      {"local, current directory", true, "Kill", kFileAttached,
       "README.TXT (missing.txt)", "README.TXT missing.txt ",
       "@/ReadMe.txt\r\n"},
      {"local, directories and missing paths", true, "Kill", kFileAttached,
       "files nodir\\A.ZIP", "files A.ZIP ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    // FILEFWD decides how each list line starts: with Kill it starts with "^", with Save it is the
    // bare path.
    node.WriteControl(std::string("FILEFWD ") + c.fileFwd + "\n");
    // Only files/A.ZIP and files/b.zip match "files\*.zip", and files/c.txt does not, so the local
    // wildcard case lists exactly two lines.
    for (const char* file :
         {"in/NODELIST.ZIP", "in/ReadMe.txt", "in/A.ZIP", "files/A.ZIP",
          "files/b.zip", "files/c.txt", "ReadMe.txt"}) {
      node.dir().Write(file, "x");
    }
    // SUBDIR is a directory in in/, so naming it attaches nothing, and the "no way out of INBOUND"
    // case expects an empty list.
    node.dir().MakeDirectory("in/SUBDIR");
    Message m = ToNode(7);
    if (c.local) m = Local(m);
    m.subject = AtNode(c.subject, node);
    m.attribute = c.attribute;
    // Mail written here carries the Local attribute.
    if (c.local) m.attribute |= kLocalAttribute;
    node.AddMessage(1, m);

    EXPECT_EQ(node.Run().exitCode, 4);
    // A packet is named by net and node in hex: net 234 is 00ea and node 7 is 0007, which gives
    // 00ea0007.
    Packet packet = node.ReadPacket("out/00ea0007.out");
    ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
    // Directories are dropped and each name is followed by one blank.
    // "C:\FILES\nodelist.zip,readme.txt|X.ZIP" becomes "nodelist.zip readme.txt X.ZIP ".
    EXPECT_EQ(packet.messages[0].subject, c.packedSubject);
    // The list is made even when it names no file.
    EXPECT_TRUE(node.Exists("out/00ea0007.flo"));
    EXPECT_EQ(node.Read("out/00ea0007.flo"), AtNode(c.list, node));
    // No request list appears in any case, not even the one that also carries kFileRequest.
    EXPECT_FALSE(node.Exists("out/00ea0007.req"));
  }
}

// The cases share node_ and each writes message 1 again, so the packet grows from run to run. A
// password given before or after the names goes to every name. A name with no password keeps a
// trailing blank, and a long name is cut to 8.3: LONGFILENAME.ZIP becomes LONGFILE.ZIP, with its
// directory kept in the list.
TEST_F(PassEndToEnd, RequestListsGiveEachNameThePassword) {
  struct Case {
    std::string subject;
    const char* packedSubject;
    Lines list;
  } cases[] = {
      {"FILES.LST !Secret NODELIST",
       "FILES.LST !Secret NODELIST ",
       {"FILES.LST !Secret", "NODELIST !Secret"}},
      {"!pw C:\\FILES\\LONGFILENAME.ZIP|B.ZIP",
       "!pw LONGFILE.ZIP B.ZIP ",
       {"C:\\FILES\\LONGFILE.ZIP !pw", "B.ZIP !pw"}},
      {"A.ZIP{B.ZIP}", "A.ZIP B.ZIP ", {"A.ZIP ", "B.ZIP "}},
  };
  node_.WriteControl();
  for (const Case& c : cases) {
    Message m = Local(ToNode(7));
    m.subject = c.subject;
    m.attribute = kFileRequest;
    node_.AddMessage(1, m);

    SCOPED_TRACE(c.subject);
    // Removing the request list first lets TextLines see only this case's lines.
    std::filesystem::remove(node_.path() + "/out/00ea0007.req");
    EXPECT_EQ(node_.Run().exitCode, 4);
    Packet packet = node_.ReadPacket("out/00ea0007.out");
    ASSERT_FALSE(packet.messages.empty()) << packet.error;
    // Earlier cases' messages are still in the packet, so the newest is the last one.
    EXPECT_EQ(packet.messages.back().subject, c.packedSubject);
    EXPECT_EQ(node_.TextLines("out/00ea0007.req"), c.list);
    // The separators are blanks in the stored subject too.
    std::string stored = FieldText(node_.StoredHeader(1).subject);
    EXPECT_EQ(stored.find_first_of(",|{}()"), std::string::npos) << stored;
    // The same size shows that each separator is replaced by a blank in place rather than removed.
    EXPECT_EQ(stored.size(), c.subject.size());
  }
}

// TOPT 2 sends the echomail to point 1:234/7.2, so it goes into that point's packet under
// out/00ea0007.pnt. The route's password is uppercased and padded with NULs to 8 bytes.
TEST_F(PassEndToEnd, EchomailIsPackedAsAddressedAndDeleted) {
  node_.WriteControl("PASSWORD 1:234/7.2 pw\nFORWARD Save\n");
  Message echo = ToNode(7);
  echo.attribute = kSent | kPrivate | kReceived;
  echo.text = WithNul("AREA:TEST\r\x01TOPT 2\rHi all\r");
  node_.AddMessage(1, echo);

  // Packed mail is mail for the mailer to send: the run ends with 4, also
  // when all it packed was echomail.
  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(AfterReport(result.out), "#001\r\nExit (4)\n");
  EXPECT_EQ(node_.LogLines(), (Lines{"Begin v1.50", "End, Exit (4)"}));
  // The echomail file is gone even under FORWARD Save.
  EXPECT_FALSE(node_.Exists("mail/1.MSG"));
  // Its own address, point included, and that route's password (the
  // packet's, whichever message opens it); no Private, no Via.
  Packet packet = node_.ReadPacket("out/00ea0007.pnt/00000002.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  EXPECT_EQ(packet.header.destPoint, 2);
  EXPECT_EQ(packet.header.password, std::string("PW\0\0\0\0\0\0", 8));
  EXPECT_EQ(packet.messages[0].attribute, kSent | kReceived);
  EXPECT_EQ(packet.messages[0].text, "AREA:TEST\r\x01TOPT 2\rHi all\r");
}

// Each attach is echomail and comes after a message of the other kind. This shows that every
// message is judged by its own origin, not by the message before it.
TEST_F(PassEndToEnd, EchomailAttachPassesThroughByItsOwnOrigin) {
  node_.WriteControl();
  node_.dir().Write("in/NODELIST.ZIP", "x");
  node_.dir().Write("ReadMe.txt", "x");
  auto echo = [](Message m, std::uint16_t node, const char* subject) {
    m.destNode = node;
    m.attribute |= kFileAttached;
    m.subject = subject;
    m.text = WithNul("AREA:FILES\rHere\r");
    return m;
  };
  node_.AddMessage(1, ToNode(7));  // passing through
  node_.AddMessage(
      2, echo(Local(Message{.attribute = kLocalAttribute}), 9, "ReadMe.txt"));
  node_.AddMessage(3, Local(ToNode(8)));  // local
  node_.AddMessage(4, echo(Message{}, 10, "NODELIST.ZIP"));

  EXPECT_EQ(node_.Run().exitCode, 4);
  // The local attach names a file in the node directory with no "^", so the file is kept after
  // sending. Its route, node 9, gives 00ea0009.
  EXPECT_EQ(node_.TextLines("out/00ea0009.flo"),
            (Lines{node_.path() + "/ReadMe.txt"}));
  // The passing attach is found in in/ and gets "^". Its route, node 10, is 000a in hex.
  EXPECT_EQ(node_.TextLines("out/00ea000a.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP"}));
}

// With no messages the run ends with exit 0 and logs " No Mail". Every log line is stamped with
// the fixed clock and ends with CRLF.
TEST_F(PassEndToEnd, EmptyMailDirectoryEndsWithNoMail) {
  node_.WriteControl();
  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterReport(result.out), "\nExit (0)\n");
  EXPECT_EQ(node_.Read("kelvarin.log"),
            "08 Dec 12:34:56 Kelvarin Begin v1.50\r\n"
            "08 Dec 12:34:56 Kelvarin  No Mail\r\n"
            "08 Dec 12:34:56 Kelvarin End, Exit (0)\r\n");
}

TEST_F(PassEndToEnd, ScreenShowsProgressMarksAndMessageLines) {
  node_.WriteControl("FORWARD Kill\n");
  Message received = ToNode(7);
  received.attribute = kReceived;
  // More messages than a fixed table of 2000 numbers would hold.
  std::string expected;
  // Marks are padded to three digits: 7 gives "#007", 42 gives "#042" and 1500 gives "#1500". Each
  // mark ends with CR, so the next one overwrites it.
  for (unsigned n = 1; n <= 2000; ++n) {
    node_.AddMessage(n, received);
    expected += "#" +
                std::string(n < 10    ? "00"
                            : n < 100 ? "0"
                                      : "") +
                std::to_string(n) + "\r";
  }
  // Unreceived messages add a "Message #n to ..." line after their mark. The numbers run beyond
  // 2000, and 40000 shows a number of five digits.
  for (unsigned n : {2001u, 40000u}) {
    node_.AddMessage(n, ToNode(7));
    expected += "#" + std::to_string(n) + "\rMessage #" + std::to_string(n) +
                " to Ann Other @ 1:234/7.0\n\r";
  }
  // Names the pass could not open again are not message files; 9.MSG and
  // 9.msg are one message, with one progress mark.
  node_.AddMessageFile("05.MSG", ToNode(7));
  node_.AddMessageFile("README.MSG", ToNode(7));
  node_.AddMessageFile("9.msg", received);
  node_.AddMessageFile("70000.MSG", ToNode(7));
  node_.dir().MakeDirectory("mail/3000.MSG");

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(AfterReport(result.out), expected + "\nExit (4)\n");
  EXPECT_TRUE(node_.Exists("mail/05.MSG"));
  EXPECT_TRUE(node_.Exists("mail/README.MSG"));
  EXPECT_TRUE(node_.Exists("mail/70000.MSG"));
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(packet.error, "");
  // Only messages 2001 and 40000 are packed. The 2000 received messages give progress marks and no
  // packet entries.
  EXPECT_EQ(packet.messages.size(), 2u);
}

TEST_F(PassEndToEnd, LongTextsAndControlLinesStayWhole) {
  node_.WriteControl();
  std::string pid = "\x01PID: " + std::string(300, 'p') + "\r";
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + "\r";
  // The body must be longer than 16384 bytes, so the text crosses that size.
  ASSERT_GT(body.size(), 16384u);
  Message m = Local(ToNode(7));
  m.text = WithNul(pid + body);
  node_.AddMessage(1, m);

  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  // The message is local, so no Via is added, and the packed text is the PID line and body with
  // only the final NUL removed.
  EXPECT_EQ(packet.messages[0].text, pid + body);
}

// Names in the log are shown in mixed case: "JANE DOE" becomes "Jane Doe". A passing attach adds a
// " File from" line. The local attach logs neither "PassThru" nor a "from" line. With NOTIFY
// OurNet, only the sender in net 234 gets an FYI.
TEST_F(PassEndToEnd, LogLinesNameFilesRequestsAndTheSender) {
  node_.WriteControl("NOTIFY OurNet\nNAMES\nPat User .6\nEND\n");
  Message both = ToNode(7);
  both.from = "JANE DOE";
  both.to = "JOHN SMITH";
  both.attribute = kFileAttached | kFileRequest;
  node_.AddMessage(1, both);
  Message request = ToNode(7);
  request.attribute = kFileRequest;
  node_.AddMessage(2, request);
  Message attach = Local(ToNode(7));
  attach.attribute = kFileAttached;
  node_.AddMessage(3, attach);
  node_.AddMessage(4, Message{});  // other net: no notice with OurNet
  Message sameNet;
  sameNet.origNode = 9;
  sameNet.origNet = 234;
  node_.AddMessage(5, sameNet);

  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.LogLines(),
            (Lines{"Begin v1.50",
                   " PassThru Msg w/file w/freq to John Smith @ 1:234/7.0",
                   " File from Jane Doe @ 1:300/1.0",
                   " PassThru Msg w/freq to Ann Other @ 1:234/7.0",
                   " Msg from John Doe @ 1:300/1.0",
                   " Msg w/file to Ann Other @ 1:234/7.0",
                   " PassThru Msg to Pat User @ 1:234/5.6",
                   " Msg from John Doe @ 1:300/1.0",
                   " PassThru Msg to Pat User @ 1:234/5.6",
                   " Msg from John Doe @ 1:234/9.0",
                   " FYI sent to John Doe @ 1:234/9.0", "End, Exit (4)"}));
  // 012c is net 300 in hex. No notice goes there, because the sender of message 4 is outside our
  // net.
  EXPECT_FALSE(node_.Exists("out/012c0001.out"));
  Packet notice = node_.ReadPacket("out/00ea0009.out");
  ASSERT_EQ(notice.messages.size(), 1u) << notice.error;
  EXPECT_EQ(notice.messages[0].subject, "Address Change FYI");
}

// A list or log cut in the middle of a line (a full disk, a crash) gets
// its cut line ended before the next line goes on, so no two names are
// glued into a third.
TEST_F(PassEndToEnd, CutLinesAreEndedBeforeTheNextLine) {
  // Message{} goes to our point .6, so the attach is appended to that point's list, which already
  // ends in the middle of a line.
  node_.WriteControl("NAMES\nPat User .6\nEND\n");
  node_.dir().Write("in/NODEDIFF.A42", "diff");
  node_.dir().Write("out/00ea0005.pnt/00000006.flo", "^/srv/fido/in/NO");
  node_.dir().Write("kelvarin.log", "08 Dec 12:00:00 Kelvarin  PassThru M");
  Message attach;
  attach.attribute = kFileAttached;
  attach.subject = "NODEDIFF.A42";
  node_.AddMessage(1, attach);
  EXPECT_EQ(node_.Run().exitCode, 4);
  // The cut line stays as it was, and the new file's line follows it on a line of its own.
  EXPECT_EQ(
      node_.TextLines("out/00ea0005.pnt/00000006.flo"),
      (Lines{"^/srv/fido/in/NO", "^" + node_.path() + "/in/NODEDIFF.A42"}));
  Lines log = node_.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "08 Dec 12:00:00 Kelvarin  PassThru M");
  // The log line that was cut stays first, and this run's first line follows it separately.
  EXPECT_EQ(log[1], "Begin v1.50");
}

}  // namespace kelvarin
