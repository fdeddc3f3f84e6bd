// The packets of the example node read by a real tosser, crashmail: our
// point 2:250/10.1 tosses what Kelvarin wrote for it, every packet passes
// the check each end-to-end test ends with, and that check finds refused
// packets and changed messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/node_fixture.h"
#include "testutil/crashmail.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// Whether one of the problems begins with `start`.
bool HasProblem(const Problems& problems, std::string_view start) {
  return std::any_of(
      problems.begin(), problems.end(),
      [&](const std::string& p) { return p.starts_with(start); });
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCrashmail()) GTEST_SKIP() << "crashmail is not installed";
    fs::copy(KELVARIN_SOURCE_DIR "/examples/node", node_.path(),
             fs::copy_options::recursive);
    BinaryResult run = RunBinary({.directory = node_.path()});
    ASSERT_EQ(run.exitCode, 4) << run.out << run.err;
  }

  std::string PathOf(const std::string& relative) const {
    return node_.path() + "/" + relative;
  }

  ScopedTempDir node_;
};

}  // namespace

TEST_F(Interop, CrashmailTossesThePointPackets) {
  const char* const files[] = {"out/00fa000a.pnt/00000001.out",
                               "out/00fa000a.pnt/00000001.cut"};
  std::vector<Packet> packets;
  CrashmailSystem point("2:250/10.1");
  for (const char* file : files) {
    packets.push_back(ParsePacket(node_.Read(file)));
    const PacketHeaderFields& h = packets.back().header;
    ASSERT_EQ(packets.back().error, "") << file;
    // Each packet names our node as its origin and carries the password
    // of point 1 from KELVARIN.CTL, which crashmail checks against it.
    ASSERT_EQ(FormatAddress(h.origin()), "2:250/10.0") << file;
    ASSERT_EQ(h.password, std::string("ROSE\0\0\0\0", 8)) << file;
  }
  point.AddNode("2:250/10.0", "ROSE");

  std::size_t imported = 0;
  std::string texts;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i]);
    TossResult toss = point.TossPacket(PathOf(files[i]));
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    EXPECT_EQ(toss.errors, Lines{});
    EXPECT_EQ(toss.badFiles, Lines{});
    EXPECT_TRUE(toss.bad.empty());
    const std::vector<PackedMessage>& packed = packets[i].messages;
    ASSERT_EQ(toss.netmail.size(), packed.size()) << toss.output;
    for (std::size_t m = 0; m < packed.size(); ++m) {
      EXPECT_EQ(
          TossedDifferences(packets[i].header, packed[m], toss.netmail[m]),
          Problems{});
      texts += toss.netmail[m].text;
    }
    imported += toss.netmail.size();
  }
  EXPECT_EQ(imported, 2u);
  EXPECT_NE(texts.find("the meeting is on Friday"), std::string::npos);
}

TEST_F(Interop, EveryPacketOfTheExampleNodeIsTossed) {
  // The check of every end-to-end test, here on the example node.
  Lines packets = PacketFiles(node_.path());
  EXPECT_GE(packets.size(), 4u);
  ExpectCrashmailTossesPackets(node_.path());
}

TEST_F(Interop, RefusedPacketsShowInTheTossResult) {
  // The point-1 packet from the hub, tossed by a point that expects another
  // password or has another address.
  const std::string file = PathOf("out/00fa000a.pnt/00000001.out");
  struct Case {
    const char* aka;
    const char* password;
    const char* error;
  } cases[] = {
      {"2:250/10.1", "WRONG", "Wrong password"},
      {"2:250/10.2", "ROSE", "Addressed to 2:250/10.1, not to me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CrashmailSystem point(c.aka);
    point.AddNode("2:250/10.0", c.password);
    TossResult toss = point.TossPacket(file);
    EXPECT_EQ(toss.exitCode, 0);
    ASSERT_FALSE(toss.errors.empty()) << toss.output;
    EXPECT_TRUE(toss.errors[0].ends_with(c.error)) << toss.errors[0];
    EXPECT_EQ(toss.badFiles, Lines{"00000001.pkt.bad"});
    EXPECT_TRUE(toss.netmail.empty());
  }
}

TEST_F(Interop, CheckFindsEachChangedField) {
  // The hub's packet holds netmail from point 1 and echomail; crashmail
  // tosses it once, then each change to what was packed must show.
  const std::string file = "out/00fa0001.out";
  Packet packet = ParsePacket(node_.Read(file));
  ASSERT_EQ(packet.error, "");
  const PacketHeaderFields& h = packet.header;
  CrashmailSystem hub(FormatAddress(h.destination()));
  hub.AddNode(FormatAddress(h.origin()), h.password.c_str());
  TossResult toss = hub.TossPacket(PathOf(file));
  ASSERT_EQ(toss.errors, Lines{});
  ASSERT_EQ(toss.echomail.size(), 1u);
  // The echomail, and point 1's request with its FMPT line among the
  // netmail messages, which crashmail stored in packet order.
  const PackedMessage* echo = nullptr;
  const PackedMessage* request = nullptr;
  std::size_t netmailIndex = 0;
  std::size_t requestIndex = 0;
  for (const PackedMessage& m : packet.messages) {
    if (m.text.starts_with("AREA:")) {
      echo = &m;
    } else {
      if (m.text.find("\x01"
                      "FMPT 1\r") != std::string::npos) {
        request = &m;
        requestIndex = netmailIndex;
      }
      ++netmailIndex;
    }
  }
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(request, nullptr);
  ASSERT_EQ(toss.netmail.size(), netmailIndex);

  auto replace = [](std::string& text, std::string_view from,
                    std::string_view to) {
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  struct Change {
    const char* name;
    bool echomail;
    std::function<void(PackedMessage&)> change;
    const char* problem;  // how the difference is reported
  } changes[] = {
      {"none", false, [](PackedMessage&) {}, nullptr},
      {"none, echomail", true, [](PackedMessage&) {}, nullptr},
      {"from name", false, [](PackedMessage& m) { m.fromUserName += "x"; },
       "fromUserName: "},
      {"to name", false, [](PackedMessage& m) { m.toUserName.pop_back(); },
       "toUserName: "},
      {"subject", false, [](PackedMessage& m) { m.subject = "other"; },
       "subject: "},
      {"date", false, [](PackedMessage& m) { m.dateTime[0] = '9'; },
       "DateTime: "},
      {"attribute", false, [](PackedMessage& m) { m.attribute ^= kCrash; },
       "Attribute: "},
      {"cost", false, [](PackedMessage& m) { m.cost = 5; }, "cost: "},
      {"origin net", false, [](PackedMessage& m) { ++m.origNet; },
       "from address: "},
      {"destination node", false, [](PackedMessage& m) { ++m.destNode; },
       "to address: "},
      {"FMPT", false,
       [&](PackedMessage& m) { replace(m.text, "FMPT 1\r", "FMPT 2\r"); },
       "from address: "},
      {"INTL against the packed header", false,
       [](PackedMessage& m) {
         m.text = "\x01INTL 2:250/9 2:250/10\r" + m.text;
       },
       "INTL "},
      {"text", false, [](PackedMessage& m) { m.text += "x\r"; }, "text "},
      {"echomail body", true,
       [&](PackedMessage& m) { replace(m.text, "everybody", "everyone"); },
       "text before the PATH "},
      {"echomail PATH", true,
       [](PackedMessage& m) { m.text += "\x01PATH: 250/10\r"; }, "PATH: "},
      {"echomail area", true,
       [&](PackedMessage& m) { replace(m.text, "AREA:FIDO.TALK", "AREA:X"); },
       "area: "},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    PackedMessage packed = c.echomail ? *echo : *request;
    c.change(packed);
    Problems problems = TossedDifferences(
        h, packed, c.echomail ? toss.echomail[0] : toss.netmail[requestIndex]);
    if (c.problem == nullptr) {
      EXPECT_EQ(problems, Problems{});
    } else {
      EXPECT_TRUE(HasProblem(problems, c.problem))
          << ::testing::PrintToString(problems);
    }
  }
}

}  // namespace kelvarin
