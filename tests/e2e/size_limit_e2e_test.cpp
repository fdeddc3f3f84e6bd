// End-to-end: the real binary stopped by a file-size limit at every size
// from a few hundred bytes up, then run again without one: every packet is
// sound, every list line whole, and every message packed exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// How often each text marker stands in the node's packets; a failure for
// every packet that is not sound.
std::map<std::string, int> MarkersInPackets(
    const Node& node, const std::vector<std::string>& markers) {
  std::map<std::string, int> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(node.path())) {
    std::string name = entry.path().filename();
    if (!entry.is_regular_file() ||
        !(name.ends_with(".out") || name.ends_with(".cut") ||
          name.ends_with(".hut"))) {
      continue;
    }
    std::string relative =
        std::filesystem::relative(entry.path(), node.path()).string();
    Packet packet = node.ReadPacket(relative);
    EXPECT_EQ(packet.error, "") << relative;
    for (const PackedMessage& message : packet.messages) {
      for (const std::string& marker : markers) {
        if (message.text.find(marker) != std::string::npos) ++found[marker];
      }
    }
  }
  return found;
}

}  // namespace

TEST(SizeLimitEndToEnd, EveryLimitLosesAndDoublesNothing) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  const std::vector<std::string> markers = {"<point>", "<node>", "<local>",
                                            "<attach>", "<echo>"};
  int stopped = 0;
  for (long limit = 100; limit <= 1000; limit += 20) {
    SCOPED_TRACE(limit);
    Node node;
    node.WriteControl("FORWARD Kill\nNAMES\nPat User .6\nEND\n");
    node.dir().Write("in/NODEDIFF.A42", "diff");
    Message point;
    point.text = WithNul("<point>\r");
    node.AddMessage(1, point);
    Message other = ToNode(7);
    other.text = WithNul("<node>\r" + std::string(400, 'n') + "\r");
    node.AddMessage(2, other);
    Message local = Local(ToNode(8));
    local.text = WithNul("<local>\r");
    node.AddMessage(3, local);
    Message attach;
    attach.attribute = kFileAttached;
    attach.subject = "NODEDIFF.A42";
    attach.text = WithNul("<attach>\r");
    node.AddMessage(4, attach);
    Message echo = ToNode(9);
    echo.text = WithNul("AREA:TEST\r<echo>\r");
    node.AddMessage(5, echo);

    BinaryResult limited = node.Run("UTC", limit);
    if (limited.exitCode != 4) {
      ++stopped;
      EXPECT_TRUE(limited.err.starts_with("Runtime error ")) << limited.err;
    }
    // The clean run packs what the limited one left, or finds nothing left.
    BinaryResult clean = node.Run();
    EXPECT_TRUE(clean.exitCode == 0 || clean.exitCode == 4) << clean.err;

    std::map<std::string, int> found = MarkersInPackets(node, markers);
    for (const std::string& marker : markers) {
      EXPECT_EQ(found[marker], 1) << marker;
    }
    for (const char* list : {"out/00ea0005.pnt/00000006.flo", "kelvarin.log"}) {
      for (const std::string& line : node.TextLines(list)) {
        EXPECT_FALSE(line.ends_with("(no CR LF)")) << list << ": " << line;
      }
    }
  }
  std::printf("[ LIMITS   ] %d of the runs under a file-size limit stopped\n",
              stopped);
  EXPECT_GT(stopped, 0);
}

}  // namespace kelvarin
