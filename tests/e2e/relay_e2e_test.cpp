// End-to-end: a point's file request passes through, is queued, and the
// file is sent on to the point by a later run once it has arrived; requests
// of other systems pass through without being queued.
#include <gtest/gtest.h>

#include "e2e/node_fixture.h"

namespace kelvarin {

TEST_F(PassEndToEnd, RequestedFileIsRelayedToThePointWhenItArrives) {
  node_.WriteControl("FORWARD Kill\n");
  node_.AddMessage(1, PointRequest("NODELIST.ZIP !pw *.*"));

  // First run: the request goes to 1:234/7 and waits in the queue.
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.TextLines("out/00ea0007.req"),
            (Lines{"NODELIST.ZIP !pw", "*.* !pw"}));
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 NODELIST.ZIP 08 Dec 12:34:56 ",
                   "1:234/5.7 *.* 08 Dec 12:34:56 "}));

  // A run before the file arrives changes nothing but the order.
  EXPECT_EQ(node_.Run().exitCode, 0);
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 *.* 08 Dec 12:34:56 ",
                   "1:234/5.7 NODELIST.ZIP 08 Dec 12:34:56 "}));

  // The file arrives: a message carries it to the point and is killed.
  node_.dir().Write("in/NODELIST.ZIP", "list");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 *.* 08 Dec 12:34:56 "}));
  EXPECT_EQ(node_.TextLines("out/00ea0005.pnt/00000007.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP"}));
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000007.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  EXPECT_EQ(packet.messages[0].fromUserName, "Kelvarin on 1:234/5.0");
  EXPECT_EQ(packet.messages[0].toUserName, "File Requestor");
  EXPECT_EQ(packet.messages[0].subject, "NODELIST.ZIP ");
  EXPECT_FALSE(node_.Exists("mail/1.msg"));
  EXPECT_EQ(
      node_.LogLines(),
      (Lines{"Begin v1.50", " PassThru Msg w/freq to Ann Other @ 1:234/7.0",
             " Msg from Rose Miller @ 1:234/5.7", " Msg Killed",
             "End, Exit (4)", "Begin v1.50", " No Mail", "End, Exit (0)",
             "Begin v1.50",
             " PassThru Msg w/file to File Requestor @ 1:234/5.7",
             " File from Kelvarin On 1:234/5.0 @ 1:234/5.0", " Msg Killed",
             "End, Exit (4)"}));
}

TEST_F(PassEndToEnd, RequestWithAPathIsRelayedByItsShortNameFromInbound) {
  // STRIPBIT KillSent keeps the relayed messages, to show their subjects.
  node_.WriteControl("STRIPBIT 0000 0000 1000 0000\n");
  node_.AddMessage(
      1, PointRequest("C:\\FILES\\LONGFILENAME.ZIP /pub/NODELIST.ZIP"));
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 C:\\FILES\\LONGFILENAME.ZIP 08 Dec 12:34:56 ",
                   "1:234/5.7 /pub/NODELIST.ZIP 08 Dec 12:34:56 "}));

  node_.dir().Write("in/LONGFILE.ZIP", "long");
  node_.dir().Write("in/NODELIST.ZIP", "list");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.TextLines("kelvarin.que"), Lines{});
  // The files are the 8.3 names in INBOUND, whatever path the point gave.
  EXPECT_EQ(node_.TextLines("out/00ea0005.pnt/00000007.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP",
                   "^" + node_.path() + "/in/LONGFILE.ZIP"}));
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000007.out");
  ASSERT_EQ(packet.messages.size(), 2u) << packet.error;
  EXPECT_EQ(packet.messages[0].subject, "NODELIST.ZIP ");
  EXPECT_EQ(packet.messages[1].subject, "LONGFILE.ZIP ");

  // The stored subjects name those files: INBOUND and the name, or the name
  // alone where the path does not fit. INBOUND is compared in capitals, the
  // way KELVARIN.CTL gives it.
  std::string inbound = "C:" + node_.path() + "/IN/";
  auto capitals = [](std::string text) {
    for (char& ch : text) {
      if (ch == '/') ch = '\\';
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return text;
  };
  for (auto [number, name] :
       {std::pair{2, "NODELIST.ZIP"}, std::pair{3, "LONGFILE.ZIP"}}) {
    std::string subject = FieldText(
        StoredHeaderOf(node_.Read("mail/" + std::to_string(number) + ".msg"))
            .subject);
    std::string path = capitals(inbound + name);
    EXPECT_EQ(capitals(subject), path.size() <= 71 ? path : name);
  }
}

TEST_F(PassEndToEnd, OnlyRequestsOfOurPointsAreQueued) {
  // John Doe at 1:300/1, a point of another node 1:234/6.3, and our point
  // 1:234/5.7 all request files from 1:234/8 through us.
  Message remote = ToNode(8);
  remote.subject = "REMOTE.ZIP";
  remote.attribute = kFileRequest;
  node_.AddMessage(1, remote);
  Message otherPoint = ToNode(8);
  otherPoint.origNet = 234;
  otherPoint.origNode = 6;
  otherPoint.subject = "OTHER.ZIP";
  otherPoint.attribute = kFileRequest;
  otherPoint.text = WithNul(
      "\x01"
      "FMPT 3\r");
  node_.AddMessage(2, otherPoint);
  Message point = PointRequest("POINT.ZIP");
  point.destNode = 8;
  node_.AddMessage(3, point);
  node_.WriteControl();

  // All three are forwarded, requests and all.
  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet packet = node_.ReadPacket("out/00ea0008.out");
  ASSERT_EQ(packet.messages.size(), 3u) << packet.error;
  EXPECT_EQ(node_.TextLines("out/00ea0008.req"),
            (Lines{"REMOTE.ZIP ", "OTHER.ZIP ", "POINT.ZIP "}));
  // Only our point's request waits for its file.
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 POINT.ZIP 08 Dec 12:34:56 "}));

  // A file of the name the remote system asked for, arriving here, is sent
  // nowhere.
  node_.dir().Write("in/REMOTE.ZIP", "ours");
  EXPECT_EQ(node_.Run().exitCode, 0);
  EXPECT_FALSE(node_.Exists("mail/4.msg"));
  EXPECT_EQ(node_.TextLines("kelvarin.que"),
            (Lines{"1:234/5.7 POINT.ZIP 08 Dec 12:34:56 "}));
}

}  // namespace kelvarin

namespace kelvarin {

// A node directory whose host path holds a blank ("sp ace"): the relayed
// message's subject must not be split at that blank, or its packed subject
// would name a file "sp" beside the one sent.
TEST_F(PassEndToEnd, RelayedFileUnderAPathWithABlankIsNamedAlone) {
  ScopedTempDir top;
  const std::string node = top.path() + "/sp ace/node";
  for (const char* d :
       {"sp ace/node/mail", "sp ace/node/in", "sp ace/node/out"})
    top.MakeDirectory(d);
  top.Write("sp ace/node/KELVARIN.CTL",
            "ADDRESS 1:234/5\nMAIL mail\nINBOUND " + node +
                "/in\nOUTBOUND out\nSTRIPBIT 0000 0000 1000 0000\n");
  Message request = PointRequest("NODELIST.342");
  top.Write("sp ace/node/mail/1.MSG", request.Bytes());
  auto run = [&] {
    return RunBinary(
        {.directory = node, .environment = {{"TZ", "UTC"}}, .fakeTime = kNow});
  };
  EXPECT_EQ(run().exitCode, 4);
  top.Write("sp ace/node/in/NODELIST.342", "list");
  EXPECT_EQ(run().exitCode, 4);

  EXPECT_EQ(ReadFileBytes(node + "/out/00ea0005.pnt/00000007.flo"),
            "^" + node + "/in/NODELIST.342\r\n");
  Packet packet =
      ParsePacket(ReadFileBytes(node + "/out/00ea0005.pnt/00000007.out"));
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  EXPECT_EQ(packet.messages[0].subject, "NODELIST.342 ");
  ExpectCrashmailTossesPackets(node);
}

}  // namespace kelvarin
