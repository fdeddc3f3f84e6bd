// How a run shares out the descriptors the open-file limit leaves it: the
// few it always needs, the message files of two batches, and the packets and
// text files it keeps open.
#pragma once

#include <cstddef>
#include <optional>

namespace kelvarin {

// What a run needs besides its shares: the lock, the journal, and the files
// and directories it opens for a moment (a directory listed or synced, a
// busy flag written under a temporary name, the queue rewritten).
inline constexpr long kRunOwnDescriptors = 3;

// The fewest descriptors a run packs all its mail with: its own, one
// message in each of the two batches (the one being packed, the one being
// marked beside it), one packet and one text file (the log, a list).
inline constexpr long kFewestRunDescriptors = kRunOwnDescriptors + 4;

struct FileBudget {
  // Messages a batch keeps open until they are marked; the batch marked
  // beside the next one keeps as many.
  std::size_t batchMessages = 0;
  // Packets, and text files, kept open at once each.
  std::size_t filesKeptOpen = 0;
};

// The shares of `available` descriptors (the limit less those open at the
// start), or nullopt when they are fewer than kFewestRunDescriptors. A third
// of what is left after a margin goes to each batch, a sixth each to packets
// and text files: large limits give batches of up to 4,096 messages, the
// smallest batches of one.
std::optional<FileBudget> ShareOutDescriptors(long available);

}  // namespace kelvarin
