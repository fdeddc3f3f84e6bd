// The real binary on a temporary node directory.
#include <gtest/gtest.h>

#include "testutil/binary_runner.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

// An empty directory with no control file runs on built-in defaults, so the report shows address
// 1:0/0.0 and exits with 0.
TEST(SkeletonEndToEnd, RunsOnDefaultsAndExitsWithZero) {
  ScopedTempDir node;
  // Fields in order: directory, arguments, environment, fake time; all but the directory are left
  // empty.
  BinaryResult result = RunBinary({node.path(), {}, {}, std::nullopt});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "\n"
            "Kelvarin v1.50 - point netmail router by the Kelvarin authors\n"
            "Free software under the MIT licence; see the LICENSE file.\n"
            "\n"
            "Report for 1:0/0.0\n"
            "Bundling: NodeMode  Notification: None  ZoneGate: Off\n"
            "Msg Forward: Save  File Forward: Kill\n"
            "\n"
            "\n"
            "Exit (0)\n");
  EXPECT_EQ(result.err, "");
}

TEST(SkeletonEndToEnd, CharacterModeWritesTheSameBytes) {
  ScopedTempDir node;
  BinaryResult buffered = RunBinary({node.path(), {}, {}, std::nullopt});
  // Both runs use the same empty directory, so a difference in output could only come from "-b";
  // the extra word after it must not change the exit code.
  BinaryResult character =
      RunBinary({node.path(), {"-b", "ignored"}, {}, std::nullopt});
  EXPECT_EQ(character.exitCode, 0);
  EXPECT_EQ(character.out, buffered.out);
}

TEST(SkeletonEndToEnd, UnreadablePasswordFileStopsWithRuntimeError) {
  ScopedTempDir node;
  // KELVARIN.CTL is the default password file; a directory of that name
  // exists but cannot be read as a file.
  node.MakeDirectory("KELVARIN.CTL");
  BinaryResult result = RunBinary({node.path(), {}, {}, std::nullopt});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("Runtime error 5: cannot read C:\\"))
      << result.err;
  EXPECT_TRUE(result.err.ends_with("\\KELVARIN.CTL: Is a directory\n"))
      << result.err;
}

}  // namespace kelvarin
