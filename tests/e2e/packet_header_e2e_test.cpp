// The packet header describes the hop: our node made the packet, the route
// (node, point or zone gate) receives it, with the route's password. Two
// messages share each packet, in both orders: the header must not depend on
// which came first, and a real tosser at the route, checking its password
// for us and that each packet is addressed to it, takes every packet.
#include <gtest/gtest.h>

#include <string>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// A message from our point 1:234/5.1.
Message FromOurPoint(Message m) {
  m.from = "Rose Miller";
  m.origNet = 234;
  m.origNode = 5;
  m.text =
      "\x01"
      "FMPT 1\r" +
      m.text;
  return m;
}

// The message with control lines in front of its text.
Message With(const std::string& lines, Message m) {
  m.text = lines + m.text;
  return m;
}

TEST(PacketHeaderEndToEnd, NamesUsAndTheRouteWhicheverMessageComesFirst) {
  const std::string passwords =
      "PASSWORD 1:234/7 seven\nPASSWORD 1:234/7.3 three\nPASSWORD .6 six\n"
      "PASSWORD 1:1/2 gate\n";
  Message echo = ToNode(7);
  echo.text = WithNul("AREA:TEST\rHi all\r");
  struct Case {
    const char* name;
    const char* settings;
    Message first;
    Message second;
    const char* packet;
    NetAddress route;
    std::string password;
  } cases[] = {
      {"Node mode: a point of another node, and the node",
       "MODE Node\n",
       With("\x01TOPT 3\r", ToNode(7)),
       Local(ToNode(7)),
       "out/00ea0007.out",
       {1, 234, 7, 0},
       std::string("SEVEN\0\0\0", 8)},
      {"Net mode: a point of another node, from us and passing through",
       "MODE Net\n",
       FromOurPoint(With("\x01TOPT 3\r", ToNode(7))),
       With("\x01TOPT 3\r", ToNode(7)),
       "out/00ea0007.pnt/00000003.out",
       {1, 234, 7, 3},
       std::string("THREE\0\0\0", 8)},
      {"our point, passing through and from us",
       "MODE Node\n",
       With("\x01TOPT 6\r", Message{}),
       Local(With("\x01TOPT 6\r", Message{})),
       "out/00ea0005.pnt/00000006.out",
       {1, 234, 5, 6},
       std::string("SIX\0\0\0\0\0", 8)},
      {"zone gate, passing through and from our point",
       "ZONEGATE On\n",
       With("\x01INTL 2:250/1 1:300/1\r", ToNode(1)),
       FromOurPoint(With("\x01INTL 2:250/9 1:234/5\r\x01TOPT 4\r", ToNode(9))),
       "out/00010002.out",
       {1, 1, 2, 0},
       std::string("GATE\0\0\0\0", 8)},
      {"echomail and netmail for a point of the node",
       "MODE Node\n",
       echo,
       With("\x01TOPT 3\r", ToNode(7)),
       "out/00ea0007.out",
       {1, 234, 7, 0},
       std::string("SEVEN\0\0\0", 8)},
  };
  cases[3].first.destNet = 250;
  cases[3].second.destNet = 250;

  for (const Case& c : cases) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : ""));
      Node node;
      node.WriteControl(c.settings + passwords);
      node.AddMessage(1, swapped ? c.second : c.first);
      node.AddMessage(2, swapped ? c.first : c.second);
      BinaryResult run = node.Run();
      ASSERT_EQ(run.exitCode, 4) << run.out;

      Packet packet = node.ReadPacket(c.packet);
      ASSERT_EQ(packet.error, "");
      ASSERT_EQ(packet.messages.size(), 2u);
      EXPECT_EQ(FormatAddress(packet.header.origin()), "1:234/5.0");
      EXPECT_EQ(FormatAddress(packet.header.destination()),
                FormatAddress(c.route));
      EXPECT_EQ(packet.header.password, c.password);
      EXPECT_EQ(packet.header.origZone2, 1);
      EXPECT_EQ(packet.header.destZone2, c.route.zone);

      if (!HaveCrashmail()) continue;
      // The system at the route knows us by our address and password, and
      // refuses packets addressed to anyone else.
      CrashmailSystem peer(FormatAddress(c.route));
      peer.AddNode("1:234/5.0", c.password.substr(0, c.password.find('\0')));
      TossResult toss = peer.TossPacket(node.path() + "/" + c.packet);
      EXPECT_EQ(toss.errors, Lines{}) << toss.output;
      EXPECT_EQ(toss.badFiles, Lines{});
      EXPECT_EQ(toss.netmail.size() + toss.echomail.size(), 2u) << toss.output;
    }
  }
}

// An address change notice's packet is dated like the message it answers
// (the message file's time), not left at zero.
TEST(PacketHeaderEndToEnd, NoticePacketIsDatedAsTheMessageItAnswers) {
  Node node;
  node.WriteControl("NOTIFY All\nNAMES\nPat User .6\nEND\n");
  node.AddMessage(1, Message{});
  ASSERT_EQ(node.Run().exitCode, 4);
  Packet notice = node.ReadPacket("out/012c0001.out");
  ASSERT_EQ(notice.messages.size(), 1u) << notice.error;
  const PacketHeaderFields& h = notice.header;
  EXPECT_EQ(
      (std::vector<int>{h.year, h.month, h.day, h.hour, h.minute, h.second}),
      (std::vector<int>{2026, 11, 1, 14, 10, 20}));
  EXPECT_EQ(FormatAddress(h.origin()), "1:234/5.0");
  EXPECT_EQ(FormatAddress(h.destination()), "1:300/1.0");
}

}  // namespace

}  // namespace kelvarin
