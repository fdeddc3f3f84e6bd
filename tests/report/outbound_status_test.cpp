/*
 * Exercises the outbound status report. The fixture writes a control file and an outbound tree on
 * a fake host, Gather loads that file and walks the tree through GatherOutboundStatus, and each
 * test checks the routes, the text from OutboundStatusText or the JSON from OutboundStatusJson.
 * PacketBytes builds packets byte by byte, so sizes, message counts and dates are exact. The clock
 * is fixed at kNow, and files are written an hour earlier unless a test says otherwise, which is
 * why so many ages read 1h.
 */
#include "report/outbound_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "config/control_file.h"
#include "report/status_json.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

namespace {

using Json = nlohmann::json;

// The clock reads kNow. kHourAgo is the default write time for Add, so a file added without a time
// is 3600 seconds old.
const LocalTime kNow{2026, 12, 8, 12, 0, 0};
const LocalTime kHourAgo{2026, 12, 8, 11, 0, 0};
// When the first message of a packet was stored: 6 days 21 hours ago.
const LocalTime kSinceFirstDecember{2026, 12, 1, 15, 0, 0};

// A packet of type 2 holding one message for each DateTime text, with its
// end marker; its header dated `headerDate`, or with no date (zeros).
std::string PacketBytes(const std::vector<std::string>& dates,
                        std::optional<LocalTime> headerDate = std::nullopt) {
  // The 58-byte header starts zeroed, with byte 18 holding the packet type. A header built without
  // a date keeps zero date words, which the report treats as no date.
  std::string bytes(58, '\0');
  bytes[18] = 2;
  if (headerDate) {
    const LocalTime& d = *headerDate;
    // Six little-endian 16-bit words from offset 4: year, month counted from zero, day, hour,
    // minute, second. A month of 13 is stored as 12 and gives an invalid date.
    bytes.replace(4, 12,
                  Le16(static_cast<std::uint16_t>(d.year)) +
                      Le16(static_cast<std::uint16_t>(d.month - 1)) +
                      Le16(static_cast<std::uint16_t>(d.day)) +
                      Le16(static_cast<std::uint16_t>(d.hour)) +
                      Le16(static_cast<std::uint16_t>(d.minute)) +
                      Le16(static_cast<std::uint16_t>(d.second)));
  }
  for (const std::string& date : dates) {
    // Each message starts with the 16-bit value 2 and 12 bytes of 0x01, then five NUL-terminated
    // strings, the date text first. With a 19-byte date a message takes 14 + 20 + 12 + 9 + 6 + 9 =
    // 70 bytes.
    bytes += Le16(2) + std::string(12, '\x01');
    for (const std::string& field :
         {date, std::string("Rose Miller"), std::string("John Doe"),
          std::string("Hello"), std::string("Hi Rose\r")}) {
      bytes += field;
      bytes += '\0';
    }
  }
  // Two NUL bytes end the packet. An empty packet is therefore 58 + 2 = 60 bytes, one message
  // makes 130 and two make 200, the sizes the tests expect.
  return bytes + std::string(2, '\0');
}

// Our node 2:250/10 in /node, its outbound /node/out.
class OutboundStatusTest : public ::testing::Test {
 protected:
  // The mail, inbound and outbound directories are relative to /node, the current directory.
  OutboundStatusTest() : clock_(kNow) {
    for (const char* d : {"/node/mail", "/node/in", "/node/out"})
      host_.AddDirectory(d);
    host_.SetCurrentDirectory("/node");
    host_.AddFile("/node/kelvarin.ctl",
                  "ADDRESS 2:250/10\nMAIL mail\nINBOUND in\nOUTBOUND out\n");
  }

  void Add(const std::string& path, const std::string& contents = "",
           const LocalTime& written = kHourAgo) {
    host_.AddFile(path, contents, written);
  }

  // Each call builds a fresh DosFileSystem and Platform over the same host and reloads the control
  // file. Files added after the fixture was made, or a rewritten control file, are therefore seen.
  OutboundStatus Gather() {
    DosFileSystem files(host_, DriveMap());
    Platform platform{files, console_, clock_, process_};
    NetAddress ourAddress;
    ControlConfig settings;
    NameTable names;
    EXPECT_FALSE(LoadControlFile(ourAddress, settings, names, files, console_));
    return GatherOutboundStatus(ourAddress, settings, platform);
  }

  // The status as JSON, parsed back.
  Json GatherJson() { return Json::parse(OutboundStatusJson(Gather())); }

  FakeHostFileSystem host_;
  StringConsole console_;
  FixedClock clock_;
  FakeProcess process_;
};

// ShortAddress leaves out a zero point, e.g. "2:250/20", and appends a nonzero one, e.g.
// "2:250/10.12".
std::vector<std::string> Addresses(const OutboundStatus& status) {
  std::vector<std::string> addresses;
  for (const RouteStatus& route : status.routes)
    addresses.push_back(ShortAddress(route.address));
  return addresses;
}

}  // namespace

// Names are eight hex digits, net then node, so 00FA0014 is net 250 node 20. A .PNT directory
// holds points, where 0000000C is point 12. out.NNN holds zone NNN in hex, so out.0A0 is zone 160,
// while plain out holds our zone 2.
TEST_F(OutboundStatusTest, FindsRoutesOfEveryZoneAndPointInAddressOrder) {
  const std::string packet = PacketBytes({"01 Dec 26  09:10:20"});
  Add("/node/out/00FA0014.OUT", packet);               // 2:250/20
  Add("/node/out/00fa000a.pnt/0000000c.cut", packet);  // binkd's case
  Add("/node/out/00FA000A.PNT/00000002.HUT", packet);  // 2:250/10.2
  Add("/node/out/00020001.OUT", packet);               // gate to zone 1
  Add("/node/out.003/01F40001.OUT", packet);           // 3:500/1
  Add("/node/out.001/00010002.FLO");                   // 1:1/2
  Add("/node/out.0A0/00010001.OUT", packet);           // zone 160
  // Not the mailer's: other names and extensions, and a sibling that is
  // no zone directory.
  Add("/node/out/README.TXT");
  // An unknown extension, a sibling not named out.<hex zone>, another base name and point 0 are
  // all skipped, and none of them is reported as a problem.
  Add("/node/out/00FA0014.XYZ");
  Add("/node/out/00FA0014.PKT");
  Add("/node/out.old/00FA0015.OUT", packet);
  Add("/node/outbound.004/00FA0016.OUT", packet);
  Add("/node/out/00FA000A.PNT/00000000.OUT", packet);

  OutboundStatus status = Gather();
  // Routes sort numerically by zone, net, node and point, so point 2 precedes point 12 and zone
  // 160 comes last.
  EXPECT_EQ(
      Addresses(status),
      (std::vector<std::string>{"1:1/2", "2:2/1", "2:250/10.2", "2:250/10.12",
                                "2:250/20", "3:500/1", "160:1/1"}));
  // 2:2/1 has a net equal to its own zone 2 and is filed as the gate to zone 1.
  EXPECT_EQ(status.routes[1].kind, RouteKind::kZoneGate);
  EXPECT_EQ(status.routes[2].kind, RouteKind::kPoint);
  // The directory keeps the case found on disk. The packet extension gives the flavour: C is
  // crash, H is hold, and later tests show O as normal.
  EXPECT_EQ(status.routes[3].directory, "/node/out/00fa000a.pnt");
  EXPECT_EQ(status.routes[3].packets.at(0).flavour, "crash");
  EXPECT_EQ(status.routes[2].packets.at(0).flavour, "hold");
  EXPECT_EQ(status.routes[4].kind, RouteKind::kNode);
  EXPECT_TRUE(status.problems.empty());
}

TEST_F(OutboundStatusTest, PacketsTellMessagesBytesAndTheOldestDate) {
  // The messages are given newest first, so the oldest must be searched for, not taken from the
  // first.
  const std::string two = PacketBytes(
      {"03 Dec 26  10:00:00", "01 Dec 26  09:10:20"}, kSinceFirstDecember);
  const std::string undated = PacketBytes({"sometime", ""});
  // Dropping the last 5 bytes cuts into the second message and the end marker, leaving one whole
  // message and a broken state. A 2-byte file is shorter than the header and counts as cut short.
  const std::string damaged = two.substr(0, two.size() - 5);
  Add("/node/out/00FA0014.OUT", two);
  Add("/node/out/00FA0015.OUT", undated, {2026, 12, 7, 12, 0, 0});
  Add("/node/out/00FA0016.OUT", damaged);
  Add("/node/out/00FA0017.OUT", "PK");

  OutboundStatus status = Gather();
  ASSERT_EQ(status.routes.size(), 4u);
  const StatusPacket& dated = status.routes[0].packets.at(0);
  EXPECT_EQ(dated.chain.messages, 2u);
  EXPECT_EQ(dated.bytes, two.size());
  ASSERT_TRUE(dated.oldestMessage);
  // From 1 Dec 09:10:20 to 8 Dec 12:00:00 is 7 days, 2 hours, 49 minutes and 40 seconds.
  EXPECT_EQ(AgeSeconds(status, *dated.oldestMessage),
            7 * 86400 + 2 * 3600 + 49 * 60 + 40);
  EXPECT_EQ(dated.waitingFrom, WaitingFrom::kPacketHeader);
  // The wait counts from the header date, not the oldest message: 1 Dec 15:00 to 8 Dec 12:00 is 6
  // days 21 hours.
  EXPECT_EQ(AgeSeconds(status, PacketAgeTime(dated)), 6 * 86400 + 21 * 3600);
  const StatusPacket& written = status.routes[1].packets.at(0);
  EXPECT_EQ(written.chain.messages, 2u);
  // Neither "sometime" nor an empty text parses as a date. With no header date, the wait counts
  // from the write on 7 Dec 12:00, one day back.
  EXPECT_FALSE(written.oldestMessage);
  EXPECT_EQ(written.waitingFrom, WaitingFrom::kLastWrite);
  EXPECT_EQ(AgeSeconds(status, PacketAgeTime(written)), 86400);
  EXPECT_EQ(status.routes[2].packets.at(0).chain.state, PacketState::kBroken);
  EXPECT_EQ(status.routes[2].packets.at(0).chain.messages, 1u);
  EXPECT_EQ(status.routes[3].packets.at(0).chain.state, PacketState::kCutShort);
}

TEST_F(OutboundStatusTest, ListedFilesAreCheckedAndPasswordsNeverShown) {
  Add("/node/in/A.ZIP", "12345");
  Add("/files/B.TXT", "xy");
  // The list holds a ^ line, a # line, a bare path to a missing file, a ~ line naming a missing
  // file, an empty line and a relative path ended by LF alone.
  Add("/node/out/00FA000A.PNT/0000000C.CLO",
      "^/node/in/A.ZIP\r\n"
      "#/files/B.TXT\r\n"
      "/files/GONE.ZIP\r\n"
      "~/node/in/SENT.ZIP\r\n"
      "\r\n"
      "in/A.ZIP\n");
  Add("/node/out/00FA000A.PNT/0000000C.REQ",
      "NODELIST.ZIP !Sesame\r\nFILES \r\n");

  OutboundStatus status = Gather();
  ASSERT_EQ(status.routes.size(), 1u);
  // CLO is the crash flavour of an attach list.
  const StatusAttachList& list = status.routes[0].attachLists.at(0);
  EXPECT_EQ(list.flavour, "crash");
  struct Expected {
    const char* path;
    char mark;
    bool exists;
    std::uint64_t bytes;
  } expected[] = {{"/node/in/A.ZIP", '^', true, 5},
                  {"/files/B.TXT", '#', true, 2},
                  {"/files/GONE.ZIP", 0, false, 0},
                  {"/node/in/SENT.ZIP", '~', false, 0},
                  {"in/A.ZIP", 0, true, 5}};
  // Six lines give five entries because the empty line yields none. The relative path is kept as
  // written but checked against /node, so in/A.ZIP exists with 5 bytes.
  ASSERT_EQ(list.files.size(), std::size(expected));
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    EXPECT_EQ(list.files[i].path, expected[i].path);
    EXPECT_EQ(list.files[i].mark, expected[i].mark) << expected[i].path;
    EXPECT_EQ(list.files[i].exists, expected[i].exists) << expected[i].path;
    EXPECT_EQ(list.files[i].bytes, expected[i].bytes) << expected[i].path;
  }
  const StatusRequestList& requests = status.routes[0].requestLists.at(0);
  ASSERT_EQ(requests.files.size(), 2u);
  EXPECT_EQ(requests.files[0].name, "NODELIST.ZIP");
  EXPECT_TRUE(requests.files[0].withPassword);
  EXPECT_FALSE(requests.files[1].withPassword);

  const std::string text = OutboundStatusText(status);
  // Only GONE.ZIP counts as missing. SENT.ZIP is absent too, but it carries the ~ mark and is not
  // counted.
  EXPECT_NE(text.find("    /files/GONE.ZIP  MISSING\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("5 files, 1 missing"), std::string::npos) << text;
  // A request's password is kept only as present or absent, and neither output carries its text.
  EXPECT_EQ(text.find("Sesame"), std::string::npos) << text;
  EXPECT_EQ(OutboundStatusJson(status).find("Sesame"), std::string::npos);
}

TEST_F(OutboundStatusTest, BusyFlagsTellWhoseProcessHoldsThem) {
  process_.AddRunning(4711, "binkd");
  process_.AddRunning(4712, "kelvarin");
  // A day and an hour before kNow, old enough to be stale where staleness depends on age.
  const LocalTime longAgo{2026, 12, 7, 11, 0, 0};
  Add("/node/out/00FA0014.bsy", "4711\n");
  Add("/node/out/00FA0015.BSY", "4712\n");
  Add("/node/out/00FA0016.BSY", "999\n", longAgo);  // a run that died
  // The same dead process on an hour-old flag is reported gone but not stale, so a flag must be
  // both ownerless and old to be stale.
  Add("/node/out/00FA0017.BSY", "999\n");
  // An empty flag has no process id, and at this age it is stale.
  Add("/node/out/00FA0018.BSY", "", longAgo);  // a mailer's empty flag
  // A session longer than the stale age: still the mailer's.
  process_.AddRunning(4713, "binkd");
  Add("/node/out/00FA0019.BSY", "4713\n", longAgo);
  // Its process id handed out again since: the flag goes by its age.
  process_.AddRunning(4714, "cron");
  // Process 4714 started an hour ago, after the flag was written a day earlier, so it cannot own
  // the flag and the flag is judged as if its process were gone.
  process_.SetStarted(4714, kHourAgo);
  Add("/node/out/00FA001A.BSY", "4714\n", longAgo);
  // Odd entries: a run never takes a directory over, and judges a link by
  // its own age.
  host_.AddDirectory("/node/out/00FA001B.BSY");
  // Dangling links are judged by their own times: the old one is stale and the hour-old one is
  // not.
  host_.AddDanglingLink("/node/out/00FA001C.BSY", longAgo);
  host_.AddDanglingLink("/node/out/00FA000A.PNT/0000000C.BSY", kHourAgo);

  OutboundStatus status = Gather();
  // Nine flags in the zone directory plus one in the point directory give ten routes, each holding
  // only its flag.
  ASSERT_EQ(status.routes.size(), 10u);
  std::string text = OutboundStatusText(status);
  for (const char* line : {
           "  00FA0014.bsy  busy for 1h: binkd 4711, running\n",
           "  00FA0015.BSY  busy for 1h: kelvarin 4712, running\n",
           "  00FA0016.BSY  busy for 1d 1h: process 999 is gone (stale: the "
           "next run takes it over)\n",
           "  00FA0017.BSY  busy for 1h: process 999 is gone\n",
           "  00FA0018.BSY  busy for 1d 1h: no process id inside (stale: the "
           "next run takes it over)\n",
           "  00FA0019.BSY  busy for 1d 1h: binkd 4713, running\n",
           "  00FA001A.BSY  busy for 1d 1h: process 4714 is gone (stale: the "
           "next run takes it over)\n",
           "  00FA001B.BSY  busy for ",
           ": a directory (never taken over: the route stays busy until it is "
           "removed)\n",
           "  00FA001C.BSY  busy for 1d 1h: a symbolic link (stale: the next "
           "run takes it over)\n",
           "  0000000C.BSY  busy for 1h: a symbolic link\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

TEST_F(OutboundStatusTest, QueuedRequestsWaitWithTheirRequester) {
  Add("/node/in/ARRIVED.ZIP", "x");
  // Each line holds an address, a file name and a day, month and time with no year. A line with
  // only an address, or a name holding a control byte, yields no entry.
  Add("/node/kelvarin.que",
      "2:250/10.12 NODELIST.ZIP 05 Dec 14:07:33 \r\n"
      "2:250/10.12 ARRIVED.ZIP 08 Dec 11:59:00 \r\n"
      "2:250/10.3 C:\\FILES\\LONGFILENAME.ZIP 24 Dec 10:00:00 \r\n"
      "2:250/10.3 ODD.ZIP sometime\r\n"
      "2:250/10.3\r\n"
      "2:250/10.3 BAD\x01.ZIP 05 Dec 14:07:33 \r\n");
  Add("/node/out/00FA000A.PNT/0000000C.OUT", PacketBytes({}));

  OutboundStatus status = Gather();
  EXPECT_EQ(status.queueFile, "/node/kelvarin.que");
  ASSERT_EQ(Addresses(status),
            (std::vector<std::string>{"2:250/10.3", "2:250/10.12"}));
  const RouteStatus& three = status.routes[0];
  // Point 3 has nothing in the outbound, so its route comes from the queue alone and has no
  // directory.
  EXPECT_EQ(three.directory, "");
  ASSERT_EQ(three.waiting.size(), 2u);
  EXPECT_EQ(three.waiting[0].file, "C:\\FILES\\LONGFILENAME.ZIP");
  // 24 Dec lies after kNow, so the year before is taken: 24 Dec 2025 10:00 to 8 Dec 2026 12:00 is
  // 349 days 2 hours.
  EXPECT_EQ(AgeSeconds(status, *three.waiting[0].queuedAt),
            349 * 86400 + 2 * 3600);  // last year's 24 December
  // A time that does not parse leaves queuedAt empty and keeps the raw text.
  EXPECT_FALSE(three.waiting[1].queuedAt);
  EXPECT_EQ(three.waiting[1].queuedText, "sometime");

  const RouteStatus& twelve = status.routes[1];
  ASSERT_EQ(twelve.waiting.size(), 2u);
  EXPECT_FALSE(twelve.waiting[0].arrived);
  // ARRIVED.ZIP already sits in the inbound /node/in, so it counts as arrived.
  EXPECT_TRUE(twelve.waiting[1].arrived);
  std::string text = OutboundStatusText(status);
  // The wait is 2d 21h 52m 27s, shown in its two largest units.
  EXPECT_NE(text.find("  waits for NODELIST.ZIP since 2d 21h\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  waits for ARRIVED.ZIP since 1m (arrived: the next "
                      "run sends it)\n"),
            std::string::npos)
      << text;
}

TEST_F(OutboundStatusTest, ReadsOnlyAndGoesOnPastWhatItCannotRead) {
  Add("/node/out/00FA0014.OUT", PacketBytes({"01 Dec 26  09:10:20"}));
  Add("/node/out/00FA0015.OUT", PacketBytes({}));
  Add("/node/out.003/01F40001.OUT", PacketBytes({}));
  Add("/node/kelvarin.que", "2:250/10.1 A.ZIP 05 Dec 14:07:33 \r\n");
  // Listing out.003 fails and reading one packet fails. The first write is also armed to fail,
  // which shows whether gathering writes anything.
  host_.FailOn("List", "/node/out.003", EACCES);
  host_.FailOn("ReadFile", "/node/out/00FA0015.OUT", EIO);
  host_.FailNthWrite(1, EROFS);

  OutboundStatus status = Gather();
  EXPECT_FALSE(host_.nthWriteFailed()) << host_.failedWrite();
  EXPECT_EQ(host_.writeCalls(), 0);
  // 3:500/1 is lost with its unlisted directory. 00FA0015 stays as a route whose packet is marked
  // unreadable.
  EXPECT_EQ(Addresses(status),
            (std::vector<std::string>{"2:250/10.1", "2:250/20", "2:250/21"}));
  EXPECT_FALSE(status.routes[2].packets.at(0).readable);
  // Each failure becomes a line with the system's error text, in the order asserted here.
  EXPECT_EQ(status.problems,
            (std::vector<std::string>{
                "cannot read /node/out/00FA0015.OUT: Input/output error",
                "cannot list /node/out.003: Permission denied"}));
  std::string text = OutboundStatusText(status);
  EXPECT_NE(text.find("  00FA0015.OUT  normal  cannot be read\n"),
            std::string::npos)
      << text;
}

TEST_F(OutboundStatusTest, TextIsOneBlockPerRouteAndASummary) {
  process_.AddRunning(4711, "binkd");
  Add("/node/in/A.ZIP", "12345");
  Add("/node/out/00FA000A.PNT/0000000C.OUT",
      PacketBytes({"06 Dec 26  09:00:00"}, LocalTime{2026, 12, 6, 9, 0, 0}));
  Add("/node/out/00FA000A.PNT/0000000C.FLO", "^/node/in/A.ZIP\r\n");
  Add("/node/out/00FA000A.PNT/0000000C.BSY", "4711\n");
  Add("/node/out.001/00010002.HUT", PacketBytes({}));

  // 1:1/2 has only an empty packet, so it waits from the last write, 1h. 2:250/10.12 waits from
  // its header date of 6 Dec 09:00, 2d 3h, and is named as the longest. Directories are shown
  // relative to /node.
  EXPECT_EQ(OutboundStatusText(Gather()),
            "Outbound of 2:250/10: /node/out, at 2026-12-08 12:00:00\n"
            "\n"
            "1:1/2  zone gate to zone 2  out.001  waiting 1h\n"
            "  00010002.HUT  hold  0 messages, 60 bytes, last written 1h ago\n"
            "\n"
            "2:250/10.12  point  out/00FA000A.PNT  waiting 2d 3h\n"
            "  0000000C.OUT  normal  1 message, 130 bytes, first packed 2d 3h "
            "ago\n"
            "  0000000C.FLO  normal  1 file\n"
            "    /node/in/A.ZIP  5 bytes (deleted once sent)\n"
            "  0000000C.BSY  busy for 1h: binkd 4711, running\n"
            "\n"
            "2 routes, 2 packets (1 message), 1 listed file, 1 busy flag, 0 "
            "queued requests\n"
            "Waiting longest: 2:250/10.12, 2d 3h\n");
}

TEST_F(OutboundStatusTest, JsonHoldsTheSameDataForScripts) {
  process_.AddRunning(4711, "binkd");
  Add("/node/in/A.ZIP", "12345");
  Add("/node/out/00FA000A.PNT/0000000C.OUT",
      PacketBytes({"06 Dec 26  09:00:00", "07 Dec 26  09:00:00"},
                  LocalTime{2026, 12, 6, 9, 0, 0}));
  Add("/node/out/00FA000A.PNT/0000000C.FLO",
      "^/node/in/A.ZIP\r\n/node/in/B\xff.ZIP\r\n");
  Add("/node/out/00FA000A.PNT/0000000C.REQ", "FILES !secret\r\n");
  Add("/node/out/00FA000A.PNT/0000000C.BSY", "4711\n");
  Add("/node/kelvarin.que", "2:250/10.12 NODELIST.ZIP 05 Dec 14:07:33 \r\n");

  Json json = GatherJson();
  EXPECT_EQ(json["now"], "2026-12-08T12:00:00");
  EXPECT_EQ(json["address"]["text"], "2:250/10");
  EXPECT_EQ(json["outbound"], "/node/out");
  EXPECT_EQ(json["queueFile"], "/node/kelvarin.que");
  ASSERT_EQ(json["routes"].size(), 1u);
  const Json& route = json["routes"][0];
  EXPECT_EQ(route["address"],
            Json::parse(R"({"text": "2:250/10.12", "zone": 2, "net": 250,
                            "node": 10, "point": 12})"));
  EXPECT_EQ(route["kind"], "point");
  EXPECT_EQ(route["directory"], "/node/out/00FA000A.PNT");
  // The queued request has waited longer than the oldest message.
  EXPECT_EQ(route["waitingSeconds"], 2 * 86400 + 21 * 3600 + 52 * 60 + 27);

  const Json& packet = route["packets"][0];
  EXPECT_EQ(packet["path"], "/node/out/00FA000A.PNT/0000000C.OUT");
  EXPECT_EQ(packet["flavour"], "normal");
  EXPECT_EQ(packet["messages"], 2);
  // Two 70-byte messages plus the 60 bytes of header and end marker make 200.
  EXPECT_EQ(packet["bytes"], 200);
  EXPECT_EQ(packet["state"], "sound");
  // oldestMessage comes from the message dates and waitingSince from the header date; here both
  // are 6 Dec 09:00.
  EXPECT_EQ(packet["oldestMessage"], "2026-12-06T09:00:00");
  EXPECT_EQ(packet["waitingSince"], "2026-12-06T09:00:00");
  EXPECT_EQ(packet["waitingFrom"], "packet-header");
  EXPECT_EQ(packet["ageSeconds"], 2 * 86400 + 3 * 3600);
  // modified is the file's write time, kHourAgo.
  EXPECT_EQ(packet["modified"], "2026-12-08T11:00:00");

  const Json& files = route["attachLists"][0]["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], Json::parse(R"({"path": "/node/in/A.ZIP",
      "afterSending": "delete", "exists": true, "bytes": 5})"));
  // A name that is not UTF-8 still gives valid JSON.
  EXPECT_EQ(files[1]["path"], "/node/in/B\xEF\xBF\xBD.ZIP");
  EXPECT_EQ(files[1]["exists"], false);

  EXPECT_EQ(route["requestLists"][0]["requests"],
            Json::parse(R"([{"name": "FILES", "password": true}])"));
  const Json& flag = route["busyFlags"][0];
  EXPECT_EQ(flag["pid"], 4711);
  EXPECT_EQ(flag["running"], true);
  EXPECT_EQ(flag["command"], "binkd");
  // The flag was written at kHourAgo.
  EXPECT_EQ(flag["ageSeconds"], 3600);
  EXPECT_EQ(flag["kind"], "file");
  EXPECT_EQ(flag["stale"], false);
  const Json& waiting = route["waitingRequests"][0];
  EXPECT_EQ(waiting["file"], "NODELIST.ZIP");
  EXPECT_EQ(waiting["queued"], "2026-12-05T14:07:33");
  // 5 Dec 14:07:33 to 8 Dec 12:00:00 is 2 days 21 hours 52 minutes 27 seconds. This is the route's
  // waitingSeconds, longer than its packet's wait.
  EXPECT_EQ(waiting["ageSeconds"], 2 * 86400 + 21 * 3600 + 52 * 60 + 27);
  EXPECT_EQ(waiting["arrived"], false);
  EXPECT_EQ(json["problems"], Json::array());
}

// A packet's wait counts from when its mail entered the outbound: the
// packet file's birth where the file system keeps one, else the date of
// its header (when its first message was stored here), else its last
// write. The date an author gave a message, 1993 here, says nothing of it.
TEST_F(OutboundStatusTest, WaitCountsFromThePacketsBirthOrItsHeaderDate) {
  const std::vector<std::string> written1993 = {"01 Jan 93  10:00:00"};
  // This file has a birth time of 8 Dec 11:30 as well as a write time, so its wait counts from the
  // birth.
  host_.AddFile("/node/out/00FA0014.OUT",
                PacketBytes(written1993, kSinceFirstDecember), kHourAgo,
                LocalTime{2026, 12, 8, 11, 30, 0});
  Add("/node/out/00FA0015.OUT", PacketBytes(written1993, kSinceFirstDecember));
  Add("/node/out/00FA0016.OUT", PacketBytes(written1993),
      {2026, 12, 7, 12, 0, 0});
  // A header date that is no date counts for none.
  Add("/node/out/00FA0017.OUT",
      PacketBytes(written1993, LocalTime{2026, 13, 1, 0, 0, 0}));

  OutboundStatus status = Gather();
  ASSERT_EQ(status.routes.size(), 4u);
  // In route order 00FA0014 to 00FA0017. The birth at 11:30 gives 1800 seconds, the header of 1
  // Dec 15:00 gives 6d 21h, the write on 7 Dec 12:00 gives 86400, and the invalid header falls
  // back to the write at kHourAgo, 3600.
  struct Row {
    WaitingFrom from;
    std::int64_t seconds;
  } rows[] = {
      {WaitingFrom::kCreated, 1800},
      {WaitingFrom::kPacketHeader, 6 * 86400 + 21 * 3600},
      {WaitingFrom::kLastWrite, 86400},
      {WaitingFrom::kLastWrite, 3600},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const StatusPacket& packet = status.routes[i].packets.at(0);
    EXPECT_EQ(packet.waitingFrom, rows[i].from);
    EXPECT_EQ(AgeSeconds(status, PacketAgeTime(packet)), rows[i].seconds);
    // With one packet per route, the route's wait equals that packet's age.
    EXPECT_EQ(RouteWaitSeconds(status, status.routes[i]), rows[i].seconds);
    ASSERT_TRUE(packet.oldestMessage);
    // The 1993 message date is still kept as the oldest message, though no wait uses it.
    EXPECT_EQ(packet.oldestMessage->year, 1993);
  }
  const std::string text = OutboundStatusText(status);
  // "first packed" labels a wait counted from birth or header date; "last written" labels one
  // counted from the write time.
  EXPECT_NE(text.find("1 message, 130 bytes, first packed 30m ago\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1 message, 130 bytes, last written 1d ago\n"),
            std::string::npos)
      << text;

  Json json = GatherJson();
  const Json& born = json["routes"][0]["packets"][0];
  EXPECT_EQ(born["waitingFrom"], "created");
  EXPECT_EQ(born["waitingSince"], "2026-12-08T11:30:00");
  EXPECT_EQ(born["oldestMessage"], "1993-01-01T10:00:00");
  EXPECT_EQ(json["routes"][0]["waitingSeconds"], 1800);
  EXPECT_EQ(json["routes"][2]["packets"][0]["waitingFrom"], "last-write");
}

}  // namespace kelvarin

namespace kelvarin {

// A node in FidoNet (zone 2, /node/out) and fsxNet (zone 21, /node/fsx):
// each network's tree is walked from its default zone and its routes come
// under it, a route where the other network's mail lies included; a queued
// request goes to its requester's network.
TEST_F(OutboundStatusTest, RoutesAreGroupedByNetwork) {
  // Replaces the fixture's control file with a second address in zone 21, whose tree the DOMAIN
  // line places in /node/fsx.
  host_.AddFile("/node/kelvarin.ctl",
                "ADDRESS 2:250/10@fidonet\nAKA 21:1/100@fsxnet\n"
                "DOMAIN fsxnet fsx 21\nMAIL mail\nINBOUND in\nOUTBOUND out\n");
  const std::string packet = PacketBytes({"01 Dec 26  09:10:20"});
  Add("/node/out/00fa0014.out", packet);               // 2:250/20
  // 015 is zone 21 in hex, yet this directory lies in fidonet's tree, so its route stays with
  // network 0.
  Add("/node/out.015/00010001.out", packet);           // 21:1/1, astray
  Add("/node/fsx/00010064.pnt/00000002.out", packet);  // 21:1/100.2
  // 016 is zone 22 in hex, and the directory lies under the fsxnet tree.
  Add("/node/fsx.016/00010001.out", packet);           // 22:1/1
  Add("/node/kelvarin.que", "21:1/100.2 FILES.ZIP 05 Dec 10:00:00\r\n");

  DosFileSystem files(host_, DriveMap());
  Platform platform{files, console_, clock_, process_};
  NetAddress ourAddress;
  ControlConfig settings;
  NameTable names;
  ASSERT_FALSE(LoadControlFile(ourAddress, settings, names, files, console_));
  // This overload takes the networks built from the loaded settings instead of a single address.
  OutboundStatus status = GatherOutboundStatus(
      Networks::FromSettings(ourAddress, settings), settings, platform);

  EXPECT_EQ(
      Addresses(status),
      (std::vector<std::string>{"2:250/20", "21:1/1", "21:1/100.2", "22:1/1"}));
  std::vector<std::size_t> networks;
  for (const RouteStatus& route : status.routes)
    networks.push_back(route.network);
  // fidonet is index 0 and fsxnet is 1. Routes are ordered by network first, then by address.
  EXPECT_EQ(networks, (std::vector<std::size_t>{0, 0, 1, 1}));
  // The queued request for 21:1/100.2 joins that point's route in fsxnet.
  EXPECT_EQ(status.routes[2].waiting.size(), 1u);

  const std::string text = OutboundStatusText(status);
  const std::size_t fidonet =
      text.find("\nNetwork fidonet: 2:250/10, zone 2 in /node/out\n");
  const std::size_t fsxnet =
      text.find("\nNetwork fsxnet: 21:1/100, zone 21 in /node/fsx\n");
  ASSERT_NE(fidonet, std::string::npos) << text;
  ASSERT_NE(fsxnet, std::string::npos) << text;
  // The stray zone-21 block sits under the fidonet heading, before the fsxnet one.
  EXPECT_LT(fidonet, text.find("\n21:1/1  node  out.015"));
  EXPECT_LT(text.find("\n21:1/1  node  out.015"), fsxnet);
  EXPECT_LT(fsxnet, text.find("\n21:1/100.2  point  fsx/00010064.pnt"));

  Json json = Json::parse(OutboundStatusJson(status));
  ASSERT_EQ(json["networks"].size(), 2u);
  EXPECT_EQ(json["networks"][1]["name"], "fsxnet");
  EXPECT_EQ(json["networks"][1]["outbound"], "/node/fsx");
  EXPECT_EQ(json["networks"][1]["defaultZone"], 21);
  EXPECT_EQ(json["routes"][1]["network"], "fidonet");
  EXPECT_EQ(json["routes"][2]["network"], "fsxnet");
}

}  // namespace kelvarin
