// End-to-end: a node in two networks, FidoNet 2:250/10 and fsxNet
// 21:1/100, with a point 1 and a point 2 in each. Every packet lands in the
// outbound tree binkd looks in for its network, names our address in that
// network as its origin, carries the password of its route, and the Via
// line names the same address.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// FidoNet is the main network (OUTBOUND out, default zone 2); fsxNet has
// its own outbound, "fsxnet", for zone 21.
const std::string kTwoNetworks =
    "ADDRESS 2:250/10@fidonet\n"
    "AKA 21:1/100@fsxnet\n"
    "DOMAIN fsxnet fsxnet 21\n"
    "ZONEGATE On\n"
    "NOTIFY All\n"
    "PASSWORD 2:250/1 FIDOHUB\n"
    "PASSWORD 21:1/1 FSXHUB\n"
    "PASSWORD .1 ROSEF\n"
    "PASSWORD 21:1/100.1 ROSEX\n"
    "PASSWORD .2 TWOF\n"
    "PASSWORD 21:1/100.2 TWOX\n"
    "NAMES\n"
    "Rose Miller .1\n"
    "END\n";

// A message from `from` to `to` (zone:net/node.point texts), with the
// MSGID, INTL, FMPT and TOPT lines that carry its zones and points.
Message Between(const std::string& from, const std::string& to,
                Message m = {}) {
  NetAddress orig = ParseOurAddress(from);
  NetAddress dest = ParseOurAddress(to);
  m.origNet = orig.net;
  m.origNode = orig.node;
  m.destNet = dest.net;
  m.destNode = dest.node;
  std::string lines =
      "\x01MSGID: " + from + " 5f3a9c01\r\x01INTL " +
      std::to_string(dest.zone) + ":" + std::to_string(dest.net) + "/" +
      std::to_string(dest.node) + " " + std::to_string(orig.zone) + ":" +
      std::to_string(orig.net) + "/" + std::to_string(orig.node) + "\r";
  if (orig.point)
    lines +=
        "\x01"
        "FMPT " +
        std::to_string(orig.point) + "\r";
  if (dest.point)
    lines +=
        "\x01"
        "TOPT " +
        std::to_string(dest.point) + "\r";
  m.text = WithNul(lines + "Hello\r");
  return m;
}

Message ToRose(const std::string& from, const std::string& node) {
  Message m = Between(from, node);
  m.to = "Rose Miller";
  return m;
}

Message FileRequest(const std::string& from, const std::string& to,
                    const std::string& file) {
  Message m = Between(from, to);
  m.from = "Rose Miller";
  m.to = "Allfiles";
  m.subject = file;
  m.attribute = kFileRequest;
  return m;
}

std::string ViaOf(const std::string& ourAddress) {
  return "\x01Via Kelvarin v1.50 " + ourAddress + ", Tue 08 Dec 12:34:56 \r";
}

// The packet files below the node, relative to it.
std::set<std::string> PacketsBelow(const Node& node) {
  std::set<std::string> packets;
  for (const std::string& path : PacketFiles(node.path()))
    packets.insert(path.substr(node.path().size() + 1));
  return packets;
}

}  // namespace

TEST_F(PassEndToEnd, EachNetworksMailGoesOutInItsOwnTreeFromOurAddressThere) {
  struct Row {
    const char* name;
    Message message;
    std::string queue;   // kelvarin.que before the run; a file arrived
    std::string packet;  // where the message goes
    std::string origin;  // the packet header's, and the Via line's
    std::string destination;
    std::string password;
    bool via;              // the message passes through
    std::string fromName;  // of the packed message, when it matters
    std::string notice;    // the packet of the address change notice
    std::string queued;    // the queue line the request adds
  };
  const Row rows[] = {
      {"fidonet mail for Rose at the node goes to fidonet point 1",
       ToRose("2:250/1", "2:250/10"), "", "out/00fa000a.pnt/00000001.out",
       "2:250/10.0", "2:250/10.1", "ROSEF", true, "", "out/00fa0001.out", ""},
      {"fsxNet mail for Rose at the node goes to fsxNet point 1",
       ToRose("21:1/1", "21:1/100"), "", "fsxnet/00010064.pnt/00000001.out",
       "21:1/100.0", "21:1/100.1", "ROSEX", true, "", "fsxnet/00010001.out",
       ""},
      {"mail for point 2 in fidonet", Between("2:250/1", "2:250/10.2"), "",
       "out/00fa000a.pnt/00000002.out", "2:250/10.0", "2:250/10.2", "TWOF",
       true, "", "", ""},
      {"mail for point 2 in fsxNet", Between("21:1/1", "21:1/100.2"), "",
       "fsxnet/00010064.pnt/00000002.out", "21:1/100.0", "21:1/100.2", "TWOX",
       true, "", "", ""},
      {"point 2 writes to the fidonet uplink", Between("2:250/10.2", "2:250/1"),
       "", "out/00fa0001.out", "2:250/10.0", "2:250/1.0", "FIDOHUB", true, "",
       "", ""},
      {"point 2 writes to the fsxNet uplink", Between("21:1/100.2", "21:1/1"),
       "", "fsxnet/00010001.out", "21:1/100.0", "21:1/1.0", "FSXHUB", true, "",
       "", ""},
      {"our sysop writes from our fsxNet address: it does not pass through",
       Between("21:1/100", "21:1/1", Local({})), "", "fsxnet/00010001.out",
       "21:1/100.0", "21:1/1.0", "FSXHUB", false, "", "", ""},
      {"passing through fidonet", Between("2:250/1", "2:250/20"), "",
       "out/00fa0014.out", "2:250/10.0", "2:250/20.0", "", true, "", "", ""},
      {"passing through fsxNet", Between("21:1/1", "21:1/200"), "",
       "fsxnet/000100c8.out", "21:1/100.0", "21:1/200.0", "", true, "", "", ""},
      {"fidonet mail for zone 1 goes through the zone gate",
       Between("2:250/1", "1:234/5"), "", "out/00020001.out", "2:250/10.0",
       "2:2/1.0", "", true, "", "", ""},
      {"fsxNet mail for fidonet goes to its node, not through the gate",
       Between("21:1/1", "1:234/5"), "", "out.001/00ea0005.out", "2:250/10.0",
       "1:234/5.0", "", true, "", "", ""},
      {"a file request of fidonet point 2 is queued",
       FileRequest("2:250/10.2", "2:250/1", "FIDO.ZIP"), "", "out/00fa0001.out",
       "2:250/10.0", "2:250/1.0", "FIDOHUB", true, "", "",
       "2:250/10.2 FIDO.ZIP"},
      {"a file request of fsxNet point 2 is queued",
       FileRequest("21:1/100.2", "21:1/1", "FSX.ZIP"), "",
       "fsxnet/00010001.out", "21:1/100.0", "21:1/1.0", "FSXHUB", true, "", "",
       "21:1/100.2 FSX.ZIP"},
      {"the file fidonet point 2 asked for is relayed from fidonet",
       {},
       "2:250/10.2 FIDO.ZIP 05 Dec 10:00:00 \r\n",
       "out/00fa000a.pnt/00000002.out",
       "2:250/10.0",
       "2:250/10.2",
       "TWOF",
       true,
       "Kelvarin on 2:250/10.0",
       "",
       ""},
      {"the file fsxNet point 2 asked for is relayed from fsxNet",
       {},
       "21:1/100.2 FSX.ZIP 05 Dec 10:00:00 \r\n",
       "fsxnet/00010064.pnt/00000002.out",
       "21:1/100.0",
       "21:1/100.2",
       "TWOX",
       true,
       "Kelvarin on 21:1/100.0",
       "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Node node;
    node.WriteControl(kTwoNetworks);
    if (row.queue.empty()) {
      node.AddMessage(1, row.message);
    } else {
      node.dir().Write("kelvarin.que", row.queue);
      std::string file = row.queue.substr(row.queue.find(' ') + 1);
      node.dir().Write("in/" + file.substr(0, file.find(' ')), "the file");
    }
    BinaryResult result = node.Run();
    ASSERT_EQ(result.exitCode, 4) << result.out << result.err;

    std::set<std::string> expected{row.packet};
    if (!row.notice.empty()) expected.insert(row.notice);
    EXPECT_EQ(PacketsBelow(node), expected);
    Packet packet = node.ReadPacket(row.packet);
    ASSERT_EQ(packet.error, "");
    EXPECT_EQ(FormatAddress(packet.header.origin()), row.origin);
    EXPECT_EQ(FormatAddress(packet.header.destination()), row.destination);
    EXPECT_EQ(packet.header.password,
              row.password + std::string(8 - row.password.size(), '\0'));
    ASSERT_EQ(packet.messages.size(), 1u);
    const PackedMessage& packed = packet.messages[0];
    EXPECT_EQ(packed.text.ends_with(ViaOf(row.origin)), row.via) << packed.text;
    if (!row.fromName.empty()) {
      EXPECT_EQ(packed.fromUserName, row.fromName);
    }

    if (!row.notice.empty()) {
      // The sender is told by our address in the network he wrote to.
      Packet notice = node.ReadPacket(row.notice);
      ASSERT_EQ(notice.messages.size(), 1u);
      EXPECT_EQ(FormatAddress(notice.header.origin()), row.origin);
      EXPECT_EQ(notice.messages[0].fromUserName, "Kelvarin on " + row.origin);
    }
    if (!row.queued.empty()) {
      Lines queue = node.TextLines("kelvarin.que");
      ASSERT_EQ(queue.size(), 1u);
      EXPECT_TRUE(queue[0].starts_with(row.queued + " ")) << queue[0];
    }
  }
}

}  // namespace kelvarin
