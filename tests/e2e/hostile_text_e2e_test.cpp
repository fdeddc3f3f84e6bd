// End-to-end: hostile names and subjects, a forged origin, and a request
// queue the relay must read whole and cannot always serve.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/node_fixture.h"
#include "routing/file_lists.h"

namespace kelvarin {

using namespace std::string_literals;

TEST_F(PassEndToEnd, NamesAndSubjectsEndAtTheirFirstNul) {
  node_.WriteControl("NOTIFY All\nNAMES\nPat User .6\nEND\n");
  node_.dir().Write("in/NODELIST.ZIP", "list");
  node_.dir().Write("in/X.ZIP", "x");
  // Behind each NUL stand bytes a tosser left there: names of files too.
  Message attach = ToNode(7);
  attach.from = "Jane Doe\0junk"s;
  attach.to = "Ann Other\0junk"s;
  attach.subject = "NODELIST.ZIP\0 X.ZIP"s;
  attach.attribute = kFileAttached;
  node_.AddMessage(1, attach);
  node_.AddMessage(2,
                   PointRequest("A.ZIP\0 B.ZIP NODEDIFF.A42\0/etc/passwd"s, 8));
  node_.AddMessage(3, PointRequest("NODEDIFF.A42\0/etc/passwd"s, 8));
  // Moved by NAMES: its sender gets an address change notice.
  Message moved;
  moved.from = "Jane Doe\0junk"s;
  node_.AddMessage(4, moved);

  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.TextLines("out/00ea0007.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP"}));
  EXPECT_EQ(node_.TextLines("out/00ea0008.req"),
            (Lines{"A.ZIP ", "NODEDIFF.A42 "}));
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 A.ZIP 08 Dec 12:34:56 ",
                   "1:234/5.7 NODEDIFF.A42 08 Dec 12:34:56 "}));
  EXPECT_EQ(
      node_.LogLines(),
      (Lines{"Begin v1.50", " PassThru Msg w/file to Ann Other @ 1:234/7.0",
             " File from Jane Doe @ 1:300/1.0",
             " PassThru Msg w/freq to Ann Other @ 1:234/8.0",
             " Msg from Rose Miller @ 1:234/5.7",
             " PassThru Msg w/freq to Ann Other @ 1:234/8.0",
             " Msg from Rose Miller @ 1:234/5.7",
             " PassThru Msg to Pat User @ 1:234/5.6",
             " Msg from Jane Doe @ 1:300/1.0",
             " FYI sent to Jane Doe @ 1:300/1.0", "End, Exit (4)"}));
  Packet notice = node_.ReadPacket("out/012c0001.out");
  ASSERT_EQ(notice.messages.size(), 1u) << notice.error;
  EXPECT_EQ(notice.messages[0].toUserName, "Jane Doe");
  EXPECT_TRUE(notice.messages[0].text.starts_with("Dear Jane Doe,\r\r"))
      << notice.messages[0].text;
}

TEST_F(PassEndToEnd, ControlCharactersForgeNoListQueueOrLogLine) {
  node_.WriteControl("NOTIFY All\nNAMES\nPat User .6\nEND\n");
  // A request whose words would forge a queue line relaying NODEDIFF.A42 to
  // 2:250/10.9, a queued name ending the queue for the next run, and a
  // password forging a request line.
  node_.AddMessage(1, PointRequest("A.ZIP\r\n2:250/10.9 NODEDIFF.A42 B\x1a.ZIP "
                                   "!pw\r\nC.ZIP",
                                   8));
  // Names that would forge log lines and screen lines.
  Message forger = ToNode(7);
  forger.from = "Evil\r\nOne";
  forger.to = "B\r\n01 Jan 00:00:00 Kelvarin  Forged";
  node_.AddMessage(2, forger);
  // Moved by NAMES: its sender gets an address change notice.
  Message moved;
  moved.from = "Evil\r\nOne";
  node_.AddMessage(3, moved);

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(node_.TextLines("out/00ea0008.req"), (Lines{"NODEDIFF.A42 "}));
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 NODEDIFF.A42 08 Dec 12:34:56 "}));
  EXPECT_EQ(
      node_.LogLines(),
      (Lines{"Begin v1.50", " PassThru Msg w/freq to Ann Other @ 1:234/8.0",
             " Msg from Rose Miller @ 1:234/5.7",
             " PassThru Msg to B??01 Jan 00:00:00 Kelvarin  Forged @ "
             "1:234/7.0",
             " Msg from Evil??one @ 1:300/1.0",
             " PassThru Msg to Pat User @ 1:234/5.6",
             " Msg from Evil??one @ 1:300/1.0",
             " FYI sent to Evil??One @ 1:300/1.0", "End, Exit (4)"}));
  EXPECT_EQ(AfterReport(result.out),
            "#001\rMessage #001 to Ann Other @ 1:234/8.0\n\r"
            "#002\rMessage #002 to B??01 Jan 00:00:00 Kelvarin  Forged @ "
            "1:234/7.0\n\r"
            "#003\rMessage #003 to Pat User @ 1:234/5.6\n\r"
            "\nExit (4)\n");
}

TEST_F(PassEndToEnd, QueueIsReadToItsEnd) {
  node_.WriteControl();
  // A queue an older run left with a Ctrl-Z in a name: the lines behind it
  // still wait; the line holding it is dropped, as it can never be served.
  node_.dir().Write("kelvarin.que",
                    "1:234/5.7 A.ZIP 01 Dec 10:00:00 \r\n"
                    "1:234/5.7 B\x1a.ZIP 01 Dec 10:00:00 \r\n"
                    "1:234/5.7 C.ZIP 01 Dec 10:00:00 \r\n");
  EXPECT_EQ(node_.Run().exitCode, 0);
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 A.ZIP 01 Dec 10:00:00 ",
                   "1:234/5.7 C.ZIP 01 Dec 10:00:00 "}));
}

TEST_F(PassEndToEnd, LongQueueLinesStayWhole) {
  node_.WriteControl();
  const std::string queue = "1:234/5.7 /pub/" + std::string(300, 'd') +
                            "/NODELIST.ZIP 01 Dec 10:00:00 \r\n"
                            "1:234/5.7 Z.ZIP 01 Dec 10:00:00 \r\n";
  node_.dir().Write("kelvarin.que", queue);
  EXPECT_EQ(node_.Run().exitCode, 0);
  EXPECT_EQ(node_.Read("kelvarin.que"), queue);
}

TEST_F(PassEndToEnd, RelayWaitsWhileEveryMessageNumberIsTaken) {
  namespace fs = std::filesystem;
  node_.WriteControl();
  node_.dir().Write("in/NODELIST.ZIP", "list");
  const std::string queue = "1:234/5.7 NODELIST.ZIP 01 Dec 10:00:00 \r\n";
  node_.dir().Write("kelvarin.que", queue);
  // Links to a directory take every number at no cost in disk blocks; the
  // scan passes over them, as they are no message files.
  for (unsigned n = 0; n <= 65535; ++n) {
    fs::create_directory_symlink(
        ".", node_.path() + "/mail/" + std::to_string(n) + ".MSG");
  }
  BinaryResult full = RunBinary({.directory = node_.path(),
                                 .environment = {{"TZ", "UTC"}},
                                 .fakeTime = kNow,
                                 .timeoutSeconds = 30});
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(node_.Read("kelvarin.que"), queue);

  // A number comes free: the file goes out under it.
  fs::remove(node_.path() + "/mail/40000.MSG");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.Read("kelvarin.que"), "");
  EXPECT_EQ(node_.TextLines("out/00ea0005.pnt/00000007.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP"}));
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000007.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  EXPECT_EQ(packet.messages[0].subject, "NODELIST.ZIP ");
  EXPECT_FALSE(fs::exists(node_.path() + "/mail/40000.MSG"));
}

TEST_F(PassEndToEnd, AttachClaimingOurOriginIsLocalOnlyWithTheLocalAttribute) {
  struct Case {
    const char* name;
    std::uint16_t attribute;
    std::string subject;  // "@" stands for the node directory
    std::string list;
  } cases[] = {
      // Tossed in from the network with our address as its origin.
      {"forged origin", kFileAttached, "@/KELVARIN.CTL /etc/passwd in\\X.ZIP",
       "^@/in/X.ZIP\r\n"},
      {"forged origin, wildcards", kFileAttached, "*.* ..\\*.* in\\*.*", ""},
      {"written here", kFileAttached | kLocalAttribute,
       "@/KELVARIN.CTL /etc/passwd in\\X.ZIP",
       "@/KELVARIN.CTL\r\n/etc/passwd\r\n@/in/X.ZIP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl();
    node.dir().Write("in/X.ZIP", "x");
    Message m = Local(ToNode(7));
    m.subject = AtNode(c.subject, node);
    m.attribute = c.attribute;
    node.AddMessage(1, m);

    EXPECT_EQ(node.Run().exitCode, 4);
    EXPECT_EQ(node.Read("out/00ea0007.flo"), AtNode(c.list, node));
  }
}

}  // namespace kelvarin
