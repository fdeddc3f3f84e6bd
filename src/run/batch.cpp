#include "run/batch.h"

#include <algorithm>
#include <utility>

#include "report/activity_log.h"
#include "routing/packet_writer.h"
#include "run/run_state.h"
#include "support/crc32.h"

namespace kelvarin {

std::vector<std::string> WrittenDirectories(const ControlConfig& settings) {
  std::vector<std::string> directories{".", settings.MAIL, settings.OUTBOUND};
  for (const DomainSetting& domain : settings.DOMAIN) {
    if (!domain.directory.empty()) directories.push_back(domain.directory);
  }
  std::size_t separator = settings.LOG.find_last_of("\\:");
  if (separator != std::string::npos)
    directories.push_back(settings.LOG.substr(0, separator + 1));
  return directories;
}

void MarkMessage(const StoredMessage& message, bool remove, RunState& state) {
  MessageMark mark;
  mark.changesBegin = state.openPackets.messageStart;
  mark.changesEnd = state.openPackets.changes.size();
  mark.linesBegin = state.batch.linesBegin;
  mark.file = message.file;
  mark.remove = remove;
  if (!remove) {
    std::array<std::uint8_t, kMessageHeaderSize> header =
        EncodeHeader(message.header);
    auto [offset, bytes] = ChangedBytes(
        message.loadedHeader,
        std::string_view(reinterpret_cast<const char*>(header.data()),
                         header.size()));
    mark.offset = static_cast<std::uint16_t>(offset);
    mark.bytes = bytes;
  }
  mark.loadedSize = message.loadedSize;
  mark.loadedHeaderCrc = Crc32(message.loadedHeader);
  // The mark goes to the journal ahead of the commit: a journal cut short
  // later still shows which messages the batch marked.
  if (state.journal && (remove || !mark.bytes.empty())) {
    const std::string& hostPath = mark.file->hostPath();
    if (remove) {
      state.journal->WillRemove(hostPath, mark.loadedSize, kMessageHeaderSize,
                                mark.loadedHeaderCrc);
    } else {
      state.journal->WillWrite(hostPath, mark.loadedSize, kMessageHeaderSize,
                               mark.loadedHeaderCrc, mark.offset, mark.bytes);
    }
  }
  state.batch.marks.push_back(std::move(mark));
}

void TakeBackUnwritten(RunState& state, Platform& platform) {
  OpenPackets& packets = state.openPackets;
  if (!packets.unwrittenFrom) return;
  const std::size_t from = *packets.unwrittenFrom;
  packets.unwrittenFrom.reset();
  std::vector<MessageMark>& marks = state.batch.marks;
  // The message the first lost change belongs to: a marked one, or else
  // the one in hand.
  auto first = std::find_if(
      marks.begin(), marks.end(),
      [&](const MessageMark& mark) { return mark.changesEnd > from; });
  const bool marked = first != marks.end();
  const std::size_t begin = marked ? first->changesBegin : packets.messageStart;
  const std::uint64_t lines =
      marked ? first->linesBegin : state.batch.linesBegin;
  if (!TakeBackChanges(std::min(begin, from), packets, platform.files) &&
      state.journal) {
    state.journal->Abandon();
  }
  marks.erase(first, marks.end());
  platform.files.TakeBackLines(lines);
}

std::optional<std::size_t> TakeBackBatch(RunState& state, Platform& platform) {
  OpenPackets& packets = state.openPackets;
  std::vector<MessageMark>& marks = state.batch.marks;
  const std::size_t messages = marks.size();
  const std::uint64_t lines =
      marks.empty() ? state.batch.linesBegin : marks.front().linesBegin;
  packets.unwrittenFrom.reset();
  bool putBack =
      !packets.putBackFailed && TakeBackChanges(0, packets, platform.files);
  marks.clear();
  platform.files.TakeBackLines(lines);
  try {
    for (const std::string& line : state.batch.lasting)
      WriteLogLine(line, state.settings, platform);
  } catch (const IoStop&) {
    // The stop that led here is the one to report.
  }
  state.batch.lasting.clear();
  if (!putBack) {
    if (state.journal) state.journal->Abandon();
    return std::nullopt;
  }
  return messages;
}

namespace {

// Carries out committed marks: header bytes written back, files closed and
// deleted. Touches nothing but the marks' own files and the host, so that
// it may run beside the thread that goes on with the next batch.
void CarryOutMarks(CarryingOut& work, HostFileSystem& host) {
  for (MessageMark& mark : work.marks) {
    if (!mark.remove && !mark.bytes.empty())
      mark.file->WriteAt(mark.offset, mark.bytes);
    mark.file->Close();
    if (mark.remove) {
      const std::string& path = mark.file->hostPath();
      if (int err = host.Remove(path))
        StopOnHostError(err, IoAction::kDelete, path);
      work.removed.push_back(path);
    }
    // Its memory goes now, for the batch being read meanwhile.
    mark.file.reset();
  }
  work.marks = {};
  work.done = true;
}

}  // namespace

void FinishMarks(RunState& state, Platform& platform) {
  std::shared_ptr<CarryingOut> work = std::exchange(state.batch.carrying, {});
  if (!work) return;
  // The directory cache forgets the deleted files, also when a later mark
  // failed.
  struct Forget {
    CarryingOut& work;
    DosFileSystem& files;
    ~Forget() {
      for (const std::string& path : work.removed) files.RemovedOnHost(path);
    }
  } forget{*work, platform.files};
  WaitForJob(platform.worker);
  if (work->done && state.journal) state.journal->CarriedOut();
}

void CommitBatch(RunState& state, Platform& platform, bool last) {
  FinishMarks(state, platform);
  DosFileSystem& files = platform.files;
  FileJournal& journal = *state.journal;
  // The marks are in the journal before their packets are durable, not
  // yet committed; what the marks stand on goes to disk next: file data,
  // then the directory entries of new files and directories.
  journal.WriteAhead();
  try {
    FlushPackets(state.openPackets);
  } catch (const IoStop&) {
    // Messages whose packet could not be written are taken back, and the
    // rest of the batch by the run's stop (FinishAfterStop).
    TakeBackUnwritten(state, platform);
    throw;
  }
  // One sync a file system for the whole batch, where syncing file by file
  // would take more calls.
  std::vector<std::string> packetDirectories =
      UnsyncedPacketDirectories(state.openPackets);
  if (packetDirectories.size() + files.UnsyncedChanges() > 2) {
    files.SyncChanges(WrittenDirectories(state.settings), packetDirectories);
    MarkPacketsSynced(state.openPackets);
  } else {
    SyncPackets(state.openPackets, files);
    files.SyncAppends();
    files.SyncDirectories();
  }
  journal.Commit();
  state.openPackets.touched.clear();
  ForgetChanges(state.openPackets);

  auto work = std::make_shared<CarryingOut>();
  work->marks = std::move(state.batch.marks);
  state.batch.marks.clear();
  // Files kept open for appending are closed before they are deleted.
  for (const MessageMark& mark : work->marks) {
    if (mark.remove) files.CloseAppends(mark.file->hostPath());
  }
  state.batch.carrying = work;
  HostFileSystem& host = files.host();
  Worker* worker = last ? nullptr : platform.worker;
  StartJob(worker, [work, &host] { CarryOutMarks(*work, host); });
  if (!worker) FinishMarks(state, platform);
  // The log lines of the batch, in one write.
  state.batch.lasting.clear();
  files.FlushLines();
}

}  // namespace kelvarin
