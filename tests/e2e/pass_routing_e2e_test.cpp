// End-to-end: how the pass routes a message: NAMES, modes, zone gates,
// passwords, the Via line, killing and address change notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/node_fixture.h"

namespace kelvarin {

// Runs the built pass binary end to end through the PassEndToEnd fixture: each test writes a
// control file and stored messages into a scratch node directory, runs the binary (some under a
// given TZ), then checks the exit code, the screen report, the log, the stored message files and
// the packets under the outbound directory. Packet paths spell the route in hex: 00ea0005 is net
// 234 node 5, a .pnt directory holds per-point packets, and out.002 or out.1000 hold zones 2 and
// 4096. Tests on node_ share the fixture's node, while table tests build a fresh Node per case so
// no case sees another's files.
TEST_F(PassEndToEnd, WorkedExampleIsPackedForThePointByteByByte) {
  // FORWARD Kill deletes the message once packed, NOTIFY All asks for address-change notices,
  // PASSWORD gives point .6 its packet password, and NAMES sends the addressee to point .6 of our
  // node.
  node_.WriteControl(
      "FORWARD Kill\nNOTIFY All\nPASSWORD 1:234/5.6 secret\n"
      "NAMES\nPat User .6\nEND\n");
  Message m;
  m.to = "PAT USER";
  // The text carries no TOPT; the packed copy below gains TOPT 6 right after the MSGID line and a
  // Via line after PATH.
  m.text = WithNul(
      "\x01MSGID: 1:300/1 12345678\r\x01PID: Ed 1\rHi Pat\r"
      "\x01PATH: 300/1\r");
  node_.AddMessage(12, m);

  // Run under EST5EDT so the Via stamp, taken at Tue 08 Dec 12:34:56 local, shows as 17:34:56 UTC.
  BinaryResult result = node_.Run("EST5EDT");
  EXPECT_EQ(result.exitCode, 4) << result.err;
  // The report echoes the message number, then one line naming the addressee and the address it
  // was routed to.
  EXPECT_EQ(AfterReport(result.out),
            "#012\rMessage #012 to Pat User @ 1:234/5.6\n\r\nExit (4)\n");
  // FORWARD Kill removed the stored file after packing.
  EXPECT_FALSE(node_.Exists("mail/12.MSG"));
  // The "Msg from" line takes the sender's address from the MSGID, 1:300/1, since this message is
  // not ours.
  EXPECT_EQ(node_.LogLines(),
            (Lines{"Begin v1.50", " PassThru Msg to Pat User @ 1:234/5.6",
                   " Msg from John Doe @ 1:300/1.0", " Msg Killed",
                   " FYI sent to John Doe @ 1:300/1.0", "End, Exit (4)"}));

  // The packet header: from us, 1:234/5.0, to the point 1:234/5.6 whose
  // packet it is, dated with the message file (9:10:20 in New York), the
  // point's password.
  std::string header =
      Le16(5) + Le16(5) + Le16(2026) + Le16(11) + Le16(1) + Le16(9) + Le16(10) +
      Le16(20) + Le16(0) + Le16(2) + Le16(234) + Le16(234) + "\xFE\x01" +
      std::string("SECRET\0\0", 8) + Le16(1) + Le16(1) + Le16(0) +
      Le16(0x0100) + std::string("\x00\x32", 2) + Le16(1) + Le16(1) + Le16(1) +
      Le16(0) + Le16(6) + std::string(4, '\0');
  // The message date is the stored file's time in local time, the same 09:10:20 as the packet
  // header; the subject and names pass through unchanged.
  std::string packed =
      Le16(2) + Le16(1) + Le16(5) + Le16(300) + Le16(234) + Le16(0) + Le16(0) +
      WithNul("01 Dec 26  09:10:20") + WithNul("Pat User") +
      WithNul("John Doe") + WithNul("Hello") +
      WithNul(
          "\x01MSGID: 1:300/1 12345678\r\x01TOPT 6\r\x01PID: Ed 1\rHi Pat\r"
          "\x01PATH: 300/1\r"
          "\x01Via Kelvarin v1.50 1:234/5.0, Tue 08 Dec 17:34:56 UTC\r");
  // The packet is the header, the one packed message, then two NUL bytes that end it.
  EXPECT_EQ(node_.Read("out/00ea0005.pnt/00000006.out"),
            header + packed + std::string(2, '\0'));

  // The notice goes to the sender's node, from us, marked Private.
  Packet notice = node_.ReadPacket("out/012c0001.out");
  // The notice packet is named for 1:300/1 (hex 012c/0001); no PASSWORD line covers that route.
  ASSERT_EQ(notice.error, "");
  EXPECT_EQ(notice.header.origNode, 5);
  EXPECT_EQ(notice.header.destNet, 300);
  EXPECT_EQ(notice.header.destNode, 1);
  EXPECT_EQ(notice.header.password, std::string(8, '\0'));
  ASSERT_EQ(notice.messages.size(), 1u);
  const PackedMessage& fyi = notice.messages[0];
  EXPECT_EQ(fyi.attribute, kPrivate);
  // The notice is dated with the run's local time, not with the message's time.
  EXPECT_EQ(fyi.dateTime, "08 Dec 26  12:34:56");
  EXPECT_EQ(fyi.toUserName, "John Doe");
  EXPECT_EQ(fyi.fromUserName, "Kelvarin on 1:234/5.0");
  EXPECT_EQ(fyi.subject, "Address Change FYI");
  // The body quotes the original's date, the address it was sent to and the address the NAMES
  // entry gave.
  EXPECT_EQ(fyi.text,
            "Dear John Doe,\r\r"
            "In a Netmail message to Pat User on 01 Dec 26  09:10:20,\r"
            "you improperly addresed your message to 1:234/5.0.\r"
            "Pat User can be reached at 1:234/5.6.\r"
            "Please make a note of this for future reference.\r");
}

// The notice goes with the message it answers: a stop while packing it
// leaves the message as well, and the rerun sends both once.
TEST_F(PassEndToEnd, NoticeThatCannotBePackedKeepsItsMessageForTheRerun) {
  // Same routing as the worked example, without a password.
  node_.WriteControl("FORWARD Kill\nNOTIFY All\nNAMES\nPat User .6\nEND\n");
  // A directory in place of the notice's packet file makes writing the notice fail.
  node_.dir().MakeDirectory("out/012c0001.out");  // the notice's packet
  Message m;
  m.to = "PAT USER";
  node_.AddMessage(12, m);

  // Exit 5: the run stops, the message file is left byte for byte and the point's packet is not
  // written either, so a message and its notice are packed together or not at all.
  BinaryResult failed = node_.Run();
  EXPECT_EQ(failed.exitCode, 5) << failed.err;
  EXPECT_EQ(node_.Read("mail/12.MSG"), m.Bytes());
  EXPECT_FALSE(node_.Exists("out/00ea0005.pnt/00000006.out"));
  Lines log = node_.LogLines();
  // No kill is logged for a message whose notice failed.
  EXPECT_EQ(std::count(log.begin(), log.end(), " Msg Killed"), 0);

  // With the path freed, the rerun packs the message and its notice once each and kills the
  // message.
  std::filesystem::remove(node_.path() + "/out/012c0001.out");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_FALSE(node_.Exists("mail/12.MSG"));
  EXPECT_EQ(node_.ReadPacket("out/00ea0005.pnt/00000006.out").messages.size(),
            1u);
  Packet notice = node_.ReadPacket("out/012c0001.out");
  EXPECT_EQ(notice.error, "");
  ASSERT_EQ(notice.messages.size(), 1u);
  EXPECT_EQ(notice.messages[0].subject, "Address Change FYI");
  log = node_.LogLines();
  // The last three log lines show the kill is logged before the notice is reported sent.
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{" Msg Killed", " FYI sent to John Doe @ 1:300/1.0",
                   "End, Exit (4)"}));
}

// A notice whose route is busy is kept as a new message in the mail
// directory; the next run sends it as any other message (it brings no
// notice of its own) and deletes it.
TEST_F(PassEndToEnd, NoticeForABusyRouteIsKeptAndSentByTheNextRun) {
  node_.WriteControl("FORWARD Kill\nNOTIFY All\nNAMES\nPat User .6\nEND\n");
  // A .bsy file for 012c0001 marks the route to 1:300/1 as busy during the run.
  node_.dir().Write("out/012c0001.bsy", "binkd");  // a session with 1:300/1
  Message m;
  m.to = "PAT USER";
  node_.AddMessage(12, m);

  // The routed message itself is still packed and killed; only the notice waits.
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_FALSE(node_.Exists("mail/12.MSG"));
  EXPECT_EQ(node_.ReadPacket("out/00ea0005.pnt/00000006.out").messages.size(),
            1u);
  // No notice packet is written while the route is busy.
  EXPECT_FALSE(node_.Exists("out/012c0001.out"));
  Lines log = node_.LogLines();
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{" Msg Killed",
                   " FYI to 1:300/1.0 kept as Msg #13 for the next run: its "
                   "route is busy",
                   "End, Exit (4)"}));
  // Created as new files are, in lower case.
  MessageHeader kept = StoredHeaderOf(node_.Read("mail/13.msg"));
  // The kept notice takes number 13, the next after message 12, under a lower-case name.
  EXPECT_EQ(FieldText(kept.subject), "Address Change FYI");
  EXPECT_EQ(FieldText(kept.toUserName), "John Doe");
  // KillSent on the kept notice makes the next run delete it once packed.
  EXPECT_EQ(kept.Attribute, kPrivate | kKillSent);

  // Clear the busy mark so the next run can write to 1:300/1.
  std::filesystem::remove(node_.path() + "/out/012c0001.bsy");
  BinaryResult next = node_.Run();
  EXPECT_EQ(next.exitCode, 4) << next.err;
  EXPECT_NE(next.out.find("Message #013 to John Doe @ 1:300/1.0\n"),
            std::string::npos)
      << next.out;
  // Message 13 was deleted after packing, and no message 14 appeared, so the kept notice brought
  // no notice of its own.
  EXPECT_FALSE(node_.Exists("mail/13.msg"));
  EXPECT_FALSE(node_.Exists("mail/14.msg"));
  Packet notice = node_.ReadPacket("out/012c0001.out");
  EXPECT_EQ(notice.error, "");
  ASSERT_EQ(notice.messages.size(), 1u);
  EXPECT_EQ(notice.messages[0].subject, "Address Change FYI");
  EXPECT_EQ(notice.messages[0].fromUserName, "Kelvarin on 1:234/5.0");
  EXPECT_TRUE(notice.messages[0].text.starts_with(
      "Dear John Doe,\r\rIn a Netmail message to Pat User on "))
      << notice.messages[0].text;
  log = node_.LogLines();
  // Searching from the end finds the last "Begin v1.50"; base() points one past it, so the minus
  // one starts the range at that line and second holds only the second run's log.
  Lines second(std::find(log.rbegin(), log.rend(), "Begin v1.50").base() - 1,
               log.end());
  // The second run logs no FYI line at all.
  EXPECT_EQ(std::count_if(second.begin(), second.end(),
                          [](const std::string& line) {
                            return line.starts_with(" FYI");
                          }),
            0)
      << ::testing::PrintToString(second);
}

TEST_F(PassEndToEnd, ForwardSaveWritesTheHeaderBackAndKeepsTheText) {
  // No FORWARD line, so the message is kept after packing and its header rewritten.
  node_.WriteControl(
      "SETBIT 0000 0000 0000 0001\nSTRIPBIT 10\nNAMES\nPat User .6\nEND\n");
  Message m;
  m.to = "PAT USER";
  m.attribute = kCrash;
  node_.AddMessage(12, m);

  EXPECT_EQ(node_.Run().exitCode, 4);
  // SETBIT and STRIPBIT count before packing (no longer crash, so OUT),
  // InTransit and Sent only in the stored header.
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000006.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  // In the packet the crash bit is gone and only kPrivate remains.
  EXPECT_EQ(packet.messages[0].attribute, kPrivate);
  EXPECT_EQ(packet.messages[0].text, "\x01TOPT 6\rHi Pat\r" + kVia);

  Message stored = m;
  // The stored addressee takes the casing of the NAMES entry, "Pat User" instead of "PAT USER".
  stored.to = "Pat User";
  stored.attribute = kPrivate | kInTransit | kSent;
  EXPECT_EQ(node_.Read("mail/12.MSG"), stored.Bytes());
  // Four log lines, none of them a kill.
  EXPECT_EQ(node_.LogLines().size(), 4u);  // no " Msg Killed"
}

TEST_F(PassEndToEnd, HeldMessageIsMarkedButNeitherPackedNorKilled) {
  struct Case {
    const char* name;
    Message message;
    const char* forward;
    // Expected attribute of the stored header after the run.
    std::uint16_t attribute;  // of the stored header
  } cases[] = {
      {"passing", Message{}, "Save", kPrivate | kInTransit},
      {"local", Local(Message{}), "Save", kPrivate},
      // Not packed, so FORWARD Kill leaves it for a later run.
      {"passing, FORWARD Kill", Message{}, "Kill", kPrivate | kInTransit},
      {"local, FORWARD Kill", Local(Message{}), "Kill", kPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    // A HOLD entry in NAMES holds the addressee's mail, whatever FORWARD and NOTIFY say.
    node.WriteControl(std::string("FORWARD ") + c.forward +
                      "\nSETBIT 1\nNOTIFY All\nNAMES\nPat User HOLD\nEND\n");
    node.AddMessage(1, c.message);

    BinaryResult result = node.Run();
    // Exit 0 and an empty outbound: nothing was packed and "No Mail" is logged, yet the header was
    // still written back.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(AfterReport(result.out), "#001\r\nExit (0)\n");
    EXPECT_TRUE(std::filesystem::is_empty(node.path() + "/out"));
    EXPECT_EQ(node.LogLines(),
              (Lines{"Begin v1.50", " No Mail", "End, Exit (0)"}));
    Message stored = c.message;
    stored.attribute = c.attribute;
    // Passing mail gains InTransit in its stored header, local mail does not.
    EXPECT_EQ(node.Read("mail/1.MSG"), stored.Bytes());
  }
}

TEST_F(PassEndToEnd, NamesEntriesRenameTheAddressee) {
  // In an entry with "^", the name before it is matched and the name after it replaces the
  // addressee; the second replacement is longer than the 36-byte name field.
  node_.WriteControl(
      "NAMES\nOld Name ^ New Name .7\n"
      "Pat User ^ Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn .8\nEND\n");
  Message m;
  m.to = "Old Name";
  node_.AddMessage(1, m);
  // Mail already addressed to the replacement name, in any case, is routed to .7 too.
  m.to = "new name";
  node_.AddMessage(2, m);
  m.to = "Pat User";
  node_.AddMessage(3, m);

  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet seven = node_.ReadPacket("out/00ea0005.pnt/00000007.out");
  ASSERT_EQ(seven.messages.size(), 2u) << seven.error;
  // Both messages are packed under the replacement name as written in the entry.
  EXPECT_EQ(seven.messages[0].toUserName, "New Name");
  EXPECT_EQ(seven.messages[1].toUserName, "New Name");
  // The kept file of message 1 also carries the new name.
  EXPECT_EQ(FieldText(node_.StoredHeader(1).toUserName), "New Name");
  // A replacement name longer than the field keeps 35 characters and a NUL.
  const std::string cut = "Abcdefghij Klmnopqrst Uvwxyzabcd Ef";
  Packet eight = node_.ReadPacket("out/00ea0005.pnt/00000008.out");
  ASSERT_EQ(eight.messages.size(), 1u) << eight.error;
  EXPECT_EQ(eight.messages[0].toUserName, cut);
  // The expected field is the cut name followed by NUL padding to 36 bytes.
  std::array<char, 36> expected{};
  SetField(expected, cut);
  EXPECT_EQ(node_.StoredHeader(3).toUserName, expected);
}

TEST_F(PassEndToEnd, LocalMailHasNoViaAndIsKilledOnlyByKillSent) {
  // The sender name our own notices use, at our address.
  Message kelvarin = Local(Message{});
  kelvarin.from = "Kelvarin on 1:234/5.0";
  struct Case {
    const char* name;
    Message message;
    const char* settings;
    bool killed;
    std::uint16_t attribute;  // of the stored header when kept
    bool via;
  } cases[] = {
      {"FORWARD Kill alone", Local(Message{}), "FORWARD Kill\n", false, kSent,
       false},
      {"KillSent",
       [] {
         Message m = Local(Message{});
         m.attribute = kKillSent;
         return m;
       }(),
       "", true, 0, false},
      {"SETBIT KillSent", Local(Message{}), "SETBIT 1000 0000\n", true, 0,
       false},
      {"our own composed mail passes through", kelvarin, "", false,
       kInTransit | kSent, true},
      {"a name in capitals is not ours",
       [&kelvarin] {
         Message m = kelvarin;
         m.from = "KELVARIN on 1:234/5.0";
         return m;
       }(),
       "", false, kSent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    // NOTIFY All is on, yet the sender is our own address.
    node.WriteControl(std::string(c.settings) +
                      "NOTIFY All\nNAMES\nPat User .6\nEND\n");
    node.AddMessage(1, c.message);

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket("out/00ea0005.pnt/00000006.out");
    ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
    EXPECT_EQ(packet.messages[0].text,
              "\x01TOPT 6\rHi Pat\r" + std::string(c.via ? kVia : ""));
    EXPECT_EQ(node.Exists("mail/1.MSG"), !c.killed);
    if (!c.killed) {
      EXPECT_EQ(node.StoredHeader(1).Attribute, c.attribute);
    }
    // No notice: the sender is our own address.
    EXPECT_FALSE(node.Exists("out/00ea0005.out"));
    Lines log = node.LogLines();
    ASSERT_GE(log.size(), 2u);
    // Only mail handled as passing is logged with the PassThru prefix.
    EXPECT_EQ(log[1], std::string(c.via ? " PassThru" : "") +
                          " Msg to Pat User @ 1:234/5.6");
    // Local mail logs three lines; passing through or a kill each add one.
    EXPECT_EQ(log.size(), c.via || c.killed ? 4u : 3u);
  }
}

TEST_F(PassEndToEnd, RoutesByModeToThePointTheNodeOrTheZone) {
  // Builds a message for net/node with the given kludge lines ahead of "Hi" and the given
  // attributes.
  auto to = [](std::uint16_t net, std::uint16_t node, std::string lines,
               std::uint16_t attribute) {
    Message m = ToNode(node);
    m.destNet = net;
    m.text = WithNul(lines + "Hi\r");
    m.attribute = attribute;
    return m;
  };
  struct Case {
    const char* name;
    const char* settings;
    Message message;
    const char* packet;
    // The packet header's destination is the route: its zone and point.
    std::uint16_t destZone;
    std::uint16_t destPoint;
    // Our own point in the packet's origin; 0 unless ADDRESS names a point.
    std::uint16_t ourPoint = 0;
  } cases[] = {
      {"Node, our point", "", to(234, 5, "\x01TOPT 6\r", 0),
       "out/00ea0005.pnt/00000006.out", 1, 6},
      {"Node, point of another node", "", to(234, 7, "\x01TOPT 1\r", 0),
       "out/00ea0007.out", 1, 0},
      {"Net, point of another node", "MODE Net\n",
       to(234, 7, "\x01TOPT 1\r", 0), "out/00ea0007.pnt/00000001.out", 1, 1},
      {"Net, attach for a point of another node", "MODE Net\n",
       to(234, 7, "\x01TOPT 1\r", kFileAttached), "out/00ea0007.out", 1, 0},
      {"Net, request for a point of another node", "MODE Net\n",
       to(234, 7, "\x01TOPT 1\r", kFileRequest), "out/00ea0007.out", 1, 0},
      {"Net, attach for our point", "MODE Net\n",
       to(234, 5, "\x01TOPT 6\r", kFileAttached),
       "out/00ea0005.pnt/00000006.out", 1, 6},
      {"we are a point", "ADDRESS 1:234/5.3\n", to(234, 5, "\x01TOPT 6\r", 0),
       "out/00ea0005.out", 1, 0, 3},
      {"another zone", "",
       to(250, 1, "\x01INTL 2:250/1 1:300/1\r\x01TOPT 3\r", 0),
       "out.002/00fa0001.out", 2, 0},
      {"zone 4096", "", to(250, 1, "\x01INTL 4096:250/1 1:300/1\r", 0),
       "out.1000/00fa0001.out", 4096, 0},
      {"another zone, dotted parent", "OUTBOUND box.x/out\n",
       to(250, 1, "\x01INTL 2:250/1 1:300/1\r", 0),
       "box.x/out.002/00fa0001.out", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    // The box.x/out directory is made for every case so the OUTBOUND case finds it.
    node.dir().MakeDirectory("box.x/out");
    node.WriteControl(c.settings);
    node.AddMessage(1, c.message);

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket(c.packet);
    ASSERT_EQ(packet.error, "");
    // Routing picks only the zone and point of the packet header; its net and node are the
    // message's.
    EXPECT_EQ(packet.header.destNet, c.message.destNet);
    EXPECT_EQ(packet.header.destNode, c.message.destNode);
    // With the default mode a point of another node goes to that node (destPoint 0); MODE Net
    // sends it to the point itself unless it carries a file attach or request, while our own point
    // is always reached directly.
    EXPECT_EQ(packet.header.destZone, c.destZone);
    EXPECT_EQ(packet.header.destPoint, c.destPoint);
    // As the point 1:234/5.3 we send everything to our node 1:234/5, with origin point 3.
    EXPECT_EQ(FormatAddress(packet.header.origin()),
              FormatAddress({1, 234, 5, c.ourPoint}));
    EXPECT_EQ(packet.messages.size(), 1u);
  }
}

TEST_F(PassEndToEnd, NoticeRouteFollowsTheMisaddressedMessage) {
  // A point of another node misaddresses mail for Pat User; in Net mode the
  // notice goes to the point itself unless the mail carried a file. The
  // packet header names the route, with the route's password.
  struct Case {
    std::uint16_t attribute;
    const char* packet;
    std::uint16_t destPoint;
    std::string password;
  } cases[] = {
      {0, "out/00ea0009.pnt/00000001.out", 1, std::string("BACK\0\0\0\0", 8)},
      {kFileAttached, "out/00ea0009.out", 0, std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    Node node;
    // NOTIFY OurNet covers the sender, which is in our net 234; the password belongs to the point
    // 1:234/9.1.
    node.WriteControl(
        "MODE Net\nNOTIFY OurNet\nPASSWORD 1:234/9.1 Back\n"
        "NAMES\nPat User .6\nEND\n");
    Message m;
    m.origNet = 234;
    m.origNode = 9;
    m.attribute = c.attribute;
    // FMPT 1 makes the sender point 1 of 1:234/9.
    m.text = WithNul(
        "\x01"
        "FMPT 1\rHi Pat\r");
    node.AddMessage(1, m);

    EXPECT_EQ(node.Run().exitCode, 4);
    // The fourth log line names the sender with its point.
    EXPECT_EQ(node.LogLines().at(3), " FYI sent to John Doe @ 1:234/9.1");
    Packet notice = node.ReadPacket(c.packet);
    ASSERT_EQ(notice.messages.size(), 1u) << notice.error;
    // With no attribute the notice goes to the point's own packet with its password, "Back"
    // upper-cased and NUL-padded to 8; with a file attached it goes to the node, whose packet has
    // no password.
    EXPECT_EQ(notice.header.destPoint, c.destPoint);
    EXPECT_EQ(notice.header.password, c.password);
    // The notice addresses the point through a leading TOPT line.
    EXPECT_TRUE(
        notice.messages[0].text.starts_with("\x01TOPT 1\rDear John Doe,\r"))
        << notice.messages[0].text;
  }
}

// The Via stamp is the local time 12:34:56 turned into UTC by the zone's offset: JST-13 gives
// 12:34:56 minus 13 hours, back a day to Mon 23:34:56.
TEST_F(PassEndToEnd, ViaLineShowsTheHourOffsetOfTz) {
  struct Case {
    const char* tz;
    const char* stamp;
  } cases[] = {
      {"UTC", "Tue 08 Dec 12:34:56 \r"},
      {"EST5EDT", "Tue 08 Dec 17:34:56 UTC\r"},
      {"CET-1CEST", "Tue 08 Dec 11:34:56 UTC\r"},
      {"JST-13", "Mon 07 Dec 23:34:56 UTC\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    Node node;
    node.WriteControl();
    // A plain message to 1:234/7 with no kludge lines.
    node.AddMessage(1, ToNode(7));

    EXPECT_EQ(node.Run(c.tz).exitCode, 4);
    Packet packet = node.ReadPacket("out/00ea0007.out");
    ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
    EXPECT_EQ(
        packet.messages[0].text,
        std::string("Hi Pat\r\x01Via Kelvarin v1.50 1:234/5.0, ") + c.stamp);
  }
}

TEST_F(PassEndToEnd, MessagesNotForUsToHandleAreLeftAlone) {
  node_.WriteControl("FORWARD Kill\nNAMES\nPat User .6\nEND\n");
  Message sent;
  // A message already Sent, one Received, and one to a name with no NAMES entry and our address.
  sent.attribute = kSent;
  Message received = ToNode(7);
  received.attribute = kReceived;
  Message forUs;
  forUs.to = "Sysop";
  const Message messages[] = {sent, received, forUs};
  for (unsigned n = 1; n <= std::size(messages); ++n) {
    node_.AddMessage(n, messages[n - 1]);
  }
  // The modification time as the fixture wrote the files; the run must not touch any of them.
  auto written = std::filesystem::last_write_time(node_.path() + "/mail/1.MSG");

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 0);
  // Each message number is echoed even when the message is skipped.
  EXPECT_EQ(AfterReport(result.out), "#001\r#002\r#003\r\nExit (0)\n");
  EXPECT_TRUE(std::filesystem::is_empty(node_.path() + "/out"));
  for (unsigned n = 1; n <= std::size(messages); ++n) {
    std::string name = "mail/" + std::to_string(n) + ".MSG";
    EXPECT_EQ(node_.Read(name), messages[n - 1].Bytes()) << name;
    EXPECT_EQ(std::filesystem::last_write_time(node_.path() + "/" + name),
              written)
        << name;
  }
}

TEST_F(PassEndToEnd, ZoneGatedMailAndNoticeGoThroughTheGate) {
  // ZONEGATE on sends mail for other zones through a gate, here 1:1/2.
  node_.WriteControl("ZONEGATE on\nNOTIFY All\nNAMES\nPat User .6\nEND\n");
  Message fromPoint = ToNode(1);
  fromPoint.origNet = 234;
  fromPoint.origNode = 5;
  fromPoint.destNet = 250;
  // Mail from our point 6 for zone 2, already carrying an INTL line.
  fromPoint.text = WithNul(
      "\x01MSGID: 1:234/5.6 abc\r\x01INTL 2:250/1 1:234/5\r\x01"
      "FMPT 6\rHi\r");
  node_.AddMessage(1, fromPoint);
  Message fromZoneTwo;
  // From 2:300/1 to the addressee that NAMES sends to our point .6.
  fromZoneTwo.text = WithNul("\x01MSGID: 2:300/1 def\rHi Pat\r");
  node_.AddMessage(2, fromZoneTwo);

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(AfterReport(result.out),
            "#001\rMessage #001 to Ann Other @ 2:250/1.0 (ZoneGated)\n\r"
            "#002\rMessage #002 to Pat User @ 1:234/5.6\n\r\nExit (4)\n");
  EXPECT_EQ(
      node_.LogLines(),
      (Lines{
          "Begin v1.50", " PassThru Msg to Ann Other @ 2:250/1.0 (ZoneGated)",
          " Msg from John Doe @ 1:234/5.6",
          " PassThru Msg to Pat User @ 1:234/5.6",
          " Msg from John Doe @ 2:300/1.0",
          " FYI sent to John Doe @ 2:300/1.0 (ZoneGated)", "End, Exit (4)"}));

  // Our node and the gate 1:1/2 in the packet header; the sender and the
  // final address in the message.
  Packet gate = node_.ReadPacket("out/00010002.out");
  ASSERT_EQ(gate.messages.size(), 2u) << gate.error;
  const PacketHeaderFields& h = gate.header;
  // The gate's packet has our node as origin and the gate 1:1/2 as destination, with zone 1 in
  // both zone fields.
  EXPECT_EQ((std::vector<int>{h.origZone, h.origNet, h.origNode, h.origPoint,
                              h.destZone, h.destZone2, h.destNet, h.destNode,
                              h.destPoint}),
            (std::vector<int>{1, 234, 5, 0, 1, 1, 1, 2, 0}));
  // The gated message keeps its final net and node; only the packet goes to the gate.
  EXPECT_EQ(gate.messages[0].destNet, 250);
  EXPECT_EQ(gate.messages[0].destNode, 1);
  EXPECT_EQ(gate.messages[0].text,
            "\x01MSGID: 1:234/5.6 abc\r\x01INTL 2:250/1 1:234/5\r\x01"
            "FMPT 6\rHi\r" +
                kVia);
  EXPECT_EQ(gate.messages[1].subject, "Address Change FYI");
  EXPECT_EQ(gate.messages[1].destNet, 300);
  // The notice for the zone 2 sender also goes through the gate, with an INTL line from our node
  // to 2:300/1 added before its text.
  EXPECT_TRUE(gate.messages[1].text.starts_with(
      "\x01INTL 2:300/1 1:234/5\rDear John Doe,\r"));

  Packet point = node_.ReadPacket("out/00ea0005.pnt/00000006.out");
  ASSERT_EQ(point.messages.size(), 1u) << point.error;
  // Mail coming in from zone 2 gains an INTL line to our node without the point, after MSGID and
  // ahead of TOPT 6.
  EXPECT_EQ(point.messages[0].text,
            "\x01MSGID: 2:300/1 def\r\x01INTL 1:234/5 2:300/1\r\x01TOPT 6\r"
            "Hi Pat\r" +
                kVia);
}

TEST_F(PassEndToEnd, PacketCarriesThePasswordOfItsRoute) {
  // Mail for a point of another node goes to the node's packet, with the
  // node's password; a password for the point itself does not apply.
  node_.WriteControl(
      "PASSWORD 1:234/7 abc\nPASSWORD 234/8 LongPassword\n"
      "PASSWORD 1:234/9 nine\nPASSWORD 1:234/10.2 point\n");
  struct Case {
    std::uint16_t node;
    const char* point;
    const char* packet;
    std::string password;
  } cases[] = {
      {7, "", "out/00ea0007.out", std::string("ABC\0\0\0\0\0", 8)},
      {8, "", "out/00ea0008.out", "LONGPASS"},
      {9, "\x01TOPT 2\r", "out/00ea0009.out", std::string("NINE\0\0\0\0", 8)},
      {10, "\x01TOPT 2\r", "out/00ea000a.out", std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    Message m = ToNode(c.node);
    m.text = WithNul(std::string(c.point) + "Hi\r");
    // Each message is stored under the number of its node.
    node_.AddMessage(c.node, m);
  }
  EXPECT_EQ(node_.Run().exitCode, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    Packet packet = node_.ReadPacket(c.packet);
    EXPECT_EQ(packet.error, "");
    // Node 9's point mail uses the password of node 9; node 10 has only a point password, so its
    // packet has none.
    EXPECT_EQ(packet.header.password, c.password);
  }
}

// The order of the lines does not matter: a NAMES block and a PASSWORD line
// above ADDRESS complete their relative addresses from it all the same,
// for mail passing through and mail written here alike, and nothing goes
// to the node 0 of net 0 the first ADDRESS-less reading would give.
TEST_F(PassEndToEnd, NamesAndPasswordsAboveAddressCompleteFromIt) {
  // CRLF line ends, with NAMES and the relative PASSWORD .1 coming before ADDRESS.
  node_.dir().Write("KELVARIN.CTL",
                    "NAMES\r\nRose Miller .1\r\nEND\r\n"
                    "PASSWORD .1 rose\r\n"
                    "ADDRESS 1:234/5\r\nMAIL mail\r\nINBOUND in\r\n"
                    "OUTBOUND out\r\nFORWARD Kill\r\n");
  Message passing;
  passing.to = "Rose Miller";
  node_.AddMessage(1, passing);
  // The same mail written here locally; both end up in one packet for point .1.
  node_.AddMessage(2, Local(passing));

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  EXPECT_NE(result.out.find("Message #001 to Rose Miller @ 1:234/5.1\n"),
            std::string::npos)
      << result.out;
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000001.out");
  EXPECT_EQ(packet.error, "");
  EXPECT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(FormatAddress(packet.header.destination()), "1:234/5.1");
  EXPECT_EQ(packet.header.password, std::string("ROSE\0\0\0\0", 8));
  // No packet directory for net 0 node 0.
  EXPECT_FALSE(node_.Exists("out/00000000.pnt"));
  EXPECT_FALSE(node_.Exists("mail/1.MSG"));

  // The --check run accepts this control file with exit 0.
  BinaryResult check =
      RunBinary({.directory = node_.path(), .arguments = {"--check"}});
  EXPECT_EQ(check.exitCode, 0) << check.out;
}

}  // namespace kelvarin
