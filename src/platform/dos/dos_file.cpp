/*
 * Wraps a host file handle so that a failed operation ends the run through StopOnHostError, naming
 * the file by its host path when one is set and by its DOS name otherwise. Each read or write
 * first checks that a handle is held, reporting EBADF when none is, then passes any host error
 * code on to Stop.
 */
#include "platform/dos/dos_file.h"

#include <cerrno>

namespace kelvarin {

void DosFile::Stop(int err, IoAction action) const {
  // A failed write on a file the open created is reported as a failed create.
  if (created_ && action == IoAction::kWrite) action = IoAction::kCreate;
  StopOnHostError(err, action, hostPath_.empty() ? name_ : hostPath_);
}

HostStat DosFile::Stat() {
  HostStat stat;
  if (!file_) Stop(EBADF, IoAction::kRead);
  if (int err = file_->Stat(stat)) Stop(err, IoAction::kRead);
  stat.lastWrite.second -= stat.lastWrite.second % 2;
  return stat;
}

void DosFile::ReadAll(std::string& contents, std::uint64_t size) {
  if (!file_) Stop(EBADF, IoAction::kRead);
  if (int err = file_->ReadAt(0, size, contents)) Stop(err, IoAction::kRead);
}

int DosFile::TryReadWhole(std::string& store, std::string_view& contents) {
  constexpr std::size_t kFirstStore = 64 * 1024;
  if (!file_) Stop(EBADF, IoAction::kRead);
  if (store.size() < kFirstStore) store.resize(kFirstStore);
  std::size_t size = 0;
  for (;;) {
    std::size_t got = 0;
    int err =
        file_->ReadInto(size, store.data() + size, store.size() - size, got);
    // These two errors go back to the caller; any other error stops the run.
    if (err == kNotRegularFile || err == EIO) return err;
    if (err) Stop(err, IoAction::kRead);
    size += got;
    // A short read marks the end. With the 64 KiB first store, a 10 KiB file takes one read. A
    // file of exactly 64 KiB fills the store, which doubles to 128 KiB, and a second read that
    // gets nothing ends the loop.
    if (size < store.size()) break;
    store.resize(store.size() * 2);
  }
  contents = std::string_view(store.data(), size);
  return 0;
}

std::string DosFile::ReadAt(std::uint64_t offset, std::size_t size) {
  std::string contents;
  if (!file_) Stop(EBADF, IoAction::kRead);
  if (int err = file_->ReadAt(offset, size, contents))
    Stop(err, IoAction::kRead);
  return contents;
}

void DosFile::WriteAt(std::uint64_t offset, std::string_view data) {
  if (!file_) Stop(EBADF, IoAction::kWrite);
  if (int err = file_->WriteAt(offset, data)) Stop(err, IoAction::kWrite);
}

void DosFile::Append(std::string_view data) {
  if (!file_) Stop(EBADF, IoAction::kWrite);
  if (int err = file_->Append(data)) Stop(err, IoAction::kWrite);
}

void DosFile::Truncate(std::uint64_t size) {
  if (!file_) Stop(EBADF, IoAction::kWrite);
  if (int err = file_->Truncate(size)) Stop(err, IoAction::kWrite);
}

void DosFile::Sync() {
  if (!file_) Stop(EBADF, IoAction::kWrite);
  if (int err = file_->Sync()) Stop(err, IoAction::kWrite);
}

void DosFile::Close() {
  if (!file_) return;
  int err = file_->Close();
  // The handle is released before Stop, so the object counts as closed even when the stop unwinds,
  // and a later Close returns at once.
  file_.reset();
  if (err) Stop(err, IoAction::kWrite);
}

}  // namespace kelvarin
