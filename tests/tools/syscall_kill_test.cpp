// The kill sweep rests on what a kill at call n leaves: calls 1..n-1 done,
// call n not. Checked on mkdir(1) making two directories, a and b.
#include "tools/syscall_kill.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

ProgramRun MakeTwoDirectories(const std::string& directory) {
  return {.program = "/bin/mkdir",
          .arguments = {"a", "b"},
          .directory = directory,
          .environment = {"LC_ALL=C"}};
}

}  // namespace

TEST(SyscallKill, KilledCallIsNotMadeAndTheOneBeforeIs) {
  ScopedTempDir counted;
  ProgramRun traced = MakeTwoDirectories(counted.path());
  traced.killAt = 0;
  traced.describeCalls = true;
  ProgramResult count = RunProgram(traced);
  if (!count.error.empty()) GTEST_SKIP() << count.error;
  ASSERT_EQ(count.exitCode, 0);
  ASSERT_EQ(count.calls, static_cast<long>(count.callTexts.size()));
  long makeB = 0;  // the call that makes b, counted from 1
  for (std::size_t i = 0; i < count.callTexts.size(); ++i) {
    const std::string& call = count.callTexts[i];
    if (call.starts_with("mkdir") && call.ends_with("\"b\")")) makeB = i + 1;
  }
  ASSERT_GT(makeB, 1) << "no mkdir of b among the calls";

  struct Row {
    long killAt;
    bool madeB;
  } rows[] = {{makeB, false}, {makeB + 1, true}};
  for (const Row& row : rows) {
    ScopedTempDir node;
    ProgramRun killed = MakeTwoDirectories(node.path());
    killed.killAt = row.killAt;
    ProgramResult result = RunProgram(killed);
    EXPECT_TRUE(result.killed) << row.killAt;
    EXPECT_EQ(result.signal, SIGKILL) << row.killAt;
    EXPECT_EQ(result.calls, row.killAt);
    const std::string& name = count.callTexts[row.killAt - 1];
    EXPECT_EQ(result.killedAt.substr(0, result.killedAt.find('(')),
              name.substr(0, name.find('(')));
    EXPECT_TRUE(node.Exists("a")) << row.killAt;
    EXPECT_EQ(node.Exists("b"), row.madeB) << row.killAt;
  }
}

}  // namespace kelvarin
