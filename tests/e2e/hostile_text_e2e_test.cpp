// End-to-end: hostile names and subjects, a forged origin, and a request
// queue the relay must read whole and cannot always serve.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/node_fixture.h"
#include "routing/file_lists.h"

namespace kelvarin {

namespace {

using namespace std::string_literals;

}  // namespace

TEST_F(PassEndToEnd, LongQueueLinesStayWhole) {
  node_.WriteControl();
  const std::string queue = "1:234/5.7 /pub/" + std::string(300, 'd') +
                            "/NODELIST.ZIP 01 Dec 10:00:00 \r\n"
                            "1:234/5.7 Z.ZIP 01 Dec 10:00:00 \r\n";
  node_.dir().Write("kelvarin.que", queue);
  EXPECT_EQ(node_.Run().exitCode, 0);
  EXPECT_EQ(node_.Read("kelvarin.que"), queue);
}

TEST_F(PassEndToEnd, RelayWaitsWhileEveryMessageNumberIsTaken) {
  namespace fs = std::filesystem;
  node_.WriteControl();
  node_.dir().Write("in/NODELIST.ZIP", "list");
  const std::string queue = "1:234/5.7 NODELIST.ZIP 01 Dec 10:00:00 \r\n";
  node_.dir().Write("kelvarin.que", queue);
  // Links to a directory take every number at no cost in disk blocks; the
  // scan passes over them, as they are no message files.
  for (unsigned n = 0; n <= 65535; ++n) {
    fs::create_directory_symlink(
        ".", node_.path() + "/mail/" + std::to_string(n) + ".MSG");
  }
  BinaryResult full = RunBinary({.directory = node_.path(),
                                 .environment = {{"TZ", "UTC"}},
                                 .fakeTime = kNow,
                                 .timeoutSeconds = 30});
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(node_.Read("kelvarin.que"), queue);

  // A number comes free: the file goes out under it.
  fs::remove(node_.path() + "/mail/40000.MSG");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.Read("kelvarin.que"), "");
  EXPECT_EQ(node_.TextLines("out/00ea0005.pnt/00000007.flo"),
            (Lines{"^" + node_.path() + "/in/NODELIST.ZIP"}));
  Packet packet = node_.ReadPacket("out/00ea0005.pnt/00000007.out");
  ASSERT_EQ(packet.messages.size(), 1u) << packet.error;
  EXPECT_EQ(packet.messages[0].subject, "NODELIST.ZIP ");
  EXPECT_FALSE(fs::exists(node_.path() + "/mail/40000.MSG"));
}

}  // namespace kelvarin
