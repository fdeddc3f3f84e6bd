#include "run/file_budget.h"

#include <gtest/gtest.h>

namespace kelvarin {

TEST(ShareOutDescriptors, GivesBatchesAndKeptFilesTheLimitAllows) {
  struct {
    long available;
    std::size_t batchMessages;
    std::size_t filesKeptOpen;
  } cases[] = {
      {kFewestRunDescriptors, 1, 1},
      {kFewestRunDescriptors + 2, 2, 1},
      {20, 5, 3},
      {61, 13, 7},  // ulimit -n 64
      {1021, 333, 167},
      {16381, 4096, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available);
    std::optional<FileBudget> budget = ShareOutDescriptors(c.available);
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->batchMessages, c.batchMessages);
    EXPECT_EQ(budget->filesKeptOpen, c.filesKeptOpen);
  }
  EXPECT_FALSE(ShareOutDescriptors(kFewestRunDescriptors - 1));
  EXPECT_FALSE(ShareOutDescriptors(0));
}

// Two batches' messages, the packets and the text files kept open, and the
// run's own descriptors never add up to more than the limit leaves.
TEST(ShareOutDescriptors, NeverSharesOutMoreThanThereIs) {
  for (long available = kFewestRunDescriptors; available <= 20000;
       ++available) {
    std::optional<FileBudget> budget = ShareOutDescriptors(available);
    ASSERT_TRUE(budget) << available;
    const long used = static_cast<long>(2 * budget->batchMessages +
                                        2 * budget->filesKeptOpen) +
                      kRunOwnDescriptors;
    ASSERT_LE(used, available) << available;
  }
}

}  // namespace kelvarin
