// End-to-end with the mailer a Linux node runs: Kelvarin writes the outbound,
// real binkd systems on 127.0.0.1 deliver it, and what arrives is what
// Kelvarin packed, where and when a node expects it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "e2e/node_fixture.h"
#include "testutil/binkd.h"
#include "testutil/crashmail.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// The files of a directory (not below it), by name, with their contents.
std::map<std::string, std::string> FilesIn(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(directory)) return files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().filename()] = ReadFileBytes(entry.path());
  }
  return files;
}

// A binkd that serves a call finishes the session (deletes what it sent,
// removes its busy flag) after the caller has gone: waits up to 20 seconds
// for `done` to hold.
bool Eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool EventuallyEmpty(const std::string& directory) {
  return Eventually([&] { return FilesIn(directory).empty(); });
}

// The contents of the received packets (binkd renames them "*.pkt").
std::multiset<std::string> PacketsIn(const std::string& directory) {
  std::multiset<std::string> packets;
  for (const auto& [name, contents] : FilesIn(directory)) {
    if (name.ends_with(".pkt")) packets.insert(contents);
  }
  return packets;
}

// The received packets in a directory, each tossed by crashmail as its
// destination; a failure for each problem.
void ExpectReceivedPacketsToss(const std::string& directory) {
  if (!HaveCrashmail()) return;
  for (const auto& [name, contents] : FilesIn(directory)) {
    if (!name.ends_with(".pkt")) continue;
    for (const std::string& problem :
         CrashmailTossProblems(directory + "/" + name)) {
      ADD_FAILURE() << name << ": " << problem;
    }
  }
}

}  // namespace

// Our node 1:234/5 and the binkd systems around it, each in a directory of
// its own beside the node directory.
class BinkdEndToEnd : public PassEndToEnd {
 protected:
  void SetUp() override {
    PassEndToEnd::SetUp();
    if (IsSkipped()) return;
    if (!HaveBinkd()) GTEST_SKIP() << "binkd is not installed";
  }

  // The node's binkd: Kelvarin's outbound and INBOUND are its own.
  BinkdSystem& NodeMailer() {
    if (!nodeMailer_) {
      nodeMailer_ = std::make_unique<BinkdSystem>(
          peers_.path() + "/node", "1:234/5", node_.path() + "/out",
          node_.path() + "/in");
    }
    return *nodeMailer_;
  }

  // Another system with its own binkd, known to ours with a session
  // password.
  BinkdSystem& Peer(const std::string& address) {
    std::string name = address;
    for (char& c : name) {
      if (c == ':' || c == '/' || c == '.') c = '-';
    }
    auto peer =
        std::make_unique<BinkdSystem>(peers_.path() + "/" + name, address,
                                      peers_.path() + "/" + name + "/out",
                                      peers_.path() + "/" + name + "/in");
    NodeMailer().AddNode(*peer, "SESSION");
    peer->AddNode(NodeMailer(), "SESSION");
    peerList_.push_back(std::move(peer));
    return *peerList_.back();
  }

  ScopedTempDir peers_;
  std::unique_ptr<BinkdSystem> nodeMailer_;
  std::vector<std::unique_ptr<BinkdSystem>> peerList_;
};

TEST_F(BinkdEndToEnd, ZoneTenMailGoesOutAsItsFlavourAsks) {
  node_.WriteControl();
  // Our sysop writes to 10:100/1, normal and crash, and to 10:100/2 on hold.
  Message m = Local({});
  m.destNet = 100;
  m.destNode = 1;
  m.text = WithNul("\x01INTL 10:100/1 1:234/5\rNormal mail\r");
  node_.AddMessage(1, m);
  m.attribute = kCrash;
  m.text = WithNul("\x01INTL 10:100/1 1:234/5\rCrash mail\r");
  node_.AddMessage(2, m);
  m.attribute = kHoldForPickup;
  m.destNode = 2;
  m.text = WithNul("\x01INTL 10:100/2 1:234/5\rHeld mail\r");
  node_.AddMessage(3, m);
  ASSERT_EQ(node_.Run().exitCode, 4);

  // Zone 10 is the outbound's ".00a" directory, as binkd names it.
  std::map<std::string, std::string> written =
      FilesIn(node_.path() + "/out.00a");
  ASSERT_EQ(written.size(), 3u);
  ASSERT_TRUE(written.contains("00640001.out"));
  ASSERT_TRUE(written.contains("00640001.cut"));
  ASSERT_TRUE(written.contains("00640002.hut"));

  // The node's mailer calls where mail is due: 10:100/1 gets its normal and
  // its crash packet byte for byte; the held packet waits.
  BinkdSystem& first = Peer("10:100/1");
  BinkdSystem& second = Peer("10:100/2");
  ASSERT_TRUE(first.Serve()) << first.Log();
  ASSERT_TRUE(second.Serve()) << second.Log();
  BinaryResult call = NodeMailer().PollDue();
  EXPECT_EQ(call.exitCode, 0) << call.err << NodeMailer().Log();
  EXPECT_EQ(PacketsIn(first.inbound()),
            (std::multiset<std::string>{written["00640001.out"],
                                        written["00640001.cut"]}));
  EXPECT_TRUE(PacketsIn(second.inbound()).empty());
  EXPECT_EQ(FilesIn(node_.path() + "/out.00a").size(), 1u);

  // 10:100/2 calls in and picks its held mail up.
  second.Stop();
  ASSERT_TRUE(NodeMailer().Serve()) << NodeMailer().Log();
  BinaryResult pickup = second.Poll("1:234/5");
  EXPECT_EQ(pickup.exitCode, 0) << pickup.err << second.Log();
  EXPECT_EQ(PacketsIn(second.inbound()),
            (std::multiset<std::string>{written["00640002.hut"]}));
  EXPECT_TRUE(EventuallyEmpty(node_.path() + "/out.00a"));
  ExpectReceivedPacketsToss(first.inbound());
  ExpectReceivedPacketsToss(second.inbound());
}

TEST_F(BinkdEndToEnd, PointPicksUpAttachedFilesAsFileFwdSays) {
  BinkdSystem& point = Peer("1:234/5.6");
  ASSERT_TRUE(NodeMailer().Serve()) << NodeMailer().Log();
  struct Case {
    std::string fileFwd;
    std::string file;
    bool keptOnTheNode;
  };
  for (const Case& c : {Case{"Kill", "NODEDIFF.A42", false},
                        Case{"Save", "NODEDIFF.A43", true}}) {
    SCOPED_TRACE(c.fileFwd);
    // A file attach from 1:300/1 passes through for Pat User at our point 6;
    // its file has come in with it.
    node_.WriteControl("FILEFWD " + c.fileFwd + "\nNAMES\nPat User .6\nEND\n");
    Message m;
    m.attribute = kFileAttached;
    m.subject = c.file;
    node_.AddMessage(1, m);
    node_.dir().Write("in/" + c.file, "diff " + c.fileFwd);
    ASSERT_EQ(node_.Run().exitCode, 4);
    std::string packet = node_.Read("out/00ea0005.pnt/00000006.out");

    BinaryResult call = point.Poll("1:234/5");
    EXPECT_EQ(call.exitCode, 0) << call.err << point.Log();
    EXPECT_EQ(PacketsIn(point.inbound()), std::multiset<std::string>{packet});
    EXPECT_EQ(FilesIn(point.inbound())[c.file], "diff " + c.fileFwd);
    EXPECT_TRUE(EventuallyEmpty(node_.path() + "/out/00ea0005.pnt"));
    EXPECT_EQ(node_.Exists("in/" + c.file), c.keptOnTheNode);
    for (const auto& [name, contents] : FilesIn(point.inbound()))
      fs::remove(point.inbound() + "/" + name);
  }
}

TEST_F(BinkdEndToEnd, RelayedRequestReachesThePointWithItsFile) {
  node_.WriteControl("FORWARD Kill\n");
  // Our point 6 asks the hub 1:300/1 for NODELIST.ZIP through our node.
  Message request;
  request.from = "Pat User";
  request.origNet = 234;
  request.origNode = 5;
  request.destNet = 300;
  request.destNode = 1;
  request.to = "Allfiles";
  request.subject = "NODELIST.ZIP";
  request.attribute = kFileRequest;
  request.text = WithNul(
      "\x01"
      "FMPT 6\r");
  node_.AddMessage(1, request);
  ASSERT_EQ(node_.Run().exitCode, 4);
  std::string requestPacket = node_.Read("out/012c0001.out");
  std::string requestList = node_.Read("out/012c0001.req");
  ASSERT_NE(requestList, "");

  // The node calls the hub: the request goes out, and the hub sends the
  // file it has waiting for the node.
  BinkdSystem& hub = Peer("1:300/1");
  BinkdSystem& point = Peer("1:234/5.6");
  ScopedTempDir hubFiles;
  hubFiles.Write("NODELIST.ZIP", "the nodelist");
  hubFiles.Write("00ea0005.flo", hubFiles.path() + "/NODELIST.ZIP\r\n");
  fs::create_directories(peers_.path() + "/1-300-1/out");
  fs::copy(hubFiles.path() + "/00ea0005.flo",
           peers_.path() + "/1-300-1/out/00ea0005.flo");
  ASSERT_TRUE(hub.Serve()) << hub.Log();
  BinaryResult call = NodeMailer().PollDue();
  EXPECT_EQ(call.exitCode, 0) << call.err << NodeMailer().Log();
  // binkd sends the request list as a file of its own name.
  std::multiset<std::string> lists;
  for (const auto& [name, contents] : FilesIn(hub.inbound())) {
    if (name.ends_with(".req")) lists.insert(contents);
  }
  EXPECT_EQ(lists, std::multiset<std::string>{requestList}) << hub.Log();
  EXPECT_EQ(PacketsIn(hub.inbound()),
            std::multiset<std::string>{requestPacket});
  ASSERT_EQ(node_.Read("in/NODELIST.ZIP"), "the nodelist");

  // The next run sends the file on, and the point picks both up.
  ASSERT_EQ(node_.Run().exitCode, 4);
  ASSERT_TRUE(NodeMailer().Serve()) << NodeMailer().Log();
  BinaryResult pickup = point.Poll("1:234/5");
  EXPECT_EQ(pickup.exitCode, 0) << pickup.err << point.Log();
  EXPECT_EQ(FilesIn(point.inbound())["NODELIST.ZIP"], "the nodelist");
  std::multiset<std::string> packets = PacketsIn(point.inbound());
  ASSERT_EQ(packets.size(), 1u);
  Packet packet = ParsePacket(*packets.begin());
  ASSERT_EQ(packet.error, "");
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].toUserName, "File Requestor");
  EXPECT_EQ(packet.messages[0].attribute & kFileAttached, kFileAttached);
  EXPECT_TRUE(Eventually([&] { return !node_.Exists("in/NODELIST.ZIP"); }));
  ExpectReceivedPacketsToss(hub.inbound());
  ExpectReceivedPacketsToss(point.inbound());
}

TEST_F(BinkdEndToEnd, RemoteNetmailReachesTheUsersPointAsWritten) {
  if (!HaveCrashmail()) GTEST_SKIP() << "crashmail is not installed";
  node_.WriteControl("PASSWORD .6 POINTPW\nNAMES\nPat User .6\nEND\n");
  // John Doe at 2:300/1 writes to Pat User at our node; the node's tosser
  // has left the message unsent, as Kelvarin needs it.
  Message m;
  m.subject = "Friday";
  m.text = WithNul(
      "\x01MSGID: 2:300/1 5f3a9c01\r\x01INTL 1:234/5 2:300/1\r"
      "Hi Pat,\rthe meeting is on Friday.\r");
  node_.AddMessage(1, m);
  ASSERT_EQ(node_.Run().exitCode, 4);

  // The point's binkd calls the node and receives into its tosser's
  // inbound; the tosser knows the node by the packet password.
  CrashmailSystem tosser("1:234/5.6");
  tosser.AddNode("1:234/5", "POINTPW");
  BinkdSystem point(peers_.path() + "/point", "1:234/5.6",
                    peers_.path() + "/point/out", tosser.inbound());
  point.AddNode(NodeMailer(), "SESSION");
  NodeMailer().AddNode(point, "SESSION");
  ASSERT_TRUE(NodeMailer().Serve()) << NodeMailer().Log();
  BinaryResult call = point.Poll("1:234/5");
  EXPECT_EQ(call.exitCode, 0) << call.err << point.Log();
  EXPECT_TRUE(Eventually(
      [&] { return !node_.Exists("out/00ea0005.pnt/00000006.out"); }));

  TossResult toss = tosser.Toss();
  EXPECT_EQ(toss.errors, std::vector<std::string>{}) << toss.output;
  EXPECT_EQ(toss.badFiles, std::vector<std::string>{});
  ASSERT_EQ(toss.netmail.size(), 1u) << toss.output;
  const MessageHeader& h = toss.netmail[0].header;
  EXPECT_EQ(FieldText(h.fromUserName), "John Doe");
  EXPECT_EQ(FieldText(h.toUserName), "Pat User");
  EXPECT_EQ(FieldText(h.subject), "Friday");
  EXPECT_EQ(FieldText(h.DateTime), "01 Dec 26  09:10:20");
  EXPECT_EQ(
      (std::array<int, 4>{h.origZone, h.origNet, h.origNode, h.origPoint}),
      (std::array<int, 4>{2, 300, 1, 0}));
  EXPECT_EQ(
      (std::array<int, 4>{h.destZone, h.destNet, h.destNode, h.destPoint}),
      (std::array<int, 4>{1, 234, 5, 6}));
  // The text the remote system wrote, with the point's TOPT and our Via.
  EXPECT_EQ(toss.netmail[0].text,
            WithNul("\x01MSGID: 2:300/1 5f3a9c01\r\x01INTL 1:234/5 2:300/1\r"
                    "\x01TOPT 6\rHi Pat,\rthe meeting is on Friday.\r" +
                    kVia));
}

// The busy flag Kelvarin takes for a route is the one binkd honours: while
// it stands, binkd sends nothing to that system.
TEST_F(BinkdEndToEnd, BinkdLeavesARouteAloneWhileItsBusyFlagStands) {
  node_.WriteControl("NAMES\nPat User .6\nEND\n");
  node_.AddMessage(1, Message{});
  ASSERT_EQ(node_.Run().exitCode, 4);
  std::string packet = node_.Read("out/00ea0005.pnt/00000006.out");
  node_.dir().Write("out/00ea0005.pnt/00000006.bsy", "kelvarin");

  BinkdSystem& point = Peer("1:234/5.6");
  ASSERT_TRUE(NodeMailer().Serve()) << NodeMailer().Log();
  point.Poll("1:234/5");
  EXPECT_TRUE(PacketsIn(point.inbound()).empty()) << NodeMailer().Log();
  EXPECT_TRUE(node_.Exists("out/00ea0005.pnt/00000006.out"));

  std::filesystem::remove(node_.path() + "/out/00ea0005.pnt/00000006.bsy");
  BinaryResult call = point.Poll("1:234/5");
  EXPECT_EQ(call.exitCode, 0) << call.err << point.Log();
  EXPECT_EQ(PacketsIn(point.inbound()), std::multiset<std::string>{packet});
}

}  // namespace kelvarin

namespace kelvarin {

// A node in two networks, binkd's way: FidoNet 2:250/10 with Kelvarin's
// OUTBOUND as its outbound, fsxNet 21:1/100 with an outbound of its own.
// A point of each network calls with its one address; binkd finds its mail
// in that network's tree, and the point's tosser takes it by its packet
// password, with the packet addressed to it.
TEST_F(BinkdEndToEnd, PointOfEachNetworkGetsItsMailFromThatNetworksTree) {
  if (!HaveCrashmail()) GTEST_SKIP() << "crashmail is not installed";
  const std::string fsxnet = node_.path() + "/fsxnet";
  node_.WriteControl(
      "ADDRESS 2:250/10@fidonet\nAKA 21:1/100@fsxnet\n"
      "DOMAIN fsxnet " +
      fsxnet +
      " 21\n"
      "PASSWORD .2 FIDOPW\nPASSWORD 21:1/100.2 FSXPW\n");
  Message fido;
  fido.origNet = 250;
  fido.origNode = 1;
  fido.destNet = 250;
  fido.destNode = 10;
  fido.text = WithNul("\x01TOPT 2\rHi from FidoNet\r");
  node_.AddMessage(1, fido);
  Message fsx;
  fsx.origNet = 1;
  fsx.origNode = 1;
  fsx.destNet = 1;
  fsx.destNode = 100;
  fsx.text = WithNul("\x01INTL 21:1/100 21:1/1\r\x01TOPT 2\rHi from fsxNet\r");
  node_.AddMessage(2, fsx);
  ASSERT_EQ(node_.Run().exitCode, 4);
  ASSERT_TRUE(node_.Exists("out/00fa000a.pnt/00000002.out"));
  ASSERT_TRUE(node_.Exists("fsxnet/00010064.pnt/00000002.out"));

  BinkdSystem node(
      peers_.path() + "/node",
      {{"fidonet", node_.path() + "/out", 2}, {"fsxnet", fsxnet, 21}},
      {"2:250/10@fidonet", "21:1/100@fsxnet"}, node_.path() + "/in");
  struct Point {
    std::string address;
    std::string nodeAddress;
    BinkdDomain domain;
    std::string password;
    std::string text;
  };
  const Point points[] = {
      {"21:1/100.2@fsxnet",
       "21:1/100@fsxnet",
       {"fsxnet", peers_.path() + "/fsx-point/out", 21},
       "FSXPW",
       "Hi from fsxNet"},
      {"2:250/10.2@fidonet",
       "2:250/10@fidonet",
       {"fidonet", peers_.path() + "/fido-point/out", 2},
       "FIDOPW",
       "Hi from FidoNet"},
  };
  std::vector<std::unique_ptr<BinkdSystem>> mailers;
  std::vector<std::unique_ptr<CrashmailSystem>> tossers;
  for (const Point& p : points) {
    const std::string bare = p.address.substr(0, p.address.find('@'));
    tossers.push_back(std::make_unique<CrashmailSystem>(bare));
    tossers.back()->AddNode(p.nodeAddress.substr(0, p.nodeAddress.find('@')),
                            p.password);
    mailers.push_back(std::make_unique<BinkdSystem>(
        peers_.path() + "/" + p.domain.name + "-point",
        std::vector<BinkdDomain>{p.domain}, std::vector<std::string>{p.address},
        tossers.back()->inbound()));
    mailers.back()->AddNode(node, "SESSION", p.nodeAddress);
    node.AddNode(*mailers.back(), "SESSION");
  }
  ASSERT_TRUE(node.Serve()) << node.Log();

  for (std::size_t i = 0; i < std::size(points); ++i) {
    const Point& p = points[i];
    SCOPED_TRACE(p.address);
    BinaryResult call = mailers[i]->Poll(p.nodeAddress);
    EXPECT_EQ(call.exitCode, 0) << call.err << mailers[i]->Log();
    TossResult toss = tossers[i]->Toss();
    EXPECT_EQ(toss.errors, std::vector<std::string>{}) << toss.output;
    EXPECT_EQ(toss.badFiles, std::vector<std::string>{});
    ASSERT_EQ(toss.netmail.size(), 1u) << toss.output << node.Log();
    EXPECT_NE(toss.netmail[0].text.find(p.text), std::string::npos);
  }
  // binkd sent both packets and removed them from their trees.
  EXPECT_TRUE(EventuallyEmpty(node_.path() + "/out/00fa000a.pnt"));
  EXPECT_TRUE(EventuallyEmpty(fsxnet + "/00010064.pnt"));
}

}  // namespace kelvarin
