// End-to-end: what goes into a packet, how packets grow, and the stop on
// a failed packet write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "e2e/node_fixture.h"

namespace kelvarin {

TEST_F(PassEndToEnd, FlavourNamesThePacketAndItsLists) {
  node_.WriteControl();
  const std::uint16_t attributes[] = {
      kFileAttached, kFileAttached | kCrash, kFileAttached | kHoldForPickup,
      kFileAttached | kCrash | kHoldForPickup, kFileRequest | kHoldForPickup};
  unsigned number = 1;
  for (std::uint16_t attribute : attributes) {
    Message m = ToNode(7);
    m.attribute = attribute;
    node_.AddMessage(number++, m);
  }
  EXPECT_EQ(node_.Run().exitCode, 4);
  struct Expected {
    const char* packet;
    std::size_t messages;
  } packets[] = {{"out/00ea0007.out", 1},
                 {"out/00ea0007.cut", 2},
                 {"out/00ea0007.hut", 2}};
  for (const Expected& e : packets) {
    SCOPED_TRACE(e.packet);
    Packet packet = node_.ReadPacket(e.packet);
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), e.messages);
  }
  for (const char* list : {"out/00ea0007.flo", "out/00ea0007.clo",
                           "out/00ea0007.hlo", "out/00ea0007.req"}) {
    EXPECT_TRUE(node_.Exists(list)) << list;
  }
}

TEST_F(PassEndToEnd, AppendingAddsExactlyThePackedMessage) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  ASSERT_EQ(node_.Run().exitCode, 4);
  std::string first = node_.Read("out/00ea0007.out");

  Message second = ToNode(7);
  second.to = "Bob Second";
  second.origNode = 2;
  node_.AddMessage(2, second);
  ASSERT_EQ(node_.Run().exitCode, 4);
  std::string both = node_.Read("out/00ea0007.out");

  Packet packet = ParsePacket(both);
  ASSERT_EQ(packet.messages.size(), 2u) << packet.error;
  EXPECT_EQ(packet.messages[1].toUserName, "Bob Second");
  EXPECT_EQ(packet.messages[1].origNode, 2);
  EXPECT_EQ(both, first.substr(0, first.size() - 2) + packet.messages[1].bytes +
                      std::string(2, '\0'));
}

TEST_F(PassEndToEnd, PacketFileShorterThanItsEndMarkerIsStartedAfresh) {
  for (std::string stub : {std::string(), std::string(1, '\0')}) {
    SCOPED_TRACE(stub.size());
    Node node;
    node.WriteControl();
    node.dir().Write("out/00ea0007.out", stub);
    node.AddMessage(1, ToNode(7));

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket("out/00ea0007.out");
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.header.destNode, 7);
    EXPECT_EQ(packet.messages.size(), 1u);
  }
}

TEST_F(PassEndToEnd, PackedTextAlwaysEndsWithOneNul) {
  struct Case {
    const char* name;
    bool local;
    std::string text;
    std::string packed;  // without the final NUL
  } cases[] = {
      {"CR NUL, Via", false, WithNul("Hi\r"), "Hi\r" + kVia},
      {"x NUL, Via", false, WithNul("Hi"), "Hi\r" + kVia},
      {"x, Via", false, "Hi", "Hi\r" + kVia},
      {"empty, Via", false, "", "\r" + kVia},
      {"soft CR NUL, Via", false, WithNul("Hi\x8d"), "Hi\x8d" + kVia},
      {"CR NUL", true, WithNul("Hi\r"), "Hi\r"},
      {"x NUL", true, WithNul("Hi"), "Hi"},
      {"x", true, "Hi", "Hi"},
      {"empty", true, "", ""},
      {"NUL inside", true, WithNul(WithNul("Hi") + "there\r"), "Hithere\r"},
      {"AREA: without NUL", false, "AREA:TEST\rHi", "AREA:TEST\rHi"},
      {"AREA: with bytes after its NUL", true,
       WithNul(WithNul("AREA:TEST\rHi\r") + "junk"), "AREA:TEST\rHi\r"},
  };
  node_.WriteControl();
  unsigned number = 1;
  for (const Case& c : cases) {
    Message m = ToNode(7);
    if (c.local) m = Local(m);
    m.text = c.text;
    node_.AddMessage(number++, m);
  }
  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(packet.error, "");
  ASSERT_EQ(packet.messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(packet.messages[i].text, cases[i].packed);
  }
}

TEST_F(PassEndToEnd, HeaderStringsEndWithinTheirFields) {
  node_.WriteControl();
  Message full = ToNode(7);
  full.dateTime = std::string(20, 'D');
  full.to = std::string(36, 'T');
  full.from = std::string(36, 'F');
  full.subject = std::string(72, 'S');
  node_.AddMessage(1, full);
  Message fitting = full;
  fitting.dateTime.pop_back();
  fitting.to.pop_back();
  fitting.from.clear();
  fitting.subject.pop_back();
  node_.AddMessage(2, fitting);
  // Eighteen names and their blanks would take 72 bytes without the NUL.
  Message attach = full;
  attach.attribute = kFileAttached;
  std::string names;
  for (int i = 0; i < 18; ++i) names += "X.Z ";
  attach.subject = names.substr(0, 71) + ",";
  node_.AddMessage(3, attach);

  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(packet.error, "");
  ASSERT_EQ(packet.messages.size(), 3u);
  for (int i : {0, 1}) {
    const PackedMessage& m = packet.messages[i];
    EXPECT_EQ(m.dateTime, std::string(19, 'D'));
    EXPECT_EQ(m.toUserName, std::string(35, 'T'));
    EXPECT_EQ(m.subject, std::string(71, 'S'));
  }
  EXPECT_EQ(packet.messages[0].fromUserName, std::string(35, 'F'));
  EXPECT_EQ(packet.messages[1].fromUserName, "");
  EXPECT_EQ(packet.messages[2].subject, names.substr(0, 71));
}

TEST_F(PassEndToEnd, FailedPacketWriteLeavesPacketsValidAndMessagesUnkilled) {
  namespace fs = std::filesystem;
  // What stands where the pass wants to write: a directory, a file, or a
  // limit on file sizes that the failing message's packet exceeds.
  enum Blocker { kDirectory, kFile, kFullDisk };
  struct Case {
    const char* name;
    std::uint16_t net;
    std::uint16_t node;
    const char* lines;  // control lines of the failing message
    std::uint16_t attribute;
    const char* blocked;
    Blocker blocker;
    int exitCode;
  } cases[] = {
      {"packet name taken by a directory", 234, 8, "", 0, "out/00ea0008.out",
       kDirectory, 5},
      {"point directory name taken by a file", 234, 5, "\x01TOPT 6\r", 0,
       "out/00ea0005.pnt", kFile, 3},
      {"zone directory name taken by a file", 250, 1,
       "\x01INTL 2:250/1 1:300/1\r", 0, "out.002", kFile, 3},
      {"file size limit", 234, 8, "", 0, "out/00ea0008.out", kFullDisk, 101},
      // The packet is complete when its list fails; the message stays.
      {"attach list name taken by a directory", 234, 8, "", kFileAttached,
       "out/00ea0008.flo", kDirectory, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl("FORWARD Kill\n");
    std::string blocked = node.path() + "/" + c.blocked;
    if (c.blocker == kDirectory) node.dir().MakeDirectory(c.blocked);
    if (c.blocker == kFile) node.dir().Write(c.blocked, "x");
    fs::file_type blockedType = fs::symlink_status(blocked).type();
    node.AddMessage(1, ToNode(7));
    Message failing = ToNode(c.node);
    failing.destNet = c.net;
    failing.attribute = c.attribute;
    failing.text = WithNul(
        std::string(c.lines) + "Hi\r" +
        (c.blocker == kFullDisk ? std::string(4000, 'x') : std::string()));
    node.AddMessage(2, failing);
    node.AddMessage(3, ToNode(7));

    BinaryResult result =
        node.Run("UTC", c.blocker == kFullDisk ? std::optional<long>(2000)
                                               : std::nullopt);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.err.starts_with("Runtime error " +
                                       std::to_string(c.exitCode) + ": "))
        << result.err;
    // The error names the file by its host path.
    if (c.blocker == kDirectory) {
      EXPECT_TRUE(result.err.ends_with(" " + blocked + ": Is a directory\n"))
          << result.err;
    }
    // The run takes its whole unfinished batch back: the packet it
    // created for message 1 goes, and every message stays as it was, with
    // no busy flag and no journal left.
    EXPECT_FALSE(node.Exists("out/00ea0007.out"));
    // Only a packet the failed write created itself goes again.
    EXPECT_TRUE(fs::symlink_status(blocked).type() == blockedType)
        << c.blocked << " was removed or replaced";
    EXPECT_EQ(node.Read("mail/1.MSG"), ToNode(7).Bytes());
    EXPECT_EQ(node.Read("mail/2.MSG"), failing.Bytes());
    EXPECT_EQ(node.Read("mail/3.MSG"), ToNode(7).Bytes());
    EXPECT_FALSE(node.Exists("out/00ea0007.bsy"));
    EXPECT_FALSE(node.Exists("out/00ea0008.bsy"));
    // The log ends with the error, what was taken back and the exit code.
    Lines log = node.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), " Msg Killed"), 0);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3],
              " " + result.err.substr(0, result.err.size() - 1));
    EXPECT_EQ(log[log.size() - 2],
              " Unfinished batch taken back: 1 message stays for the next run");
    EXPECT_EQ(log.back(), "End, Exit (" + std::to_string(c.exitCode) + ")");
    // The next run, with the obstacle gone, packs every message once.
    fs::remove_all(blocked);
    BinaryResult next = node.Run();
    EXPECT_EQ(next.exitCode, 4) << next.out << next.err;
    EXPECT_EQ(node.ReadPacket("out/00ea0007.out").messages.size(), 2u);
  }
}

// An existing packet whose status cannot be read is never started over:
// the run stops before writing to it, and the next run appends.
TEST_F(PassEndToEnd, PacketWhoseStatusCannotBeReadIsKeptWhole) {
  node_.WriteControl("FORWARD Kill\n");
  node_.AddMessage(1, ToNode(7));
  ASSERT_EQ(node_.Run().exitCode, 4);
  const std::string packet = node_.Read("out/00ea0007.out");
  node_.AddMessage(2, ToNode(7));
  std::vector<std::string> failStat =
      FailSyscallsOn(node_.path() + "/out/00ea0007.out", "%%stat", "EIO");
  if (failStat.empty()) GTEST_SKIP() << "strace cannot trace here";

  BinaryResult failed = RunBinary(
      {.directory = node_.path(),
       .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
       .fakeTime = kNow,
       .wrapper = failStat});
  EXPECT_NE(failed.exitCode, 4) << failed.err;
  EXPECT_TRUE(failed.err.starts_with("Runtime error ")) << failed.err;
  EXPECT_EQ(node_.Read("out/00ea0007.out"), packet);
  EXPECT_EQ(node_.Read("mail/2.MSG"), ToNode(7).Bytes());

  EXPECT_EQ(node_.Run().exitCode, 4);
  Packet after = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.messages.size(), 2u);
  EXPECT_FALSE(node_.Exists("mail/2.MSG"));
}

// A stop after a message went into its packet and before it is finished
// puts the packet and its lists back, so the next run packs it once.
TEST_F(PassEndToEnd, StopBeforeTheMessageIsFinishedLeavesItToBePackedOnce) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool blockList;                     // a directory where the list goes
    std::optional<long> fileSizeLimit;  // cuts the append to the list
  } cases[] = {
      {"attach list name taken by a directory", true, std::nullopt},
      {"attach list cut by a file size limit", false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl("FORWARD Kill\nNAMES\nPat User .6\nEND\n");
    node.dir().Write("in/NODEDIFF.A42", "diff");
    node.AddMessage(1, Message{});  // packed into the point's packet first
    Message attach;
    attach.attribute = kFileAttached | kCrash;
    attach.subject = "NODEDIFF.A42";
    node.AddMessage(2, attach);
    const std::string list = "out/00ea0005.pnt/00000006.clo";
    const std::string earlier = "^" + std::string(2990, 'x') + "\r\n";
    if (c.blockList) node.dir().MakeDirectory(list);
    if (c.fileSizeLimit) node.dir().Write(list, earlier);

    BinaryResult failed = node.Run("UTC", c.fileSizeLimit);
    EXPECT_NE(failed.exitCode, 4);
    EXPECT_TRUE(failed.err.starts_with("Runtime error ")) << failed.err;
    EXPECT_TRUE(node.Exists("mail/2.MSG"));
    EXPECT_FALSE(node.Exists("out/00ea0005.pnt/00000006.cut"));
    if (c.blockList) fs::remove(node.path() + "/" + list);
    if (c.fileSizeLimit) {
      EXPECT_EQ(node.Read(list), earlier);
    }

    EXPECT_EQ(node.Run().exitCode, 4);
    Packet packet = node.ReadPacket("out/00ea0005.pnt/00000006.cut");
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(node.TextLines(list).back(),
              "^" + node.path() + "/in/NODEDIFF.A42");
    EXPECT_FALSE(node.Exists("mail/2.MSG"));
  }
}

// While a mailer is in session with a system it holds that system's busy
// flag: Kelvarin leaves the mail for it as it is and packs it next run; its
// own flags are gone when the run ends.
TEST_F(PassEndToEnd, MailForABusyRouteWaitsForTheNextRun) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  node_.AddMessage(2, ToNode(8));
  node_.dir().Write("out/00ea0007.bsy", "binkd");
  std::string before = node_.Read("mail/1.MSG");

  BinaryResult busy = node_.Run();
  EXPECT_EQ(busy.exitCode, 4);
  EXPECT_NE(busy.out.find("Message #001 to 1:234/7.0 is busy, left for the "
                          "next run\n"),
            std::string::npos)
      << busy.out;
  EXPECT_EQ(node_.Read("mail/1.MSG"), before);
  EXPECT_FALSE(node_.Exists("out/00ea0007.out"));
  EXPECT_TRUE(node_.Exists("out/00ea0008.out"));
  EXPECT_FALSE(node_.Exists("out/00ea0008.bsy"));
  Lines log = node_.LogLines();
  EXPECT_EQ(log[1], " Msg #1 to 1:234/7.0 is busy, left for the next run");

  // A flag left 13 hours ago by a program that died is taken over.
  std::tm old{};
  old.tm_year = 2026 - 1900;
  old.tm_mon = 11;
  old.tm_mday = 7;
  old.tm_hour = 23;
  old.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&old);
  ::utime((node_.path() + "/out/00ea0007.bsy").c_str(), &times);
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_EQ(node_.ReadPacket("out/00ea0007.out").messages.size(), 1u);
  EXPECT_FALSE(node_.Exists("out/00ea0007.bsy"));
}

// A busy flag that is a directory keeps its route busy, with one line on
// the screen and in the log however many messages wait, and the run goes
// on with the other routes. A flag whose process runs and wrote it is never
// taken over, however old the clock makes it; the status says the same. A
// link that leads nowhere goes by its own age: an old one is removed
// itself (nothing is made where it leads), a young one keeps its route
// busy.
TEST_F(PassEndToEnd, OddAndLiveFlagsKeepTheirRoutesBusyAndTheRunGoesOn) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  node_.AddMessage(2, ToNode(7));
  node_.AddMessage(3, ToNode(8));
  node_.AddMessage(4, ToNode(9));
  node_.AddMessage(5, ToNode(10));
  node_.AddMessage(6, ToNode(11));
  const std::string before = node_.Read("mail/1.MSG");
  node_.dir().MakeDirectory("out/00ea0007.bsy");
  SetFileTimeUtc(node_.path() + "/out/00ea0007.bsy", 2026, 12, 7, 11, 0, 0);
  // This test's process started before it writes the flag; the runs see
  // the clock 13 hours after the write.
  const std::string pid = std::to_string(::getpid());
  node_.dir().Write("out/00ea0009.bsy", pid + "\n");
  struct stat written {};
  ASSERT_EQ(::stat((node_.path() + "/out/00ea0009.bsy").c_str(), &written), 0);
  std::time_t later = written.st_mtime + 13 * 3600;
  std::tm parts{};
  gmtime_r(&later, &parts);
  char laterText[32];
  std::strftime(laterText, sizeof laterText, "%Y-%m-%d %H:%M:%S", &parts);
  // The links' own times: two days and one hour before the runs' clock.
  const std::string nowhere = node_.path() + "/nowhere.bsy";
  for (const auto& [link, age] :
       {std::pair{"out/00ea000a.bsy", 48 * 3600}, {"out/00ea000b.bsy", 3600}}) {
    const std::string path = node_.path() + "/" + link;
    ASSERT_EQ(::symlink(nowhere.c_str(), path.c_str()), 0);
    timespec times[2] = {{later - age, 0}, {later - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW),
              0);
  }
  auto run = [&](std::vector<std::string> arguments) {
    return RunBinary({.directory = node_.path(),
                      .arguments = std::move(arguments),
                      .environment = {{"TZ", "UTC"}},
                      .fakeTime = std::string(laterText)});
  };

  BinaryResult result = run({});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  const std::string oddLine = "Busy flag " + node_.path() +
                              "/out/00ea0007.bsy is a directory: 1:234/7.0 "
                              "stays busy until it is removed";
  const std::string& out = result.out;
  std::size_t first = out.find(oddLine + "\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(oddLine, first + 1), std::string::npos) << out;
  for (const char* line :
       {"Message #001 to 1:234/7.0 is busy, left for the next run\n",
        "Message #002 to 1:234/7.0 is busy, left for the next run\n",
        "Message #004 to 1:234/9.0 is busy, left for the next run\n",
        "Message #006 to 1:234/11.0 is busy, left for the next run\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // Dated at the run's clock, which is not the fixture's.
  Lines log = node_.LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& line) {
                            return line.ends_with("Kelvarin  " + oddLine);
                          }),
            1);
  EXPECT_EQ(node_.Read("mail/1.MSG"), before);
  EXPECT_EQ(node_.ReadPacket("out/00ea0008.out").messages.size(), 1u);
  EXPECT_EQ(node_.ReadPacket("out/00ea000a.out").messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(node_.path() + "/out/00ea000a.bsy")));
  EXPECT_FALSE(node_.Exists("nowhere.bsy"));
  EXPECT_TRUE(std::filesystem::is_symlink(node_.path() + "/out/00ea000b.bsy"));
  EXPECT_FALSE(node_.Exists("out/00ea0007.out"));
  EXPECT_FALSE(node_.Exists("out/00ea0009.out"));
  EXPECT_TRUE(
      std::filesystem::is_directory(node_.path() + "/out/00ea0007.bsy"));
  EXPECT_EQ(node_.Read("out/00ea0009.bsy"), pid + "\n");

  BinaryResult status = run({"--status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("  00ea0009.bsy  busy for 13h: kelvarin_tests " +
                            pid + ", running\n"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find(": a directory (never taken over: the route "
                            "stays busy until it is removed)\n"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("  00ea000b.bsy  busy for 1h: a symbolic link\n"),
            std::string::npos)
      << status.out;
  EXPECT_EQ(status.out.find("stale"), std::string::npos) << status.out;
}

// A route found busy costs the run one journal record and its sync, not
// one per message: ten times the messages for busy routes make the same
// number of sync calls.
TEST_F(PassEndToEnd, MailForBusyRoutesCostsTheSameSyncsHoweverMuch) {
  auto syncCalls = [](int messages) -> std::optional<int> {
    Node node;
    node.WriteControl();
    for (int i = 1; i <= messages; ++i)
      node.AddMessage(i, ToNode(i % 2 ? 7 : 8));
    node.dir().Write("out/00ea0007.bsy", "binkd");
    node.dir().Write("out/00ea0008.BSY", "binkd");
    const std::string trace = node.path() + "/syncs.txt";
    std::vector<std::string> wrapper =
        TraceSyscalls(trace, "fdatasync,fsync,syncfs");
    if (wrapper.empty()) return std::nullopt;
    BinaryResult run = RunBinary(
        {.directory = node.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    Lines log = node.LogLines();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) {
                        return line.ends_with("is busy, left for the next run");
                      }),
        messages);
    // One line for each call; a call another thread interrupted goes on in
    // a "resumed" line of its own, which names no call.
    int calls = 0;
    std::istringstream lines(node.Read("syncs.txt"));
    for (std::string line; std::getline(lines, line);) {
      for (const char* call : {"fdatasync(", "fsync(", "syncfs("})
        if (line.find(call) != std::string::npos) ++calls;
    }
    return calls;
  };
  std::optional<int> few = syncCalls(20);
  if (!few) GTEST_SKIP() << "strace cannot trace here";
  EXPECT_GT(*few, 0);
  EXPECT_EQ(syncCalls(200), few);
}

// A file with no packet header to keep (cut short, or a header of no
// type-2 packet) would make every message appended to it unreadable: it is
// set aside whole under a name the mailer does not send, and a new packet
// is started.
TEST_F(PassEndToEnd, FileWithoutAPacketHeaderIsSetAsideAndANewOneStarted) {
  node_.WriteControl();
  struct Case {
    std::string contents;
    const char* says;
  } cases[] = {
      {std::string(40, '\0'), "was cut short"},
      {std::string(100, 'x'), "has no type-2 packet header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    node_.dir().Write("out/00ea0007.out", c.contents);
    node_.AddMessage(1, ToNode(7));
    BinaryResult result = node_.Run();
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(node_.Read("out/00ea0007.bad"), c.contents);
    Packet packet = node_.ReadPacket("out/00ea0007.out");
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), 1u);
    const std::string line =
        AtNode("Packet @/out/00ea0007.out " + std::string(c.says) +
                   ", set aside as @/out/00ea0007.bad",
               node_);
    EXPECT_NE(result.out.find("\r" + line + "\n"), std::string::npos)
        << result.out;
    Lines log = node_.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], " " + line);
    std::filesystem::remove(node_.path() + "/out/00ea0007.bad");
    std::filesystem::remove(node_.path() + "/kelvarin.log");
  }
}

// A packet whose last append was cut (a kill, a power cut that left the
// new size with NULs for data) keeps its complete messages: it is cut back
// behind them and ended, what it loses is kept aside, and new mail goes
// right behind the kept messages, where every reader finds it.
TEST_F(PassEndToEnd, DamagedPacketKeepsItsCompleteMessagesAndTakesNewMail) {
  struct Case {
    const char* name;
    std::string tail;  // what the damage left behind the two messages
  } cases[] = {
      {"NUL run", std::string(302, '\0')},
      {"message cut short", ""},  // the first 40 bytes of a message
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl("FORWARD Kill\n");
    node.AddMessage(1, ToNode(7));
    node.AddMessage(2, ToNode(7));
    ASSERT_EQ(node.Run().exitCode, 4);
    std::string kept = node.Read("out/00ea0007.out");
    kept.resize(kept.size() - 2);
    if (c.tail.empty())
      c.tail =
          node.ReadPacket("out/00ea0007.out").messages[0].bytes.substr(0, 40);
    node.dir().Write("out/00ea0007.out", kept + c.tail);
    Message next = ToNode(7);
    next.subject = "After the repair";
    node.AddMessage(3, next);

    BinaryResult result = node.Run();
    EXPECT_EQ(result.exitCode, 4) << result.err;
    const std::string line = AtNode(
        "Packet @/out/00ea0007.out repaired: 2 complete messages kept, " +
            std::to_string(c.tail.size()) +
            " bytes set aside as @/out/00ea0007.bad",
        node);
    EXPECT_NE(result.out.find("\r" + line + "\n"), std::string::npos)
        << result.out;
    Lines log = node.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), " " + line), log.end());
    EXPECT_EQ(node.Read("out/00ea0007.bad"), c.tail);
    const std::string repaired = node.Read("out/00ea0007.out");
    EXPECT_TRUE(repaired.starts_with(kept));
    Packet packet = ParsePacket(repaired);
    EXPECT_EQ(packet.error, "");
    ASSERT_EQ(packet.messages.size(), 3u);
    EXPECT_EQ(packet.messages[2].subject, "After the repair");
    EXPECT_FALSE(node.Exists("mail/3.MSG"));
    // crashmail tosses all three when the node goes.
  }
}

// An open that creates a file and then cannot read its status leaves no
// empty file: neither an empty packet for the mailer nor a busy flag that
// would hold the route's mail for 12 hours. The next run packs the
// message.
TEST_F(PassEndToEnd, FileThatFailsRightAfterItsCreationLeavesNothing) {
  struct Case {
    const char* file;
    // The call that fails: the status read right after a packet's open
    // (fstat, which glibc makes a newfstatat; strace counts each call
    // apart, so statx, which reads a path's status, is left out); a busy
    // flag is made under another name and linked to its own, which fails.
    const char* syscalls;
  } cases[] = {
      {"out/00ea0007.out", "fstat,newfstatat"},
      {"out/00ea0007.bsy", "link,linkat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Node node;
    node.WriteControl("FORWARD Kill\n");
    node.AddMessage(1, ToNode(7));
    std::vector<std::string> failStat =
        FailSyscallsOn(node.path() + "/" + c.file, c.syscalls, "EIO", "1");
    if (failStat.empty()) GTEST_SKIP() << "strace cannot trace here";

    BinaryResult failed = RunBinary(
        {.directory = node.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = failStat});
    EXPECT_EQ(failed.err,
              AtNode("Runtime error 101: cannot create @/" +
                         std::string(c.file) + ": Input/output error\n",
                     node));
    EXPECT_FALSE(node.Exists("out/00ea0007.out"));
    EXPECT_FALSE(node.Exists("out/00ea0007.bsy"));
    for (const auto& entry :
         std::filesystem::directory_iterator(node.path() + "/out")) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
    EXPECT_EQ(node.Read("mail/1.MSG"), ToNode(7).Bytes());

    EXPECT_EQ(node.Run().exitCode, 4);
    EXPECT_EQ(node.ReadPacket("out/00ea0007.out").messages.size(), 1u);
    EXPECT_FALSE(node.Exists("mail/1.MSG"));
  }
}

// A file among the messages that is no message (cut short, empty) is named
// and left alone; the mail behind it goes. A FIFO, a link to a device or a
// directory is no entry of the scan at all (it is no ordinary file), so it
// neither blocks the run nor feeds it. Beside a message of the same DOS name
// it is the entry the pass opens (its exact case wins), and it is named and
// left alone as well, with the message.
TEST_F(PassEndToEnd, FilesThatAreNoMessagesAreSkippedAndTheRunGoesOn) {
  namespace fs = std::filesystem;
  node_.WriteControl("FORWARD Kill\n");
  node_.AddMessage(1, ToNode(7));
  node_.dir().Write("mail/2.MSG", std::string(100, 'x'));
  node_.dir().Write("mail/3.MSG", "");
  ASSERT_EQ(::mkfifo((node_.path() + "/mail/4.MSG").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", node_.path() + "/mail/5.MSG");
  node_.AddMessage(6, ToNode(7));
  node_.dir().MakeDirectory("mail/7.MSG");
  node_.AddMessageFile("8.msg", ToNode(7));
  node_.dir().MakeDirectory("mail/8.MSG");
  node_.AddMessageFile("9.msg", ToNode(7));
  ASSERT_EQ(::mkfifo((node_.path() + "/mail/9.MSG").c_str(), 0644), 0);

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.err;
  std::string mail = node_.path() + "/mail/";
  for (const std::string& line :
       {"Message #002 skipped, " + mail +
            "2.MSG: shorter than a message header",
        "Message #008 skipped, " + mail + "8.MSG: Is a directory",
        "Message #009 skipped, " + mail + "9.MSG: not a regular file"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << result.out;
  }
  EXPECT_EQ(node_.LogLines(),
            (Lines{"Begin v1.50", " PassThru Msg to Ann Other @ 1:234/7.0",
                   " Msg from John Doe @ 1:300/1.0", " Msg Killed",
                   " Skipped " + mail + "2.MSG: shorter than a message header",
                   " Skipped " + mail + "3.MSG: shorter than a message header",
                   " PassThru Msg to Ann Other @ 1:234/7.0",
                   " Msg from John Doe @ 1:300/1.0", " Msg Killed",
                   " Skipped " + mail + "8.MSG: Is a directory",
                   " Skipped " + mail + "9.MSG: not a regular file",
                   "End, Exit (4)"}));
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(packet.error, "");
  EXPECT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(node_.Read("mail/2.MSG"), std::string(100, 'x'));
  EXPECT_EQ(node_.Read("mail/3.MSG"), "");
  EXPECT_TRUE(fs::is_fifo(node_.path() + "/mail/4.MSG"));
  EXPECT_TRUE(fs::is_symlink(node_.path() + "/mail/5.MSG"));
  EXPECT_TRUE(fs::is_directory(node_.path() + "/mail/7.MSG"));
  EXPECT_EQ(node_.Read("mail/8.msg"), ToNode(7).Bytes());
  EXPECT_EQ(node_.Read("mail/9.msg"), ToNode(7).Bytes());
}

// A message file the run may not open (a tosser run as root leaves 0600
// files) or whose data the disk cannot give is one message lost to this
// run, not the mail behind it: it is named with why, left as it is, and
// the messages before and after it are packed; the exit code tells of the
// mail packed. The next run, once the file is readable, packs it.
TEST_F(PassEndToEnd, UnreadableMessageIsSkippedAndTheOthersArePacked) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* why;
    bool permission;  // else the disk fails the read
  } cases[] = {
      {"not permitted", "cannot be opened: Permission denied", true},
      {"a read error", "cannot be read: Input/output error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.WriteControl("FORWARD Kill\n");
    for (unsigned number : {11u, 12u, 13u}) node.AddMessage(number, ToNode(7));
    const std::string unreadable = node.path() + "/mail/12.MSG";
    std::vector<std::string> wrapper;
    if (c.permission) {
      std::optional<std::vector<std::string>> user = Unprivileged(node.path());
      if (!user) GTEST_SKIP() << "cannot run as an unprivileged user";
      wrapper = *user;
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(unreadable.c_str(), 0, 0), 0);
        fs::permissions(unreadable, fs::perms(0600));
      } else {
        fs::permissions(unreadable, fs::perms::none);
      }
    } else {
      wrapper = FailSyscallsOn(unreadable, "read,pread64", "EIO");
      if (wrapper.empty()) GTEST_SKIP() << "strace cannot trace here";
    }

    BinaryResult result = RunBinary(
        {.directory = node.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
    EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
    const std::string where = unreadable + ": " + c.why;
    EXPECT_NE(result.out.find("Message #012 skipped, " + where + "\n"),
              std::string::npos)
        << result.out;
    const Lines log = node.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), " Skipped " + where),
              log.end());
    Packet packet = node.ReadPacket("out/00ea0007.out");
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.messages.size(), 2u);
    EXPECT_FALSE(node.Exists("mail/11.MSG"));
    EXPECT_FALSE(node.Exists("mail/13.MSG"));

    // Handed back to the node's owner, it goes with the next run.
    struct stat owner {};
    ASSERT_EQ(::stat(node.path().c_str(), &owner), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(unreadable.c_str(), owner.st_uid, owner.st_gid), 0);
    }
    fs::permissions(unreadable, fs::perms(0644));
    EXPECT_EQ(node.Read("mail/12.MSG"), ToNode(7).Bytes());
    if (!c.permission) wrapper.clear();
    EXPECT_EQ(RunBinary({.directory = node.path(),
                         .environment = {{"TZ", "UTC"}},
                         .fakeTime = kNow,
                         .wrapper = wrapper})
                  .exitCode,
              4);
    EXPECT_FALSE(node.Exists("mail/12.MSG"));
  }
}

// A link to nothing or a loop of links in the mail directory is no message
// and no reason to stop: the directory is read and the mail in it goes.
TEST_F(PassEndToEnd, LinksToNothingAmongTheMessagesAreNoMessages) {
  namespace fs = std::filesystem;
  node_.WriteControl("FORWARD Kill\n");
  node_.AddMessage(1, ToNode(7));
  const std::string mail = node_.path() + "/mail/";
  fs::create_symlink("nowhere", mail + "9.msg");
  fs::create_symlink("loop", mail + "loop");
  fs::create_symlink("3.MSG", mail + "3.MSG");
  node_.AddMessage(4, ToNode(7));

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(result.err, "");
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  EXPECT_EQ(packet.error, "");
  EXPECT_EQ(packet.messages.size(), 2u);
  EXPECT_FALSE(node_.Exists("mail/1.MSG"));
  EXPECT_FALSE(node_.Exists("mail/4.MSG"));
  for (const char* link : {"9.msg", "loop", "3.MSG"})
    EXPECT_TRUE(fs::is_symlink(mail + link)) << link;
}

// The node directory or a zone directory holding a link to nothing, or one
// whose listing fails, answers lookups by name: the run finds and creates
// its files there (log, lock, busy flags, packets) and packs its mail.
TEST_F(PassEndToEnd, DirectoryWithALinkToNothingOrNoListingStillTakesMail) {
  struct Case {
    const char* name;
    const char* link;        // a link to nothing, or ""
    const char* unlistable;  // a directory whose reading fails, or ""
  } cases[] = {
      {"link to nothing in the node directory", "stale", ""},
      {"link to nothing in the zone directory", "out.002/stale", ""},
      {"zone directory that cannot be read", "", "out.002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.dir().MakeDirectory("out.002");
    node.WriteControl("FORWARD Kill\n");
    Message toZoneTwo = ToNode(1);
    toZoneTwo.destNet = 250;
    toZoneTwo.text = WithNul("\x01INTL 2:250/1 1:300/1\rHi\r");
    node.AddMessage(1, toZoneTwo);
    node.AddMessage(2, ToNode(7));
    if (*c.link != '\0')
      std::filesystem::create_symlink("nowhere", node.path() + "/" + c.link);
    std::vector<std::string> wrapper;
    if (*c.unlistable != '\0') {
      wrapper =
          FailSyscallsOn(node.path() + "/" + c.unlistable, "getdents64", "EIO");
      if (wrapper.empty()) continue;  // strace cannot trace here
    }

    BinaryResult result = RunBinary(
        {.directory = node.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(node.ReadPacket("out.002/00fa0001.out").messages.size(), 1u);
    EXPECT_EQ(node.ReadPacket("out/00ea0007.out").messages.size(), 1u);
    EXPECT_FALSE(node.Exists("mail/1.MSG"));
    EXPECT_FALSE(node.Exists("mail/2.MSG"));
    Lines log = node.LogLines();
    EXPECT_EQ(log.empty() ? "" : log.back(), "End, Exit (4)");
  }
}

}  // namespace kelvarin
