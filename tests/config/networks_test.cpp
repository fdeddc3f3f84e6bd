#include "config/networks.h"

#include <gtest/gtest.h>

#include "config/control_file.h"
#include "testutil/fake_host_fs.h"

namespace kelvarin {

class NetworksTest : public ::testing::Test {
 protected:
  NetworksTest() {
    host_.AddDirectory("/fido/node");
    host_.SetCurrentDirectory("/fido/node");
  }

  // The networks of a control file, its directories left as written.
  Networks Read(const std::vector<std::string>& lines) {
    DosFileSystem files(host_, DriveMap());
    ParseControlFile(lines, address_, settings_, names_, files);
    return Networks::FromSettings(address_, settings_);
  }

  FakeHostFileSystem host_;
  NetAddress address_{1, 0, 0, 0};
  ControlConfig settings_;
  NameTable names_;
};

// binkd writes our address with its network; the network is not part of
// the address.
TEST_F(NetworksTest, AddressAndAkaLinesTakeTheirNetworkAfterTheAt) {
  Networks networks = Read(
      {"ADDRESS 2:250/10@FidoNet", "AKA 21:1/100@fsxnet 39:1/2", "AKA 22:5/5"});
  EXPECT_EQ(FormatAddress(address_), "2:250/10.0");
  EXPECT_EQ(settings_.addressNetwork, "FidoNet");
  ASSERT_EQ(settings_.AKA.size(), 3u);
  EXPECT_EQ(FormatAddress(settings_.AKA[0].address), "21:1/100.0");
  EXPECT_EQ(settings_.AKA[0].network, "fsxnet");
  EXPECT_EQ(FormatAddress(settings_.AKA[1].address), "39:1/2.0");
  EXPECT_EQ(settings_.AKA[1].network, "");
  EXPECT_EQ(settings_.AKA[2].line, 3u);
  EXPECT_EQ(networks.all().front().name, "FidoNet");

  Read({"ADDRESS 2:250/10"});
  EXPECT_EQ(settings_.addressNetwork, "");
  EXPECT_EQ(Read({"ADDRESS 2:250/10"}).all().front().name, "fidonet");
}

TEST_F(NetworksTest, DomainLinesInBinkdsSyntax) {
  Read({"DOMAIN fsxnet /var/spool/ftn/fsx net 21",
        "DOMAIN fsx alias-for fsxnet", "DOMAIN amiganet /x",
        "DOMAIN amiganet /x zone", "DOMAIN a /x 0"});
  ASSERT_EQ(settings_.DOMAIN.size(), 2u);
  EXPECT_EQ(settings_.DOMAIN[0].name, "fsxnet");
  EXPECT_EQ(settings_.DOMAIN[0].directory, "/var/spool/ftn/fsx net");
  EXPECT_EQ(settings_.DOMAIN[0].defaultZone, 21);
  EXPECT_EQ(settings_.DOMAIN[1].name, "fsx");
  EXPECT_EQ(settings_.DOMAIN[1].aliasFor, "fsxnet");
}

// FidoNet is the main network in zone 2 with an AKA in zone 1; fsxNet has
// its own outbound for zone 21, where we have no address, only one in zone
// 22, named through an alias; amiganet has no DOMAIN line.
TEST_F(NetworksTest, NetworkOfAnAddressAndOurAddressForIt) {
  Networks networks = Read({
      "ADDRESS 2:250/10@fidonet",
      "OUTBOUND C:\\OUT\\",
      "AKA 22:5/5@fsx",
      "AKA 39:1/2@amiganet",
      "AKA 1:234/5",
      "DOMAIN fsxnet C:\\FSX\\ 21",
      "DOMAIN fsx alias-for fsxnet",
  });
  ASSERT_EQ(networks.all().size(), 3u);
  EXPECT_EQ(networks.all()[2].name, "amiganet");
  EXPECT_FALSE(networks.all()[2].declared);
  struct Case {
    const char* address;
    const char* network;
    const char* ours;
    const char* directory;  // of the tree its routes lie in
  } cases[] = {
      {"2:250/1.0", "fidonet", "2:250/10.0", "C:\\OUT\\"},
      {"1:234/7.0", "fidonet", "1:234/5.0", "C:\\OUT\\"},
      {"3:1/1.0", "fidonet", "2:250/10.0", "C:\\OUT\\"},
      // The default zone decides, though our address there is in zone 22.
      {"21:1/1.0", "fsxnet", "22:5/5.0", "C:\\FSX\\"},
      {"22:5/5.1", "fsxnet", "22:5/5.0", "C:\\FSX\\"},
      // A network without a DOMAIN line lies in the main outbound.
      {"39:1/1.0", "amiganet", "39:1/2.0", "C:\\OUT\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NetAddress address = ParseAddressText(c.address);
    EXPECT_EQ(networks.all()[networks.NetworkOf(address)].name, c.network);
    EXPECT_EQ(FormatAddress(networks.OurAddressFor(address)), c.ours);
    EXPECT_EQ(networks.TreeOf(address).directory, c.directory);
  }
  EXPECT_EQ(networks.TreeOf({21, 1, 1, 0}).defaultZone, 21);
  EXPECT_EQ(networks.TreeOf({39, 1, 1, 0}).defaultZone, 2);
}

// A node without AKA and DOMAIN lines is in one network: every address is
// in it and ADDRESS serves all mail.
TEST_F(NetworksTest, WithoutAkaAndDomainLinesEverythingIsTheMainNetwork) {
  Networks networks = Read({"ADDRESS 1:234/5", "OUTBOUND C:\\OUT\\"});
  EXPECT_FALSE(networks.several());
  for (NetAddress address : {NetAddress{1, 234, 6, 0}, NetAddress{2, 1, 1, 0},
                             NetAddress{21, 1, 100, 2}}) {
    EXPECT_EQ(networks.NetworkOf(address), 0u);
    EXPECT_EQ(FormatAddress(networks.OurAddressFor(address)), "1:234/5.0");
    EXPECT_EQ(networks.TreeOf(address).defaultZone, 1);
  }
}

// NAMES entries written relative to our address are completed from each of
// our addresses; full ones stay as written.
TEST_F(NetworksTest, NamesEntriesAreCompletedFromEachOfOurAddresses) {
  Networks networks = Read({"ADDRESS 2:250/10", "AKA 21:1/100@fsxnet", "NAMES",
                            "Rose Miller .1", "Tom Baker 3:1/1.2", "END"});
  const NameTable& fidonet = networks.NamesFor(0, names_);
  const NameTable& fsxnet = networks.NamesFor(1, names_);
  EXPECT_EQ(&fidonet, &names_);
  EXPECT_EQ(FindEntry("ROSE MILLER @", fidonet), "ROSE MILLER @ 2:250/10.1");
  EXPECT_EQ(FindEntry("ROSE MILLER @", fsxnet), "ROSE MILLER @ 21:1/100.1");
  EXPECT_EQ(FindEntry("TOM BAKER @", fsxnet), "TOM BAKER @ 3:1/1.2");
}

}  // namespace kelvarin
