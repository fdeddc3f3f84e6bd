// End-to-end: the run under the limits of its process. Few descriptors
// make small batches, not a run that stops; too few stop it before it
// touches anything; running out of memory is a runtime error whose journal
// the next run recovers.
#include <string>

#include "e2e/node_fixture.h"
#include "routing/file_lists.h"
#include "run/file_budget.h"

namespace kelvarin {

namespace {

// Descriptors the run starts with: standard input, output and error (the
// runs under a limit go without faketime, whose library holds a few more).
constexpr long kStandardStreams = 3;

// The sanitizers' checks open a pipe now and then (to see whether memory
// can be read), which a sanitized program needs two descriptors for.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerDescriptors = 2;
#else
constexpr long kSanitizerDescriptors = 0;
#endif

// Stores `count` messages from number 1 on, to the nodes 7 to 12 of our
// net in turn, one in three a local attach of the control file.
void AddMail(const Node& node, int count) {
  for (int i = 1; i <= count; ++i) {
    Message m = ToNode(static_cast<std::uint16_t>(7 + i % 6));
    if (i % 3 == 0) {
      m = Local(m);
      m.attribute = kFileAttached | kLocalAttribute;
      m.subject = "KELVARIN.CTL";
    }
    m.text = WithNul("Message " + std::to_string(i) + "\r");
    node.AddMessage(static_cast<unsigned>(i), m);
  }
}

// How many messages the packets of the nodes 7 to 12 hold.
std::size_t PackedMessages(const Node& node) {
  std::size_t packed = 0;
  for (const char* packet :
       {"out/00ea0007.out", "out/00ea0008.out", "out/00ea0009.out",
        "out/00ea000a.out", "out/00ea000b.out", "out/00ea000c.out"}) {
    Packet read = node.ReadPacket(packet);
    EXPECT_EQ(read.error, "") << packet;
    packed += read.messages.size();
  }
  return packed;
}

}  // namespace

// With the fewest descriptors a run needs, and a few more, one run packs all
// the mail in small batches; with one fewer it stops at once, naming the
// limit, and changes nothing.
TEST_F(PassEndToEnd, FewDescriptorsPackAllTheMailInOneRun) {
  constexpr int kMessages = 40;
  for (long extra : {0L, 2L, 5L}) {
    SCOPED_TRACE("descriptors beyond the fewest: " + std::to_string(extra));
    Node node;
    node.WriteControl();
    AddMail(node, kMessages);
    const long limit = kStandardStreams + kFewestRunDescriptors +
                       kSanitizerDescriptors + extra;
    BinaryResult result = RunBinary({.directory = node.path(),
                                     .environment = {{"TZ", "UTC"}},
                                     .openFileLimit = limit});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(PackedMessages(node), std::size_t{kMessages});
    EXPECT_EQ(node.TextLines("out/00ea000a.flo").size(), std::size_t{7});
    // Nothing is left for the next run.
    EXPECT_EQ(node.Run().exitCode, 0);
  }

  node_.WriteControl();
  AddMail(node_, 3);
  const std::map<std::string, std::string> before = node_.dir().Snapshot();
  const long limit = kStandardStreams + kFewestRunDescriptors - 1;
  for (const Lines& arguments : {Lines{}, Lines{"-n"}}) {
    BinaryResult result = RunBinary({.directory = node_.path(),
                                     .arguments = arguments,
                                     .environment = {{"TZ", "UTC"}},
                                     .openFileLimit = limit});
    EXPECT_EQ(result.exitCode, 71);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kelvarin: the open-file limit (ulimit -n " +
                              std::to_string(limit) + ") leaves a run " +
                              std::to_string(limit - kStandardStreams) +
                              " descriptors, and it needs " +
                              std::to_string(kFewestRunDescriptors) +
                              "; nothing was done\n");
    EXPECT_EQ(node_.dir().Snapshot(), before);
  }
}

// A run whose address space runs out stops with runtime error 203, on
// standard error and in the log, and leaves its journal to the next run,
// which packs every message exactly once.
TEST_F(PassEndToEnd, OutOfMemoryStopsWithARuntimeError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space "
                  "limit";
#else
  constexpr int kMessages = 5000;
  // The smallest limit the program starts under depends on the build: the
  // limit grows until a run gets past its start and runs out on the way.
  for (long mebibytes = 4; mebibytes <= 256; ++mebibytes) {
    Node node;
    node.WriteControl();
    AddMail(node, kMessages);
    BinaryResult result = RunBinary({.directory = node.path(),
                                     .environment = {{"TZ", "UTC"}},
                                     .fakeTime = kNow,
                                     .addressSpaceLimit = mebibytes << 20});
    if (result.exitCode == 4) {
      FAIL() << "the run never ran out of memory";
      return;
    }
    if (result.exitCode != 203 || !node.Exists("kelvarin.jnl")) continue;
    EXPECT_EQ(result.err, "Runtime error 203: out of memory\n");
    const Lines log = node.LogLines();
    ASSERT_GE(log.size(), std::size_t{2});
    EXPECT_EQ(log[log.size() - 2], " Runtime error 203: out of memory");
    EXPECT_EQ(log.back(), "End, Exit (203)");
    EXPECT_EQ(node.Run().exitCode, 4);
    const Lines next = node.LogLines();
    EXPECT_NE(std::find_if(next.begin(), next.end(),
                           [](const std::string& line) {
                             return line.starts_with(
                                 " Recovered from a stopped run: ");
                           }),
              next.end());
    EXPECT_EQ(PackedMessages(node), std::size_t{kMessages});
    return;
  }
  FAIL() << "no address-space limit stopped the run on its way";
#endif
}

}  // namespace kelvarin
