// The packets of the example node read by a real tosser: crashmail, set up
// as our point 2:250/10.1, tosses the packets Kelvarin wrote for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testutil/binary_runner.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace fs = std::filesystem;

TEST(Interop, CrashmailTossesThePointPackets) {
  const char* crashmail = "/usr/bin/crashmail";
  if (::access(crashmail, X_OK) != 0)
    GTEST_SKIP() << "crashmail is not installed";
  ScopedTempDir dir;
  const std::string node = dir.path() + "/node";
  fs::copy(KELVARIN_SOURCE_DIR "/examples/node", node,
           fs::copy_options::recursive);
  ASSERT_EQ(RunBinary({.directory = node}).exitCode, 4);

  const std::string point = dir.path() + "/point";
  for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad"})
    dir.MakeDirectory(std::string("point/") + d);
  fs::copy(node + "/out/00fa000a.pnt/00000001.out", point + "/in/00000001.pkt");
  fs::copy(node + "/out/00fa000a.pnt/00000001.cut", point + "/in/00000002.pkt");
  dir.Write("point/prefs",
            "SYSOP \"Rose Miller\"\n"
            "LOGFILE \"" +
                point +
                "/crashmail.log\"\n"
                "LOGLEVEL 3\n"
                "DUPEFILE \"" +
                point +
                "/dupes\" 200\n"
                "DEFAULTZONE 2\n"
                "INBOUND \"" +
                point +
                "/in\"\n"
                "OUTBOUND \"" +
                point +
                "/out\"\n"
                "TEMPDIR \"" +
                point +
                "/tmp\"\n"
                "CREATEPKTDIR \"" +
                point +
                "/tmp\"\n"
                "PACKETDIR \"" +
                point +
                "/pkt\"\n"
                "STATSFILE \"" +
                point +
                "/stats\"\n"
                "AKA 2:250/10.1\n"
                "DOMAIN \"FidoNet\"\n"
                // The packets carry the password of point 1 from KELVARIN.CTL.
                "NODE 2:250/10.0 \"\" \"ROSE\" PACKNETMAIL\n"
                "NETMAIL \"NETMAIL\" 2:250/10.1 MSG \"" +
                point +
                "/netmail\"\n"
                "AREA \"BAD\" 2:250/10.1 MSG \"" +
                point + "/bad\"\n");

  BinaryResult toss =
      RunBinary({.directory = point,
                 .arguments = {"toss", "settings", point + "/prefs"},
                 .program = crashmail});
  EXPECT_EQ(toss.exitCode, 0) << toss.out << toss.err;
  EXPECT_NE(toss.out.find("Imported messages:      2"), std::string::npos)
      << toss.out;
  EXPECT_NE(toss.out.find("Bad messages:      0"), std::string::npos)
      << toss.out;
  EXPECT_TRUE(
      dir.Read("point/netmail/1.msg").find("the meeting is on Friday") !=
          std::string::npos ||
      dir.Read("point/netmail/2.msg").find("the meeting is on Friday") !=
          std::string::npos);
}

}  // namespace kelvarin
