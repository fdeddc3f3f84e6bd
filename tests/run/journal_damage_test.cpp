// A journal damaged after its run ended: a realistic node on the in-memory
// host is run in small batches, then its journal gets one flipped bit at a
// byte, or is cut at a length, for every byte (or every n-th), and the node
// is run again. Damage
// that a record's check shows in the middle stops the run before it changes
// anything; anything else must end as a clean second run ends: no committed
// batch taken back, no message lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/journal/journal_recovery.h"
#include "testutil/fake_host_fs.h"
#include "testutil/sample_node.h"

namespace kelvarin {

namespace {

// Every file of the node but those each run writes anew.
std::map<std::string, std::string> NodeFiles(const FakeHostFileSystem& host) {
  std::map<std::string, std::string> files;
  for (const std::string& path : host.Files()) {
    std::string lower = Lower(path);
    if (lower.ends_with(".log") || lower.ends_with(".lck")) continue;
    files[path] = host.Contents(path);
  }
  return files;
}

}  // namespace

TEST(JournalDamage, FlippedBitsAndCutsOfAnEndedJournalLoseNothing) {
  const NodeRunSetup how{.batchMessages = 2};
  FakeHostFileSystem clean;
  MakeNode(clean);
  ASSERT_EQ(RunNode(clean, how), 4);
  const std::string journal = clean.Contents("/node/kelvarin.jnl");
  ASSERT_GT(journal.size(), 8u);
  ASSERT_EQ(RunNode(clean, how), 0);
  const Outcome expected = Inspect(clean);
  ASSERT_EQ(expected.faults, std::vector<std::string>{});

  int stopped = 0;
  int cases = 0;
  auto check = [&](const std::string& damaged, const std::string& what) {
    ++cases;
    FakeHostFileSystem host;
    MakeNode(host);
    ASSERT_EQ(RunNode(host, how), 4) << what;
    host.AddFile("/node/kelvarin.jnl", damaged);
    const auto before = NodeFiles(host);
    int code = RunNode(host, how);
    if (code == kExitJournalDamaged) {
      ++stopped;
      EXPECT_EQ(NodeFiles(host), before) << what << ": changed on a stop";
      return;
    }
    Outcome got = Inspect(host);
    EXPECT_EQ(got.faults, std::vector<std::string>{})
        << what << Describe(got.faults);
    EXPECT_EQ(got.counts, expected.counts) << what;
    EXPECT_EQ(got.lists, expected.lists) << what;
  };
  // Every fifth byte by default, for the suite's time;
  // KELVARIN_DAMAGE_EVERY=1 takes every byte.
  std::size_t every = 5;
  if (const char* value = std::getenv("KELVARIN_DAMAGE_EVERY"))
    every = std::max(1, std::atoi(value));
  for (std::size_t at = 0; at < journal.size(); at += every) {
    std::string flipped = journal;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
    check(flipped, "bit " + std::to_string(at % 8) + " of byte " +
                       std::to_string(at) + " flipped");
    check(journal.substr(0, at), "cut at " + std::to_string(at));
  }
  std::printf("[ DAMAGE   ] %d damaged journals, %d stopped the run\n", cases,
              stopped);
}

}  // namespace kelvarin
