#include "run/dry_run.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/sample_node.h"
#include "testutil/string_console.h"

namespace kelvarin {
namespace {

// Every file's contents and last-write time.
std::map<std::string, std::string> Contents(FakeHostFileSystem& host) {
  std::map<std::string, std::string> contents;
  for (const std::string& path : host.Files()) {
    LocalTime t = host.Stat(path).lastWrite;
    contents[path] = host.Contents(path) + "\t" + std::to_string(t.day) +
                     " " + std::to_string(t.hour);
  }
  return contents;
}

// The files the summary of a dry run names ("created /node/x"), paths
// relative to the node directory made absolute again.
std::set<std::string> SummedUp(const std::string& output) {
  std::set<std::string> summed;
  std::istringstream in(output);
  bool inSummary = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '\r') line.erase(0, 1);
    if (line == "Dry run: a run would leave these changes:") {
      inSummary = true;
      continue;
    }
    if (!inSummary || !line.starts_with("  ")) {
      inSummary = false;
      continue;
    }
    if (line.starts_with("  created directory ")) continue;
    std::string change = line.substr(2, line.find(" (") - 2);
    std::size_t space = change.find(' ');
    std::string path = change.substr(space + 1);
    if (!path.starts_with("/")) path = "/node/" + path;
    summed.insert(change.substr(0, space) + " " + path);
  }
  return summed;
}

// After a run stopped halfway, a dry run shows the recovery the next run
// makes and what it then does, and leaves the stopped run's files as they
// are for that run: what it sums up is what the next run changes.
TEST(DryRun, AfterAStoppedRunChangesNothingAndForetellsTheNextRun) {
  for (int stop : {12, 40, 75}) {
    SCOPED_TRACE("stopped at change " + std::to_string(stop));
    // Two nodes stopped alike: one for the dry run, one for the run.
    FakeHostFileSystem dry;
    FakeHostFileSystem live;
    for (FakeHostFileSystem* host : {&dry, &live}) {
      MakeNode(*host);
      host->StopAt(stop);
      RunNode(*host);
      ASSERT_TRUE(host->stopped());
      host->Resume();
    }
    std::map<std::string, std::string> before = Contents(dry);
    std::size_t created = dry.created().size();
    std::size_t removed = dry.removed().size();
    int syncs = dry.syncCalls();

    StringConsole console;
    FixedClock clock(kSampleNow);
    FakeProcess process(9000);
    RunOptions options;
    options.lockWaitSeconds = 0;
    int code = DryRun(options, dry, DriveMap(), console, clock, process);
    EXPECT_EQ(Contents(dry), before);
    EXPECT_EQ(dry.created().size(), created);
    EXPECT_EQ(dry.removed().size(), removed);
    EXPECT_EQ(dry.syncCalls(), syncs);
    EXPECT_NE(console.output.find("Recovered from a stopped run"),
              std::string::npos)
        << console.output;

    // What the run writes is dated apart from what was there.
    live.SetWriteTime(LocalTime{2026, 12, 24, 18, 0, 0});
    EXPECT_EQ(RunNode(live), code) << console.output;
    std::set<std::string> changed;
    std::map<std::string, std::string> after = Contents(live);
    for (const auto& [path, contents] : after) {
      if (!before.contains(path)) {
        changed.insert("created " + path);
      } else if (before.at(path) != contents) {
        changed.insert("changed " + path);
      }
    }
    for (const auto& [path, contents] : before) {
      if (!after.contains(path)) changed.insert("removed " + path);
    }
    EXPECT_EQ(SummedUp(console.output), changed) << console.output;
  }
}

}  // namespace
}  // namespace kelvarin
