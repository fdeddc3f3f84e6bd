#include "run/batch.h"

#include "routing/packet_writer.h"
#include "run/run_state.h"

namespace kelvarin {

void MarkMessage(const StoredMessage& message, bool remove, Batch& batch) {
  MessageMark mark;
  mark.file = message.file;
  mark.name = message.fileName;
  mark.remove = remove;
  if (!remove) {
    std::array<std::uint8_t, kMessageHeaderSize> header =
        EncodeHeader(message.header);
    mark.header.assign(header.begin(), header.end());
  }
  mark.loadedSize = message.loadedSize;
  mark.loadedHeader = message.loadedHeader;
  batch.marks.push_back(std::move(mark));
}

void CommitBatch(RunState& state, Platform& platform) {
  DosFileSystem& files = platform.files;
  FileJournal& journal = *state.journal;
  // What the marks stand on goes to disk first: file data, then the
  // directory entries of new files and directories.
  SyncPackets(state.openPackets);
  files.SyncAppends();
  files.SyncDirectories();
  for (const MessageMark& mark : state.batch.marks) {
    std::string hostPath = mark.file && mark.file->IsOpen()
                               ? mark.file->hostPath()
                               : files.WritePath(mark.name);
    if (mark.remove) {
      journal.WillRemove(hostPath, mark.loadedSize, mark.loadedHeader);
    } else {
      // Only the bytes that change, the attributes as a rule.
      auto [offset, bytes] = ChangedBytes(mark.loadedHeader, mark.header);
      if (!bytes.empty()) {
        journal.WillWrite(hostPath, mark.loadedSize, mark.loadedHeader, offset,
                          bytes);
      }
    }
  }
  journal.Commit();
  state.openPackets.touched.clear();

  std::vector<MessageMark> marks = std::move(state.batch.marks);
  state.batch.marks.clear();
  for (MessageMark& mark : marks) {
    if (mark.remove) {
      if (mark.file) mark.file->Close();
      files.Remove(mark.name);
    } else if (mark.header == mark.loadedHeader) {
      if (mark.file) mark.file->Close();  // nothing to write back
    } else if (mark.file && mark.file->IsOpen()) {
      mark.file->WriteAt(0, mark.header);
      mark.file->Close();
    } else {
      files.WriteAt(mark.name, 0, mark.header, OpenMode::kExisting);
    }
  }
}

}  // namespace kelvarin
