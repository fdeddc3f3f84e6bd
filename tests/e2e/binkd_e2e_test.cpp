// End-to-end with the mailer a Linux node runs: Kelvarin writes the outbound,
// real binkd systems on 127.0.0.1 deliver it, and what arrives is what
// Kelvarin packed, where and when a node expects it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "e2e/node_fixture.h"
#include "testutil/binkd.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// The files of a directory (not below it), by name, with their contents.
std::map<std::string, std::string> FilesIn(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(directory)) return files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The contents of the received packets (binkd renames them "*.pkt").
std::multiset<std::string> PacketsIn(const std::string& directory) {
  std::multiset<std::string> packets;
  for (const auto& [name, contents] : FilesIn(directory)) {
    if (name.ends_with(".pkt")) packets.insert(contents);
  }
  return packets;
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
    auto peer = std::make_unique<BinkdSystem>(
        peers_.path() + "/" + name, address, peers_.path() + "/" + name + "/out",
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
  std::map<std::string, std::string> written = FilesIn(node_.path() + "/out.00a");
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
  EXPECT_TRUE(FilesIn(node_.path() + "/out.00a").empty());
}

}  // namespace kelvarin
