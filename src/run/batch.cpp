#include "run/batch.h"

#include "routing/packet_writer.h"
#include "run/run_state.h"
#include "support/crc32.h"

namespace kelvarin {

void MarkMessage(const StoredMessage& message, bool remove, Batch& batch) {
  MessageMark mark;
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
  batch.marks.push_back(std::move(mark));
}

void CommitBatch(RunState& state, Platform& platform) {
  DosFileSystem& files = platform.files;
  FileJournal& journal = *state.journal;
  // What the marks stand on goes to disk first: file data, then the
  // directory entries of new files and directories.
  SyncPackets(state.openPackets, files);
  files.SyncAppends();
  files.SyncDirectories();
  for (const MessageMark& mark : state.batch.marks) {
    if (!mark.remove && mark.bytes.empty()) continue;
    const std::string& hostPath = mark.file->hostPath();
    if (mark.remove) {
      journal.WillRemove(hostPath, mark.loadedSize, kMessageHeaderSize,
                         mark.loadedHeaderCrc);
    } else {
      journal.WillWrite(hostPath, mark.loadedSize, kMessageHeaderSize,
                        mark.loadedHeaderCrc, mark.offset, mark.bytes);
    }
  }
  journal.Commit();
  state.openPackets.touched.clear();

  std::vector<MessageMark> marks = std::move(state.batch.marks);
  state.batch.marks.clear();
  for (MessageMark& mark : marks) {
    if (!mark.remove && !mark.bytes.empty())
      mark.file->WriteAt(mark.offset, mark.bytes);
    mark.file->Close();
    if (mark.remove) files.Remove(mark.file->name());
  }
  // The log lines of the batch, in one write.
  files.FlushLines();
}

}  // namespace kelvarin
