// Runs of the real binary stopped from outside: a stop signal ends the run
// between two messages with everything it did complete and durable; a kill
// leaves a journal and busy flags that the next run finishes and removes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// Every message of `node` to 1:234/7 or 1:234/8, each in its packets once.
void ExpectEachPackedOnce(const Node& node, std::size_t messages) {
  std::size_t packed = 0;
  for (const char* packet : {"out/00ea0007.out", "out/00ea0008.out"}) {
    if (!node.Exists(packet)) continue;
    Packet read = node.ReadPacket(packet);
    EXPECT_EQ(read.error, "") << packet;
    packed += read.messages.size();
  }
  EXPECT_EQ(packed, messages);
}

// The busy flags left anywhere under out/.
Lines FlagsLeft(const Node& node) {
  Lines flags;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(node.path() + "/out")) {
    std::string name = entry.path().filename();
    for (char& ch : name) ch = static_cast<char>(std::tolower(ch));
    if (name.ends_with(".bsy")) flags.push_back(entry.path());
  }
  return flags;
}

class StopEndToEnd : public PassEndToEnd {
 protected:
  // Our node with FORWARD Kill and three messages passing through to two
  // nodes, so that a finished message leaves the mail directory.
  void MakeNode() {
    node_.WriteControl("FORWARD Kill\r\n");
    node_.AddMessage(1, ToNode(7));
    node_.AddMessage(2, ToNode(8));
    node_.AddMessage(3, ToNode(7));
  }

  BinaryResult RunWrapped(const std::vector<std::string>& wrapper) {
    return RunBinary(
        {.directory = node_.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
  }
};

}  // namespace

// SIGTERM, SIGINT or SIGHUP while message 2 is read: message 2 is finished,
// the run ends with 128 + the signal, says so on the screen and in the log,
// and leaves neither busy flags nor a journal; the next run packs message 3.
TEST_F(StopEndToEnd, StopSignalEndsTheRunBetweenMessages) {
  const struct {
    const char* signal;
    int exitCode;
  } cases[] = {{"TERM", 143}, {"INT", 130}, {"HUP", 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    Node node;
    node.WriteControl("FORWARD Kill\r\n");
    node.AddMessage(1, ToNode(7));
    node.AddMessage(2, ToNode(8));
    node.AddMessage(3, ToNode(7));
    std::vector<std::string> wrapper =
        SignalOnSyscall(node.path() + "/mail/2.MSG", "openat", c.signal);
    if (wrapper.empty()) GTEST_SKIP() << "strace cannot trace here";

    BinaryResult stopped = RunBinary(
        {.directory = node.path(),
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
    EXPECT_EQ(stopped.exitCode, c.exitCode) << stopped.err;
    std::string line = std::string("Stopped by SIG") + c.signal;
    EXPECT_NE(stopped.out.find(line + "\n"), std::string::npos) << stopped.out;
    Lines log = node.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], " " + line);
    EXPECT_EQ(log.back(), "End, Exit (" + std::to_string(c.exitCode) + ")");
    EXPECT_FALSE(node.Exists("mail/1.MSG"));
    EXPECT_FALSE(node.Exists("mail/2.MSG"));
    EXPECT_TRUE(node.Exists("mail/3.MSG"));
    EXPECT_EQ(FlagsLeft(node), Lines{});

    BinaryResult next = node.Run();
    EXPECT_EQ(next.exitCode, 4);
    EXPECT_EQ(next.out.find("Recovered"), std::string::npos) << next.out;
    EXPECT_FALSE(node.Exists("mail/3.MSG"));
    ExpectEachPackedOnce(node, 3);
  }
}

// Killed after the first message went into its packet and before it was
// marked: the busy flags (holding the process id) and the journal stay;
// the next run removes the flags of the dead run, says so, and packs every
// message once.
TEST_F(StopEndToEnd, KilledRunIsTakenBackAndItsFlagsRemovedByTheNext) {
  MakeNode();
  std::vector<std::string> wrapper =
      SignalOnSyscall(node_.path() + "/mail/2.MSG", "openat", "KILL");
  if (wrapper.empty()) GTEST_SKIP() << "strace cannot trace here";

  BinaryResult killed = RunWrapped(wrapper);
  EXPECT_NE(killed.exitCode, 4);
  EXPECT_TRUE(node_.Exists("mail/1.MSG"));
  EXPECT_TRUE(node_.Exists("kelvarin.jnl"));
  Lines flags = FlagsLeft(node_);
  ASSERT_EQ(flags, Lines{node_.path() + "/out/00ea0007.bsy"});
  std::string pid = node_.Read("out/00ea0007.bsy");
  EXPECT_TRUE(pid.size() >= 2 && pid.back() == '\n' &&
              pid.find_first_not_of("0123456789") == pid.size() - 1)
      << pid;

  BinaryResult next = node_.Run();
  EXPECT_EQ(next.exitCode, 4) << next.err;
  // The packing was gathered in memory, its undo record not yet needed:
  // nothing of it reached the disk to take back.
  EXPECT_NE(next.out.find("Recovered from a stopped run: 0 changes "
                          "completed, 0 taken back\n"),
            std::string::npos)
      << next.out;
  Lines log = node_.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      " Removed busy flag " + flags[0] + " of a stopped run"),
            log.end());
  for (unsigned n : {1, 2, 3}) {
    EXPECT_FALSE(node_.Exists("mail/" + std::to_string(n) + ".MSG"));
  }
  ExpectEachPackedOnce(node_, 3);
  EXPECT_EQ(FlagsLeft(node_), Lines{});
}

// Another program's flag keeps the route busy in upper case too, and a
// Kelvarin run waiting for the node's lock is stopped by SIGTERM at once.
TEST_F(StopEndToEnd, UpperCaseFlagCountsAndTheLockWaitEndsOnASignal) {
  MakeNode();
  node_.dir().Write("out/00EA0007.BSY", "4711\n");
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_TRUE(node_.Exists("mail/1.MSG"));
  EXPECT_FALSE(node_.Exists("mail/2.MSG"));
  EXPECT_FALSE(node_.Exists("out/00ea0007.out"));
  EXPECT_TRUE(node_.Exists("out/00EA0007.BSY"));

  int lock =
      ::open((node_.path() + "/kelvarin.lck").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // Not under faketime, whose wrapper process would take the signal.
  BackgroundProgram waiting(
      {.directory = node_.path(),
       .environment = {{"TZ", "UTC"}, {"KELVARIN_LOCK_WAIT", "60"}}});
  ASSERT_TRUE(waiting.started());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto asked = std::chrono::steady_clock::now();
  BinaryResult stopped = waiting.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  ::close(lock);
  EXPECT_EQ(stopped.exitCode, 143) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("Stopped by SIGTERM\n"), std::string::npos)
      << stopped.out;
  EXPECT_TRUE(node_.Exists("mail/1.MSG"));
}

}  // namespace kelvarin
