// Fault injection over a whole run: a realistic node on the in-memory host
// is run with its n-th write operation failing (a full disk), for every n
// the run makes, and then run again with nothing failing. Whatever the
// fault, the outbound must be sound and the mail exactly that of a run
// without faults: every packet valid, every list and log line whole, every
// message packed once or kept as a clean run keeps it, no queue line lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "testutil/fake_host_fs.h"
#include "testutil/sample_node.h"

namespace kelvarin {

namespace {

// Fails each write of a run of the sample node in turn with `error`, runs
// the node again without faults and compares it with a clean run's.
void ExpectEveryWriteFaultRecovered(const NodeRunSetup& how,
                                    int error = ENOSPC) {
  // Without faults: one run, then a second with nothing left to do.
  FakeHostFileSystem clean;
  MakeNode(clean);
  ASSERT_EQ(RunNode(clean, how), 4);
  ASSERT_EQ(RunNode(clean, how), 0);
  Outcome expected = Inspect(clean);
  ASSERT_EQ(expected.faults, std::vector<std::string>{});
  // The clean run did what the node asks for.
  for (const Mail& m : NodeMail()) {
    auto [packed, stored] = expected.counts[m.marker];
    EXPECT_EQ(packed, 1) << m.marker;
    EXPECT_EQ(stored, 0) << m.marker;
  }
  EXPECT_EQ(expected.counts["Dear Jane Doe"].first, 1);
  EXPECT_GE(expected.counts["ARRIVED.ZIP"].first, 1);
  const Lines& queue = expected.lists["/node/kelvarin.que"];
  EXPECT_EQ(std::count(queue.begin(), queue.end(), kWaitingLine), 1);
  EXPECT_EQ(std::count(queue.begin(), queue.end(), kArrivedLine), 0);
  std::set<std::string> cleanLog(expected.log.begin(), expected.log.end());

  int faults = 0;
  int stopped = 0;
  for (int n = 1;; ++n) {
    FakeHostFileSystem host;
    MakeNode(host);
    host.FailNthWrite(n, error);
    int code = RunNode(host, how);
    if (!host.nthWriteFailed()) {
      EXPECT_EQ(code, 4) << "no fault at n = " << n;
      break;
    }
    ++faults;
    // Nothing takes running out of memory for a failed write it can live
    // with: the run stops, unless all that was left was removing its busy
    // flags, which the next run removes as well.
    const bool flagRemoval =
        host.failedWrite().starts_with("Remove ") &&
        host.failedWrite().find(".bsy") != std::string::npos;
    if (error == kOutOfMemory && !flagRemoval) {
      EXPECT_EQ(code, 203) << "at write " << n << " " << host.failedWrite();
    }
    if (code != 4) ++stopped;
    std::string where = "write " + std::to_string(n) + " (" +
                        host.failedWrite() + ") failing, exit " +
                        std::to_string(code);
    host.FailNthWrite(0, 0);
    // The failed run took its unfinished batch back itself: before any
    // rerun, every packet is sound, no message file is cut and no busy
    // flag keeps the mailer away.
    Outcome failed = Inspect(host);
    EXPECT_EQ(failed.faults, std::vector<std::string>{})
        << where << " (before the rerun)" << Describe(failed.faults);
    for (const std::string& path : host.Files()) {
      // (A run that finished but could not remove a flag leaves it to age.)
      EXPECT_FALSE(code != 4 && Lower(path).ends_with(".bsy"))
          << where << ": " << path << " left";
    }
    RunNode(host, how);
    Outcome got = Inspect(host);
    EXPECT_EQ(got.faults, std::vector<std::string>{})
        << where << Describe(got.faults);
    EXPECT_EQ(got.counts, expected.counts) << where;
    EXPECT_EQ(got.lists, expected.lists) << where;
    for (const std::string& line : got.log) {
      // A run stopped by the fault logs no more than a clean run would.
      EXPECT_TRUE(cleanLog.count(line) || line.starts_with("End, Exit (") ||
                  line.starts_with(" Runtime error ") ||
                  line.starts_with(" Recovered from a stopped run") ||
                  line.starts_with(" Unfinished batch taken back: ") ||
                  line.starts_with(" Removed busy flag"))
          << where << ": log line '" << line << "'";
    }
  }
  std::printf("[ FAULTS   ] %d write faults injected, %d stopped the run\n",
              faults, stopped);
  ::testing::Test::RecordProperty("faultsInjected", faults);
  EXPECT_GT(faults, 20);
}

}  // namespace

TEST(FaultInjection, EveryWriteFailingOnceLosesAndDoublesNothing) {
  ExpectEveryWriteFaultRecovered({});
}

TEST(FaultInjection, FailedMarkOfABatchPackedBesideTheNextLosesNothing) {
  // A mark that fails is learnt of only at the next commit, with the next
  // batch packed meanwhile.
  ExpectEveryWriteFaultRecovered({.batchMessages = 3, .marksLag = true});
}

TEST(FaultInjection, RunningOutOfMemoryAnywhereLosesAndDoublesNothing) {
  // The batch in hand is left to the next run, which takes it back, also
  // with the marks of the batch before still being carried out.
  ExpectEveryWriteFaultRecovered({}, kOutOfMemory);
  ExpectEveryWriteFaultRecovered({.batchMessages = 3, .marksLag = true},
                                 kOutOfMemory);
}

}  // namespace kelvarin
