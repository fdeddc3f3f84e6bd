// The messages a run has handled since its last commit, each with the change
// that marks it done, and the commit that makes their packets durable before
// any of them is marked.
//
// A message is marked (its header written back, or the file deleted) only
// after everything it went into (packets, lists, the queue, new directory
// entries) is on disk and the journal holds the marks with the commit. A
// power cut can then lose nothing that was marked, and a stop anywhere
// leaves the next run to complete the marks or take back the packing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/control_config.h"
#include "msgbase/stored_message.h"
#include "platform/platform.h"

namespace kelvarin {

struct RunState;

// A handled message waiting for its mark.
struct MessageMark {
  std::shared_ptr<DosFile> file;  // the message file, still open
  bool remove = false;            // deleted, else its header written back
  // What changes in the header: the bytes from `offset`; none to write
  // when empty.
  std::uint16_t offset = 0;
  std::string bytes;
  // The file as loaded, for recovery to tell it from another.
  std::uint64_t loadedSize = 0;
  std::uint32_t loadedHeaderCrc = 0;
  // What the message changed in packets and lists (the changes of the
  // open packets from `changesBegin` to before `changesEnd`), and where its
  // log lines begin: what taking it back undoes.
  std::size_t changesBegin = 0;
  std::size_t changesEnd = 0;
  std::uint64_t linesBegin = 0;
};

// The marks of a committed batch, carried out in order (and let go), and
// the files deleted so far.
struct CarryingOut {
  std::vector<MessageMark> marks;
  std::vector<std::string> removed;
  bool done = false;  // every mark carried out
};

struct Batch {
  std::vector<MessageMark> marks;
  // The committed batch whose marks are being carried out, until
  // FinishMarks.
  std::shared_ptr<CarryingOut> carrying;
  // Messages handled before a commit: each keeps its file open until then.
  std::size_t limit = 1000;
  // Where the log lines of the message in hand begin.
  std::uint64_t linesBegin = 0;
  // Log lines of the batch that stay true when it is taken back (a packet
  // repaired).
  std::vector<std::string> lasting;
};

// The directories whose file systems a run writes to (DOS names).
std::vector<std::string> WrittenDirectories(const ControlConfig& settings);

// The loaded message is done: its header, as it stands, is to be written
// back, or (with `remove`) the file deleted, at the next commit.
void MarkMessage(const StoredMessage& message, bool remove, RunState& state);

// After a write of gathered packet bytes failed: the message whose bytes
// did not reach its packet, and every message handled after it, are taken
// back from packets, lists and the log and not marked, as if the run had
// stopped before them; the messages before them can still be committed.
// When something cannot be put back, the journal is abandoned to the next
// run's recovery.
void TakeBackUnwritten(RunState& state, Platform& platform);

// After a stop in the middle of a batch: every change the batch made to
// packets and lists is put back, its log lines are dropped and its marks
// forgotten, so that its messages stay as they are for the next run. Gives
// how many messages were taken back, or nothing when something could not
// be put back (the journal is then abandoned to the next run's recovery).
std::optional<std::size_t> TakeBackBatch(RunState& state, Platform& platform);

// Makes the batch's packets, lists, queue and directory entries durable,
// commits the marks to the journal and starts carrying them out on the
// platform's worker (at once without one), after the marks of the batch
// before are done. Stops the run (IoStop) on a failure: before the commit
// the next run takes the batch back, after it the next run completes the
// marks.
// With `last` (no batch follows), the marks are carried out at once on the
// run's own thread: there is nothing to read beside them.
void CommitBatch(RunState& state, Platform& platform, bool last = false);

// Waits until the marks of the last committed batch are carried out; a
// failure among them stops the run (IoStop), and the next run completes
// them from the journal.
void FinishMarks(RunState& state, Platform& platform);

}  // namespace kelvarin
