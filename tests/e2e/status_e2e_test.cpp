// "kelvarin --status" of the real binary on an outbound that a run filled:
// per route the packets, lists, busy flags and queued requests, as text and
// as JSON, with the node left exactly as it was.
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

using Json = nlohmann::json;

// Every file and directory below `root` with the bytes and time of each
// file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    entries[path] =
        entry.is_directory()
            ? "<dir>"
            : ReadFileBytes(path) + "@" +
                  std::to_string(
                      entry.last_write_time().time_since_epoch().count());
  }
  return entries;
}

// Sets the last write of `path` to `secondsAgo` before the real clock: a
// status without faketime reads process start times and file times alike
// from the real clock.
void WrittenAgo(const std::string& path, std::time_t secondsAgo) {
  utimbuf times{};
  times.actime = times.modtime = std::time(nullptr) - secondsAgo;
  ::utime(path.c_str(), &times);
}

// A process id no process can have: above the kernel's largest.
constexpr int kNoSuchProcess = 99999999;

class StatusEndToEnd : public PassEndToEnd {
 protected:
  // Packs mail for our point 1:234/5.7, a request of it to 1:234/7, and
  // crash mail for 1:234/8, then adds busy flags: 1:234/7's just taken by
  // this test's own process, 1:234/8's left 13 hours ago by a process that
  // is gone.
  void FillOutbound() {
    node_.WriteControl();
    Message toPoint;
    toPoint.text = WithNul("\x01TOPT 7\rHi Rose\r");
    node_.AddMessage(1, toPoint);
    node_.AddMessage(2, PointRequest("NODELIST.ZIP !Sesame"));
    Message crash = ToNode(8);
    crash.attribute = 0x0002;  // Crash
    node_.AddMessage(3, crash);
    ASSERT_EQ(node_.Run().exitCode, 4);
    node_.dir().Write("out/00EA0007.BSY", std::to_string(::getpid()) + "\n");
    node_.dir().Write("out/00EA0008.BSY",
                      std::to_string(kNoSuchProcess) + "\n");
    WrittenAgo(node_.path() + "/out/00EA0008.BSY", 13 * 3600);
  }

  BinaryResult Status(std::vector<std::string> arguments) {
    return RunBinary({.directory = node_.path(),
                      .arguments = std::move(arguments),
                      .environment = {{"TZ", "UTC"}}});
  }
};

}  // namespace

TEST_F(StatusEndToEnd, ShowsEachRouteOfTheOutboundAndChangesNothing) {
  FillOutbound();
  const auto before = Snapshot(node_.path());

  BinaryResult result = Status({"--status"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_TRUE(
      out.starts_with("Outbound of 1:234/5: " + node_.path() + "/out, at "))
      << out;
  for (const std::string& text : {
           std::string("\n1:234/5.7  point  out/00ea0005.pnt  waiting "),
           std::string("  00000007.out  normal  1 message, "),
           std::string("  waits for NODELIST.ZIP since "),
           std::string("\n1:234/7  node  out  waiting "),
           std::string("  00ea0007.out  normal  1 message, "),
           std::string("  00ea0007.req  1 request\n"
                       "    NODELIST.ZIP  (with password)\n"
                       "  00EA0007.BSY  busy for "),
           std::string("s: kelvarin_tests " + std::to_string(::getpid()) +
                       ", running\n"),
           std::string("\n1:234/8  node  out  waiting "),
           std::string("  00ea0008.cut  crash  1 message, "),
           std::string("  00EA0008.BSY  busy for 13h: process 99999999 is "
                       "gone (stale: the next run takes it over)\n"),
           std::string("\n3 routes, 3 packets (3 messages), 0 listed files, 2 "
                       "busy flags, 1 queued request\n"
                       "Waiting longest: "),
       }) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\nin\n" << out;
  }
  EXPECT_EQ(out.find("Sesame"), std::string::npos) << out;
  EXPECT_EQ(Snapshot(node_.path()), before);
}

TEST_F(StatusEndToEnd, JsonParsesBackWithTheSameData) {
  FillOutbound();
  const auto before = Snapshot(node_.path());

  BinaryResult result = Status({"--status", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  Json json = Json::parse(result.out);  // throws, failing the test, if not
  EXPECT_EQ(json["address"]["text"], "1:234/5");
  EXPECT_EQ(json["outbound"], node_.path() + "/out");
  ASSERT_EQ(json["routes"].size(), 3u);
  const Json& point = json["routes"][0];
  EXPECT_EQ(point["address"]["text"], "1:234/5.7");
  EXPECT_EQ(point["kind"], "point");
  EXPECT_EQ(point["packets"][0]["messages"], 1);
  EXPECT_EQ(point["packets"][0]["oldestMessage"], "2026-12-01T09:10:20Z");
  EXPECT_EQ(point["packets"][0]["bytes"],
            std::filesystem::file_size(node_.path() +
                                       "/out/00ea0005.pnt/00000007.out"));
  EXPECT_EQ(point["waitingRequests"][0]["file"], "NODELIST.ZIP");
  // The queue's date has no year: the last 8 December before the clock.
  EXPECT_TRUE(
      point["waitingRequests"][0]["queued"].get<std::string>().ends_with(
          "-12-08T12:34:56Z"));
  EXPECT_GT(point["waitingRequests"][0]["ageSeconds"], 0);

  const Json& node7 = json["routes"][1];
  EXPECT_EQ(node7["address"]["text"], "1:234/7");
  EXPECT_EQ(node7["requestLists"][0]["requests"],
            Json::parse(R"([{"name": "NODELIST.ZIP", "password": true}])"));
  const Json& held = node7["busyFlags"][0];
  EXPECT_EQ(held["pid"], ::getpid());
  EXPECT_EQ(held["running"], true);
  EXPECT_EQ(held["command"], "kelvarin_tests");
  EXPECT_GE(held["ageSeconds"], 0);
  EXPECT_LT(held["ageSeconds"], 60);

  const Json& node8 = json["routes"][2];
  EXPECT_EQ(node8["packets"][0]["flavour"], "crash");
  const Json& left = node8["busyFlags"][0];
  EXPECT_EQ(left["pid"], kNoSuchProcess);
  EXPECT_EQ(left["running"], false);
  EXPECT_EQ(left["command"], nullptr);
  EXPECT_EQ(left["stale"], true);
  EXPECT_EQ(result.out.find("Sesame"), std::string::npos);
  EXPECT_EQ(Snapshot(node_.path()), before);
}

// Mail written in 1993 and packed a moment ago has waited a moment: the
// wait counts from the packet file's birth (or, where the file system
// keeps none, from its header's date, the stored message's last write);
// the message's own date is shown as what it is.
TEST_F(StatusEndToEnd, WaitCountsFromWhenTheMailEnteredTheOutbound) {
  node_.WriteControl();
  Message old = ToNode(7);
  old.dateTime = "01 Jan 93  10:00:00";
  node_.AddMessage(1, old);
  ASSERT_EQ(node_.Run().exitCode, 4);

  BinaryResult result = Status({"--status", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  Json json = Json::parse(result.out);
  ASSERT_EQ(json["routes"].size(), 1u);
  const Json& packet = json["routes"][0]["packets"][0];
  EXPECT_EQ(packet["oldestMessage"], "1993-01-01T10:00:00Z");
  if (packet["waitingFrom"] == "created") {
    EXPECT_LT(packet["ageSeconds"], 3600) << packet;
    EXPECT_LT(json["routes"][0]["waitingSeconds"], 3600);
  } else {
    EXPECT_EQ(packet["waitingFrom"], "packet-header");
    EXPECT_EQ(packet["waitingSince"], "2026-12-01T14:10:20Z");
  }
  BinaryResult text = Status({"--status"});
  EXPECT_NE(text.out.find("  00ea0007.out  normal  1 message, "),
            std::string::npos);
  EXPECT_NE(text.out.find(" bytes, first packed "), std::string::npos)
      << text.out;
}

TEST(StatusStartUp, AWrongControlFileGivesTheRunsCodeAndNoStatus) {
  struct Case {
    const char* name;
    const char* control;  // nullptr: no control file
    int code;
  } cases[] = {
      {"no control file", nullptr, 1},
      {"no net in ADDRESS",
       "ADDRESS 1\r\nMAIL mail\r\nINBOUND in\r\n"
       "OUTBOUND out\r\n",
       2},
      {"outbound missing",
       "ADDRESS 1:234/5\r\nMAIL mail\r\nINBOUND in\r\n"
       "OUTBOUND nowhere\r\n",
       3},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? " --json" : ""));
      ScopedTempDir node;
      for (const char* d : {"mail", "in", "out"}) node.MakeDirectory(d);
      if (c.control) node.Write("KELVARIN.CTL", c.control);
      std::vector<std::string> arguments{"--status"};
      if (json) arguments.push_back("--json");
      BinaryResult result =
          RunBinary({.directory = node.path(), .arguments = arguments});
      EXPECT_EQ(result.exitCode, c.code) << result.out << result.err;
      if (json) {
        // Standard output holds nothing a script could take for a status.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err, "");
      } else {
        EXPECT_EQ(result.out.find("Outbound of"), std::string::npos);
        EXPECT_NE(result.out + result.err, "");
      }
    }
  }
}

}  // namespace kelvarin
