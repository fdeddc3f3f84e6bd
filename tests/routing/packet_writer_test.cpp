#include "routing/packet_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/io_stop.h"
#include "platform/journal/file_journal.h"
#include "routing/routing_rules.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"

namespace kelvarin {

class PacketWriterTest : public ::testing::Test {
 protected:
  PacketWriterTest() {
    host_.AddDirectory("/bt/outbound");
    host_.AddDirectory("/bt/in");
    message_.defaultZone = 1;
    message_.origAddress = {1, 300, 1, 0};
    SetField(message_.header.toUserName, "Pat User");
    SetField(message_.header.fromUserName, "Jane Doe");
    SetField(message_.header.subject, "Hello");
    SetField(message_.header.DateTime, "08 Dec 26  12:34:56");
    message_.text = std::string("Hi\r\0", 4);
  }

  // Packs the message and writes what was gathered, as a commit does.
  std::string Pack(NetAddress destination, NetAddress route,
                   bool zoneGate = false) {
    std::string path = Gather(destination, route, zoneGate);
    FlushPackets(packets_);
    return path;
  }
  // Packs the message, its bytes only gathered.
  std::string Gather(NetAddress destination, NetAddress route,
                     bool zoneGate = false) {
    return PackMessage(destination, Route{route, zoneGate}, ourAddress_,
                       "C:\\bt\\outbound\\", "C:\\bt\\in\\", false, true,
                       message_, packets_, files_);
  }
  // After a failed write of gathered bytes: takes back what did not reach
  // the packets.
  void TakeBackUnwritten() {
    ASSERT_TRUE(packets_.unwrittenFrom.has_value());
    TakeBackChanges(*packets_.unwrittenFrom, packets_, files_);
    packets_.unwrittenFrom.reset();
  }

  // A packet of two messages for 1:234/5 as an earlier run left it, its
  // end marker included; the next Pack opens it as a new run does.
  std::string EarlierPacket() {
    Pack({1, 234, 5, 0}, {1, 234, 5, 0});
    Pack({1, 234, 5, 0}, {1, 234, 5, 0});
    ClosePackets(packets_);
    packets_ = OpenPackets();
    return host_.Contents(kPacket);
  }

  static constexpr const char* kPacket = "/bt/outbound/00ea0005.out";
  NetAddress ourAddress_{1, 234, 1, 0};
  FakeHostFileSystem host_;
  DosFileSystem files_{host_, DriveMap()};
  StoredMessage message_;
  OpenPackets packets_;
};

TEST_F(PacketWriterTest, OutboundNamesForNodesPointsAndZones) {
  struct Case {
    NetAddress route;
    std::uint16_t attribute;
    const char* dosPath;
    const char* hostPath;
  } cases[] = {
      {{1, 234, 5, 0},
       0,
       "C:\\bt\\outbound\\00EA0005.OUT",
       "/bt/outbound/00ea0005.out"},
      {{1, 234, 5, 12},
       kCrash,
       "C:\\bt\\outbound\\00EA0005.PNT\\0000000C.CUT",
       "/bt/outbound/00ea0005.pnt/0000000c.cut"},
      {{2, 250, 1, 0},
       kHoldForPickup,
       "C:\\bt\\outbound.002\\00FA0001.HUT",
       "/bt/outbound.002/00fa0001.hut"},
      {{4096, 0, 0, 0},
       kCrash | kHoldForPickup,
       "C:\\bt\\outbound.1000\\00000000.CUT",
       "/bt/outbound.1000/00000000.cut"},
  };
  for (const Case& c : cases) {
    message_.header.Attribute = c.attribute;
    EXPECT_EQ(Pack(c.route, c.route), c.dosPath);
    EXPECT_TRUE(host_.Exists(c.hostPath)) << c.hostPath;
  }
}

TEST_F(PacketWriterTest, ZoneDirectoryReplacesAThreeCharacterExtension) {
  host_.AddDirectory("/mail.x/out.001");
  std::string path = PackMessage({2, 250, 1, 0}, {2, 250, 1, 0}, ourAddress_,
                                 "C:\\mail.x\\out.001\\", "C:\\bt\\in\\", false,
                                 true, message_, packets_, files_);
  EXPECT_EQ(path, "C:\\mail.x\\out.002\\00FA0001.OUT");
  host_.AddDirectory("/box/a.b.001");
  path = PackMessage({2, 250, 1, 0}, {2, 250, 1, 0}, ourAddress_,
                     "C:\\box\\a.b.001\\", "C:\\bt\\in\\", false, true,
                     message_, packets_, files_);
  EXPECT_EQ(path, "C:\\box\\a.b.002\\00FA0001.OUT");
}

// Another network's tree is named as binkd names it: its own directory for
// its default zone, ".zzz" beside it for other zones, made when first
// needed; a busy flag lies beside its route's packets.
TEST_F(PacketWriterTest, NetworkTreeHoldsItsDefaultZoneInItsOwnDirectory) {
  const OutboundTree fsxnet{"C:\\bt\\fsxnet\\", 21};
  struct Case {
    NetAddress route;
    const char* hostPath;
  } cases[] = {
      {{21, 1, 100, 2}, "/bt/fsxnet/00010064.pnt/00000002.out"},
      {{21, 1, 1, 0}, "/bt/fsxnet/00010001.out"},
      {{22, 1, 1, 0}, "/bt/fsxnet.016/00010001.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostPath);
    PackMessage(c.route, Route{c.route}, {21, 1, 100, 0}, fsxnet,
                "C:\\bt\\in\\", false, true, message_, packets_, files_);
    FlushPackets(packets_);
    EXPECT_TRUE(host_.Exists(c.hostPath));
  }
  const FixedClock clock(LocalTime{2026, 12, 12, 10, 0, 0});
  const FakeProcess process(4711);
  ASSERT_TRUE(ReserveRoute(Route{{21, 1, 1, 0}}, fsxnet, clock, process,
                           packets_, files_));
  EXPECT_TRUE(host_.Exists("/bt/fsxnet/00010001.bsy"));
  // The same route in the main outbound is another route, with its own flag.
  ASSERT_TRUE(ReserveRoute(Route{{21, 1, 1, 0}}, 1, "C:\\bt\\outbound\\", clock,
                           process, packets_, files_));
  EXPECT_TRUE(host_.Exists("/bt/outbound.015/00010001.bsy"));
}

// The header describes the hop: our address made the packet, the route
// receives it. The packed message keeps the message's own addresses.
TEST_F(PacketWriterTest, HeaderNamesUsAndTheRoute) {
  struct Case {
    NetAddress ourAddress;
    NetAddress origin;  // the message's sender
    NetAddress destination;
    NetAddress route;
    bool zoneGate;
    const char* hostPath;
  } cases[] = {
      // Mail from elsewhere for a point of a node, packed for the node.
      {{1, 234, 1, 0},
       {1, 300, 1, 0},
       {1, 234, 5, 3},
       {1, 234, 5, 0},
       false,
       "/bt/outbound/00ea0005.out"},
      // From our point to a point routed to directly.
      {{1, 234, 1, 0},
       {1, 234, 1, 7},
       {1, 234, 5, 3},
       {1, 234, 5, 3},
       false,
       "/bt/outbound/00ea0005.pnt/00000003.out"},
      // Through the zone gate 1:1/2, by a point system.
      {{1, 234, 1, 9},
       {1, 234, 5, 6},
       {2, 250, 1, 0},
       {1, 1, 2, 0},
       true,
       "/bt/outbound/00010002.out"},
      // To another zone without a gate.
      {{1, 234, 1, 0},
       {3, 30, 3, 0},
       {2, 250, 1, 4},
       {2, 250, 1, 0},
       false,
       "/bt/outbound.002/00fa0001.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostPath);
    ourAddress_ = c.ourAddress;
    message_.origAddress = c.origin;
    Pack(c.destination, c.route, c.zoneGate);
    Packet packet = ParsePacket(host_.Contents(c.hostPath));
    ASSERT_EQ(packet.error, "");
    const PacketHeaderFields& h = packet.header;
    EXPECT_EQ(FormatAddress(h.origin()), FormatAddress(c.ourAddress));
    EXPECT_EQ(FormatAddress(h.destination()), FormatAddress(c.route));
    ASSERT_EQ(packet.messages.size(), 1u);
    const PackedMessage& m = packet.messages[0];
    EXPECT_EQ(m.origNet, c.origin.net);
    EXPECT_EQ(m.origNode, c.origin.node);
    EXPECT_EQ(m.destNet, c.destination.net);
    EXPECT_EQ(m.destNode, c.destination.node);
  }
  // The gated message still names its final address.
  EXPECT_NE(host_.Contents("/bt/outbound/00010002.out")
                .find("\x01INTL 2:250/1 1:234/5\r"),
            std::string::npos);
}

TEST_F(PacketWriterTest, AppendedPacketKeepsItsHeader) {
  // A packet an earlier run wrote under another address and password.
  ourAddress_ = {1, 300, 1, 0};
  std::copy_n("OLD", 3, message_.packetHeader.begin() + kPacketPassword);
  std::string earlier = EarlierPacket();
  ourAddress_ = {1, 234, 1, 0};
  message_.packetHeader.fill(0);
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  EXPECT_EQ(host_.Contents(kPacket).substr(0, kPacketHeaderSize),
            earlier.substr(0, kPacketHeaderSize));
}

TEST_F(PacketWriterTest, AppendsOverTheEndMarker) {
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  std::string first = host_.Contents("/bt/outbound/00ea0005.out");
  message_.text = std::string("Second\r\0", 8);
  std::string packed = PackedMessageBytes(message_);
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.out"),
            first.substr(0, first.size() - 2) + packed + std::string(2, '\0'));
}

TEST_F(PacketWriterTest, FailedAppendPutsThePacketBack) {
  std::string before = EarlierPacket();
  host_.FailOn("WriteAt", kPacket, ENOSPC);
  try {
    Pack({1, 234, 5, 0}, {1, 234, 5, 0});
    ADD_FAILURE() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 101);
  }
  // Half the message had gone in over the old end marker.
  TakeBackUnwritten();
  EXPECT_EQ(host_.Contents(kPacket), before);
}

// Messages for a packet are gathered and written in one go; when that
// write fails, the first message gathered there and every later one, in
// whatever packet, are taken back, and the earlier ones stay.
TEST_F(PacketWriterTest, FailedGatheredWriteTakesBackFromItsFirstMessage) {
  const char* kOther = "/bt/outbound/00ea0007.out";
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  const std::string written = host_.Contents(kPacket);
  ForgetChanges(packets_);  // committed
  Gather({1, 234, 7, 0}, {1, 234, 7, 0});
  FinishMessage(packets_);
  Gather({1, 234, 5, 0}, {1, 234, 5, 0});
  FinishMessage(packets_);
  Gather({1, 234, 5, 0}, {1, 234, 5, 0});
  FinishMessage(packets_);
  Gather({1, 234, 7, 0}, {1, 234, 7, 0});
  // Nothing is written yet.
  EXPECT_EQ(host_.Contents(kPacket), written);
  EXPECT_EQ(host_.Contents(kOther), "");
  host_.FailOn("WriteAt", kPacket, ENOSPC);
  EXPECT_THROW(FlushPackets(packets_), IoStop);
  EXPECT_EQ(packets_.unwrittenFrom, 1u);
  TakeBackUnwritten();
  FlushPackets(packets_);
  EXPECT_EQ(host_.Contents(kPacket), written);
  Packet other = ParsePacket(host_.Contents(kOther));
  EXPECT_EQ(other.error, "");
  EXPECT_EQ(other.messages.size(), 1u);
}

// Whatever follows the last complete message of a packet (a message cut
// short, a NUL run, bytes behind the end marker) is moved to the .BAD file
// beside it; the packet ends after its complete messages, and the new
// message goes right behind them.
TEST_F(PacketWriterTest, DamagedPacketIsCutBackToItsCompleteMessages) {
  const std::string sound = EarlierPacket();
  const std::string kept = sound.substr(0, sound.size() - 2);
  const std::string packed = PackedMessageBytes(message_);
  struct Case {
    const char* name;
    std::string tail;  // what follows the complete messages
  } cases[] = {
      {"message cut short", packed.substr(0, 40)},
      {"NUL run", std::string(300, '\0')},
      {"bytes after the end marker", std::string(2, '\0') + "junk"},
      {"no end marker", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.AddFile(kPacket, kept + c.tail);
    Pack({1, 234, 5, 0}, {1, 234, 5, 0});
    EXPECT_EQ(host_.Contents(kPacket), kept + packed + std::string(2, '\0'));
    ASSERT_EQ(packets_.setAside.size(), 1u);
    const PacketSetAside& found = packets_.setAside[0];
    EXPECT_EQ(found.packet, kPacket);
    EXPECT_EQ(found.chain.state, PacketState::kBroken);
    EXPECT_EQ(found.chain.messages, 2u);
    EXPECT_EQ(found.bytesSetAside, c.tail.size());
    if (c.tail.empty()) {
      EXPECT_EQ(found.aside, "");
      EXPECT_FALSE(host_.Exists("/bt/outbound/00ea0005.bad"));
    } else {
      EXPECT_EQ(found.aside, "/bt/outbound/00ea0005.bad");
      EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.bad"), c.tail);
      files_.Remove("C:\\bt\\outbound\\00ea0005.bad");
    }
    ClosePackets(packets_);
    packets_ = OpenPackets();
  }
}

TEST_F(PacketWriterTest, RemovedBytesTakeTheNextFreeName) {
  const std::string sound = EarlierPacket();
  files_.WriteAt("C:\\bt\\outbound\\00EA0005.BAD", 0, "older",
                 OpenMode::kReplace);
  host_.AddFile(kPacket, sound + "junk");
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.bad"), "older");
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.b01"),
            std::string(2, '\0') + "junk");
}

// A file with no packet header to keep is set aside whole.
TEST_F(PacketWriterTest, FileWithoutAPacketHeaderIsSetAsideWhole) {
  struct Case {
    std::string contents;
    PacketState state;
  } cases[] = {
      {std::string(40, 'x'), PacketState::kCutShort},
      {std::string(400, '\0'), PacketState::kNoPacketHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents.size());
    host_.AddFile(kPacket, c.contents);
    Pack({1, 234, 5, 0}, {1, 234, 5, 0});
    EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.bad"), c.contents);
    Packet packet = ParsePacket(host_.Contents(kPacket));
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), 1u);
    ASSERT_EQ(packets_.setAside.size(), 1u);
    EXPECT_EQ(packets_.setAside[0].chain.state, c.state);
    EXPECT_EQ(packets_.setAside[0].aside, "/bt/outbound/00ea0005.bad");
    EXPECT_EQ(packets_.setAside[0].bytesSetAside, c.contents.size());
    files_.Remove("C:\\bt\\outbound\\00ea0005.bad");
    ClosePackets(packets_);
    packets_ = OpenPackets();
  }
}

// A repair that cannot keep the removed bytes aside changes nothing.
TEST_F(PacketWriterTest, RepairStopsWithThePacketWholeWhenTheAsideFails) {
  const std::string damaged = EarlierPacket() + "junk";
  host_.AddFile(kPacket, damaged);
  host_.FailOn("WriteAt", "/bt/outbound/00ea0005.bad", ENOSPC);
  EXPECT_THROW(Pack({1, 234, 5, 0}, {1, 234, 5, 0}), IoStop);
  EXPECT_EQ(host_.Contents(kPacket), damaged);
  EXPECT_FALSE(host_.Exists("/bt/outbound/00ea0005.bad"));
}

// A packet stays repaired when its new message is taken back.
TEST_F(PacketWriterTest, UndoneMessageLeavesTheRepairedPacket) {
  const std::string sound = EarlierPacket();
  host_.AddFile(kPacket, sound + "junk");
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  UndoMessage(packets_, files_);
  EXPECT_EQ(host_.Contents(kPacket), sound);
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.bad"),
            std::string(2, '\0') + "junk");
}

// Gathering for many packets holds a few MiB at most: beyond that, all that
// was gathered is written and the buffers let go.
TEST_F(PacketWriterTest, GatheringForManyPacketsHoldsBoundedMemory) {
  message_.text = std::string(100 * 1024, 'x') + '\0';
  for (std::uint16_t node = 1; node <= 60; ++node) {
    Gather({1, 234, node, 0}, {1, 234, node, 0});
    FinishMessage(packets_);
    EXPECT_LT(packets_.gatherHeld, 8u << 20);
  }
  FlushPackets(packets_);
  EXPECT_EQ(packets_.gatherHeld, 0u);
  for (const char* path :
       {"/bt/outbound/00ea0001.out", "/bt/outbound/00ea001e.out",
        "/bt/outbound/00ea003c.out"}) {
    Packet packet = ParsePacket(host_.Contents(path));
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), 1u);
  }
}

TEST_F(PacketWriterTest, PacketStaysOpenAndAFailedWriteKeepsEarlierMessages) {
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  std::string first = host_.Contents("/bt/outbound/00ea0005.out");
  EXPECT_EQ(host_.openFiles(), 1);
  host_.FailOn("WriteAt", "/bt/outbound/00ea0005.out", ENOSPC);
  ForgetChanges(packets_);  // the first message was committed
  EXPECT_THROW(Pack({1, 234, 5, 0}, {1, 234, 5, 0}), IoStop);
  TakeBackUnwritten();
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.out"), first);
  ClosePackets(packets_);
  EXPECT_EQ(host_.openFiles(), 0);
}

TEST_F(PacketWriterTest, FailedNewPacketIsRemoved) {
  // The write of the new packet fails, or the status read of the open that
  // created it.
  for (const char* operation : {"WriteAt", "Stat"}) {
    SCOPED_TRACE(operation);
    host_.FailOn(operation, kPacket, operation[0] == 'S' ? EIO : ENOSPC);
    EXPECT_THROW(Pack({1, 234, 5, 0}, {1, 234, 5, 0}), IoStop);
    if (packets_.unwrittenFrom) TakeBackUnwritten();
    EXPECT_FALSE(host_.Exists(kPacket));
  }
}

TEST_F(PacketWriterTest, TooShortPacketIsReplaced) {
  host_.AddFile("/bt/outbound/00ea0005.out", "x");
  Pack({1, 234, 5, 0}, {1, 234, 5, 0});
  std::string packet = host_.Contents("/bt/outbound/00ea0005.out");
  EXPECT_EQ(packet[0], 1);  // origNode of a fresh header
  EXPECT_TRUE(packet.ends_with(std::string("\0\0", 2)));
}

TEST_F(PacketWriterTest, FieldsAreAlwaysTerminated) {
  SetField(message_.header.toUserName, std::string(36, 'T'));
  SetField(message_.header.fromUserName, "");
  SetField(message_.header.subject, std::string(72, 'S'));
  SetField(message_.header.DateTime, std::string(20, 'D'));
  PreparePacketHeaders(message_);
  std::string packed = PackedMessageBytes(message_);
  EXPECT_EQ(packed.substr(14),
            std::string(19, 'D') + '\0' + std::string(35, 'T') + '\0' + '\0' +
                std::string(71, 'S') + '\0' + std::string("Hi\r\0", 4));
}

TEST_F(PacketWriterTest, TextEndRules) {
  struct Case {
    std::string text;
    bool netmail;
    bool via;
    std::string packedText;
  } cases[] = {
      {std::string("x\r\0", 3), true, true, std::string("x\r\x01V\r\0", 6)},
      {std::string("x\x8d\0", 3), true, true, std::string("x\x8d\x01V\r\0", 6)},
      {std::string("x\0", 2), true, true, std::string("x\r\x01V\r\0", 6)},
      {"x", true, true, std::string("x\r\x01V\r\0", 6)},
      {"x", true, false, std::string("x\0", 2)},
      {"AREA:X\rhi\r", false, false, std::string("AREA:X\rhi\r\0", 11)},
      {std::string("AREA:X\rhi\r\0pad\0", 15), false, false,
       std::string("AREA:X\rhi\r\0", 11)},
  };
  for (const Case& c : cases) {
    message_.text = c.text;
    message_.isNetmail = c.netmail;
    SetViaLine(c.via ? "\x01V" : "", message_);
    std::string packed = PackedMessageBytes(message_);
    std::size_t textStart = 14 + 20 + 9 + 9 + 6;
    EXPECT_EQ(packed.substr(textStart), c.packedText) << c.text;
  }
}

// A route's busy flag holds the run's process id and is in the journal
// before it exists; a flag another program made after the directory was
// listed counts in either case, and its route stays busy for the run
// without another journal record; a point directory the mailer removed
// since it was listed is made anew.
TEST_F(PacketWriterTest, BusyFlags) {
  FileJournal journal(files_, "C:\\bt\\KELVARIN.JNL");
  packets_.journal = &journal;
  packets_.processId = 4711;
  const LocalTime now{2026, 12, 12, 10, 0, 0};
  const FixedClock clock(now);
  const FakeProcess process(4711);
  auto reserve = [&](NetAddress route) {
    return ReserveRoute(Route{route}, 1, "C:\\bt\\outbound\\", clock, process,
                        packets_, files_);
  };

  ASSERT_TRUE(reserve({1, 234, 5, 0}));
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0005.bsy"), "4711\n");
  // The journal names its node directory first (here the root: the flag
  // is named by its absolute path).
  std::vector<JournalRecord> records =
      DecodeJournal(host_.Contents("/bt/kelvarin.jnl")).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].type, JournalRecordType::kNode);
  EXPECT_EQ(records[1].type, JournalRecordType::kBusyFlag);
  EXPECT_EQ(records[1].path, "/bt/outbound/00ea0005.bsy");
  EXPECT_EQ(records[1].pid, 4711u);

  host_.AddFile("/bt/outbound/00EA0006.BSY", "99\n", now);
  EXPECT_FALSE(reserve({1, 234, 6, 0}));
  EXPECT_FALSE(host_.Exists("/bt/outbound/00ea0006.bsy"));
  ASSERT_EQ(host_.Remove("/bt/outbound/00EA0006.BSY"), 0);  // mailer done
  EXPECT_FALSE(reserve({1, 234, 6, 0}));
  EXPECT_EQ(DecodeJournal(host_.Contents("/bt/kelvarin.jnl")).records.size(),
            3u);

  ASSERT_TRUE(reserve({1, 234, 7, 1}));
  ReleaseRoutes(packets_);
  host_.RemoveDirectory("/bt/outbound/00ea0007.pnt");
  ASSERT_TRUE(reserve({1, 234, 7, 2}));
  EXPECT_EQ(host_.Contents("/bt/outbound/00ea0007.pnt/00000002.bsy"), "4711\n");
}

// Whether a run takes over the busy flag another program left: never one
// whose process runs and wrote it, however old; one whose holder cannot be
// checked once it is 12 hours old; never a directory (the run goes on, and
// the flag is noted for the screen); a link by its own age, removed itself.
TEST_F(PacketWriterTest, BusyFlagTakeover) {
  const LocalTime now{2026, 12, 12, 10, 0, 0};
  const LocalTime hoursAgo13{2026, 12, 11, 21, 0, 0};
  const LocalTime hourAgo{2026, 12, 12, 9, 0, 0};
  const FixedClock clock(now);
  FakeProcess process(4711);
  process.AddRunning(321, "binkd");  // started long ago
  process.AddRunning(322, "cron");   // its id handed out again an hour ago
  process.SetStarted(322, hourAgo);
  packets_.processId = 4711;
  enum Kind { kFile, kDirectory, kLink };
  struct Case {
    const char* what;
    Kind kind;
    const char* contents;
    LocalTime written;
    bool taken;
  } cases[] = {
      {"live process older than its flag", kFile, "321\n", hoursAgo13, false},
      {"gone process, stale", kFile, "999\n", hoursAgo13, true},
      {"gone process, fresh", kFile, "999\n", hourAgo, false},
      {"no process id, stale", kFile, "", hoursAgo13, true},
      {"no process id, fresh", kFile, "binkd", hourAgo, false},
      {"process started after the flag", kFile, "322\n", hoursAgo13, true},
      {"directory", kDirectory, "", hoursAgo13, false},
      {"dangling link, old", kLink, "", hoursAgo13, true},
      {"dangling link, young", kLink, "", hourAgo, false},
  };
  std::uint16_t node = 0x10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char flag[32];
    std::snprintf(flag, sizeof flag, "/bt/outbound/00ea%04x.bsy", node);
    switch (c.kind) {
      case kFile:
        host_.AddFile(flag, c.contents, c.written);
        break;
      case kDirectory:
        host_.AddDirectory(flag);
        break;
      case kLink:
        host_.AddDanglingLink(flag, c.written);
        break;
    }
    packets_.oddFlags.clear();
    bool reserved = false;
    EXPECT_NO_THROW(reserved = ReserveRoute(Route{{1, 234, node, 0}}, 1,
                                            "C:\\bt\\outbound\\", clock,
                                            process, packets_, files_));
    EXPECT_EQ(reserved, c.taken);
    if (c.taken) {
      EXPECT_EQ(host_.Contents(flag), "4711\n");
    } else if (c.kind == kFile) {
      EXPECT_EQ(host_.Contents(flag), c.contents);
    } else {
      EXPECT_TRUE(host_.Exists(flag));
    }
    ASSERT_EQ(packets_.oddFlags.size(), c.kind == kDirectory ? 1u : 0u);
    if (c.kind == kDirectory) {
      EXPECT_EQ(packets_.oddFlags[0].path, std::string(flag));
      EXPECT_TRUE(packets_.oddFlags[0].directory);
    }
    node += 0x10;
  }
}

}  // namespace kelvarin
