// An open file named as the program knows it, handed out by DosFileSystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/io_stop.h"
#include "platform/host/host_fs.h"

namespace kelvarin {

// An open file. Its operations stop the run (IoStop) naming the file as the
// program knows it; the file closes when the object goes.
class DosFile {
 public:
  DosFile() = default;
  DosFile(DosFile&&) = default;
  DosFile& operator=(DosFile&&) = default;

  bool IsOpen() const { return file_ != nullptr; }
  // The full DOS name the file was opened by.
  const std::string& name() const { return name_; }
  const std::string& hostPath() const { return hostPath_; }
  // True when the open created the file.
  bool created() const { return created_; }

  // Kind, size and last-write time (seconds rounded down to even, as DOS
  // keeps file times in two-second steps).
  HostStat Stat();
  // The whole file into `contents`, reusing its storage: one read of the
  // size `Stat` gave.
  void ReadAll(std::string& contents, std::uint64_t size);
  // The whole file, read into `store` (grown as needed and never shrunk,
  // so that it is reused from file to file): one read for a file smaller
  // than the store, its end known by the short read. 0, kNotRegularFile
  // for what turns out to be no regular file, or EIO for data the disk
  // cannot read (a bad block); other failures stop the run.
  int TryReadWhole(std::string& store, std::string_view& contents);
  std::string ReadAt(std::uint64_t offset, std::size_t size);
  void WriteAt(std::uint64_t offset, std::string_view data);
  void Append(std::string_view data);
  void Truncate(std::uint64_t size);
  // Makes what was written durable (fdatasync); a failure stops the run.
  void Sync();
  // Starts the writing of what was written to the disk; a hint only.
  void StartWriteback() {
    if (file_) file_->StartWriteback();
  }
  // Closes the file; a failed close stops the run as a failed write does.
  void Close();

 private:
  // The file system opens files and fills in their names.
  friend class DosFileSystem;
  void Stop(int err, IoAction action) const;

  std::unique_ptr<HostFile> file_;
  std::string name_;
  std::string hostPath_;
  bool created_ = false;
};

}  // namespace kelvarin
