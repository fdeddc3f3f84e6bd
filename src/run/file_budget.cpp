#include "run/file_budget.h"

#include <algorithm>

namespace kelvarin {

namespace {

// The margin a run keeps beyond its own descriptors where the limit allows,
// and the shares it keeps while the margin shrinks to nothing.
constexpr long kMargin = 21;
constexpr long kComfortableShares = 16;

}  // namespace

std::optional<FileBudget> ShareOutDescriptors(long available) {
  if (available < kFewestRunDescriptors) return std::nullopt;
  const long reserved =
      std::clamp(available - kComfortableShares, kRunOwnDescriptors,
                 std::max(kMargin, kRunOwnDescriptors));
  const long shares = available - reserved;
  FileBudget budget;
  const long batch = std::clamp<long>(shares / 3, 1, 4096);
  budget.batchMessages = static_cast<std::size_t>(batch);
  budget.filesKeptOpen = static_cast<std::size_t>(
      std::clamp<long>((shares - 2 * batch) / 2, 1, 1024));
  return budget;
}

}  // namespace kelvarin
