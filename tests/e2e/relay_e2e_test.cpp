// End-to-end: a point's file request passes through, is queued, and the
// file is sent on to the point by a later run once it has arrived.
#include <gtest/gtest.h>

#include "e2e/node_fixture.h"

namespace kelvarin {

TEST_F(PassEndToEnd, RequestedFileIsRelayedToThePointWhenItArrives) {
  node_.WriteControl("FORWARD Kill\n");
  Message request = ToNode(7);
  request.from = "Rose Miller";
  request.origNet = 234;
  request.origNode = 5;
  request.subject = "NODELIST.ZIP !pw *.*";
  request.attribute = kFileRequest;
  request.text = WithNul(
      "\x01"
      "FMPT 7\r");
  node_.AddMessage(1, request);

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

}  // namespace kelvarin
