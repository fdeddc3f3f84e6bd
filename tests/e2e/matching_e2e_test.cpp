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

}  // namespace kelvarin
