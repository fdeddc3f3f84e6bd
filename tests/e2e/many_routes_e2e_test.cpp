// More routes than open files: a run under a low limit of descriptors
// closes the packets and lists it used least recently and opens them again
// when needed, and writes the same bytes as a run without the limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

namespace fs = std::filesystem;

// Every file below `directory` with its contents (no times: two nodes are
// compared).
std::map<std::string, std::string> Contents(const ScopedTempDir& node,
                                            const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(node.path() + "/" + directory)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), node.path()).string();
    files[relative] = node.Read(relative);
  }
  return files;
}

// A node 2:250/10 with one message to each of `routes` nodes of net 300,
// every second one a file request, so that each route has a packet and
// half of them a request list.
void MakeNode(const ScopedTempDir& node, int routes) {
  for (const char* d : {"mail", "in", "out"}) node.MakeDirectory(d);
  node.Write("KELVARIN.CTL",
             "ADDRESS 2:250/10\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
             "FORWARD Save\n");
  for (int i = 1; i <= routes; ++i) {
    Message m = Local(ToNode(static_cast<std::uint16_t>(i)));
    m.origNet = 250;
    m.origNode = 10;
    m.destNet = 300;
    if (i % 2 == 0) {
      m.attribute = kFileRequest;
      m.subject = "FILE" + std::to_string(i) + ".ZIP";
    }
    std::string name = "mail/" + std::to_string(i) + ".MSG";
    node.Write(name, m.Bytes());
    // The packet headers are dated with the message files: the same time
    // in both nodes.
    SetFileTimeUtc(node.path() + "/" + name, 2026, 12, 1, 14, 10, 20);
  }
}

}  // namespace

TEST(ManyRoutesEndToEnd, MoreRoutesThanOpenFilesPackEveryMessageInOneRun) {
  constexpr int kRoutes = 5000;
  ScopedTempDir free;
  ScopedTempDir limited;
  MakeNode(free, kRoutes);
  MakeNode(limited, kRoutes);

  BinaryResult unlimited = RunBinary(
      {.directory = free.path(), .fakeTime = kNow, .timeoutSeconds = 300});
  ASSERT_EQ(unlimited.exitCode, 4) << unlimited.err;
  BinaryResult low =
      RunBinary({.directory = limited.path(),
                 .fakeTime = kNow,
                 .timeoutSeconds = 300,
                 .wrapper = {"/usr/bin/prlimit", "--nofile=64", "--"}});
  ASSERT_EQ(low.exitCode, 4) << low.err;
  EXPECT_EQ(low.err, "");

  std::map<std::string, std::string> packed = Contents(limited, "out");
  EXPECT_EQ(packed.size(), kRoutes + kRoutes / 2u);  // packets and lists
  EXPECT_TRUE(packed == Contents(free, "out"));
  EXPECT_TRUE(Contents(limited, "mail") == Contents(free, "mail"));
  EXPECT_EQ(limited.Read("kelvarin.log"), free.Read("kelvarin.log"));
}

}  // namespace kelvarin
