// End-to-end: a NAMES entry, a password and a route reach exactly the name or
// address they were written for, never one that merely contains it or
// shares its number with an internal mark.
#include <gtest/gtest.h>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// A message from 1:300/1 to <to> at 1:234/<node>, with `lines` (TOPT and the
// like) before its text.
Message To(std::string to, std::uint16_t node, std::string lines = "") {
  Message m;
  m.to = std::move(to);
  m.destNode = node;
  m.text = WithNul(lines + "Hi\r");
  return m;
}

}  // namespace

TEST_F(PassEndToEnd, PacketPasswordIsTheOneOfExactlyItsAddress) {
  const std::string none(8, '\0');
  struct Case {
    const char* name;
    const char* settings;
    Message message;
    const char* packet;
    std::string password;
  } cases[] = {
      // "1:234/5.1" is the beginning of "1:234/5.10 SECRET10".
      {"point 1 beside point 10", "PASSWORD .10 SECRET10\n",
       To("Ann Other", 5, "\x01TOPT 1\r"), "out/00ea0005.pnt/00000001.out",
       none},
      {"point 10 itself", "PASSWORD .10 SECRET10\n",
       To("Ann Other", 5, "\x01TOPT 10\r"), "out/00ea0005.pnt/0000000a.out",
       "SECRET10"},
      // "1:234/7.0" stands inside "11:234/7.0 ZONE11".
      {"zone 1 beside zone 11", "PASSWORD 11:234/7 ZONE11\n",
       To("Ann Other", 7), "out/00ea0007.out", none},
      {"zone 11 entry nearer the root",
       "PASSWORD 11:234/7 ZONE11\nPASSWORD 234/7 right\n", To("Ann Other", 7),
       "out/00ea0007.out", std::string("RIGHT\0\0\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl(c.settings);
    node.AddMessage(1, c.message);

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket(c.packet);
    ASSERT_EQ(packet.error, "");
    EXPECT_EQ(packet.header.password, c.password);
  }
}

TEST_F(PassEndToEnd, NamesEntryTakesOnlyTheWholeName) {
  struct Case {
    const char* name;
    const char* names;  // the lines of the NAMES block
    std::string to;
    const char* packet;  // empty: the message is left alone
  } cases[] = {
      {"last letter", "Joann Smith .3\n", "H", ""},
      {"last name", "Joann Smith .3\n", "Smith", ""},
      {"end of the name", "Joann Smith .3\n", "ann smith", ""},
      {"empty addressee", "Joann Smith .3\n", "", ""},
      {"blank addressee", "Joann Smith .3\n", "   ", ""},
      // A line without a name gives an entry that begins " @".
      {"empty addressee, entry without a name", ".9\n", "", ""},
      {"whole name", "Joann Smith .3\n", "joann SMITH",
       "out/00ea0005.pnt/00000003.out"},
      // The same name twice: the entry nearest the root, here the first.
      {"same name twice", "Joann Smith .3\nJoann Smith .4\n", "Joann Smith",
       "out/00ea0005.pnt/00000003.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl(std::string("NAMES\n") + c.names + "END\n");
    const Message m = To(c.to, 5);
    node.AddMessage(1, m);

    BinaryResult result = node.Run();
    if (*c.packet == '\0') {
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_TRUE(std::filesystem::is_empty(node.path() + "/out"));
      EXPECT_EQ(node.Read("mail/1.MSG"), m.Bytes());
    } else {
      EXPECT_EQ(result.exitCode, 4);
      Packet packet = node.ReadPacket(c.packet);
      ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
      EXPECT_EQ(packet.messages[0].toUserName, "Joann Smith");
    }
  }
}

TEST_F(PassEndToEnd, AddresseeNameEndsAtItsFirstNul) {
  // What follows the first NUL of the field is padding, whatever it holds.
  node_.WriteControl("NAMES\nRose Miller .6\nEND\n");
  node_.AddMessage(1, To(std::string("Rose Miller\0xyz", 15), 5));
  node_.AddMessage(2, To(std::string("rose miller \0\x01\xFF", 15), 5));

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(AfterReport(result.out),
            "#001\rMessage #001 to Rose Miller @ 1:234/5.6\n\r"
            "#002\rMessage #002 to Rose Miller @ 1:234/5.6\n\r\nExit (4)\n");
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000006.out");
  ASSERT_EQ(packet.messages.size(), 2u) << packet.error;
  std::array<char, 36> renamed{};
  SetField(renamed, "Rose Miller");
  for (unsigned n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(packet.messages[n - 1].toUserName, "Rose Miller");
    EXPECT_EQ(node_.StoredHeader(n).toUserName, renamed);
  }
}

TEST_F(PassEndToEnd, Point32767IsAPointLikeAnyOther) {
  struct Case {
    const char* name;
    const char* settings;
    std::uint16_t node;
    const char* packet;
  } cases[] = {
      {"Node, our point", "", 5, "out/00ea0005.pnt/00007fff.out"},
      {"Net, point of another node", "MODE Net\n", 7,
       "out/00ea0007.pnt/00007fff.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl(std::string("ZONEGATE on\n") + c.settings);
    node.AddMessage(1, To("Ann Other", c.node, "\x01TOPT 32767\r"));

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket(c.packet);
    EXPECT_EQ(packet.messages.size(), 1u) << packet.error;
    if (packet.messages.empty()) continue;
    const PacketHeaderFields& h = packet.header;
    EXPECT_EQ((std::vector<int>{h.destZone, h.destZone2, h.destNet, h.destNode,
                                h.destPoint}),
              (std::vector<int>{1, 1, 234, c.node, 32767}));
    EXPECT_EQ(packet.messages[0].text, "\x01TOPT 32767\rHi\r" + kVia);
  }
}

}  // namespace kelvarin
