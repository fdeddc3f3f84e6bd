// Text files kept open for appending lines (the file lists, the queue, the
// log): each is opened on its first append and stays open for the run, so
// an append is one write on an open file.
//
// Lines are ended by CR LF. A file is created when missing. When it is
// opened, a run of NUL bytes at its end (what a power cut leaves of data that
// never reached the disk) is cut off, so that nothing is appended behind it.
// A last line that an earlier failure left cut (no LF at the end) is ended
// with CR LF before the next append, so no line is glued to another; a failed
// append is taken back. Failures stop the run (IoStop).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"

namespace kelvarin {

class DosFileSystem;

class TextAppends {
 public:
  // Opens the files through `files`, which must outlive this object.
  explicit TextAppends(DosFileSystem& files);
  // Writes what is still gathered; a failure here is passed over.
  ~TextAppends();
  TextAppends(const TextAppends&) = delete;
  TextAppends& operator=(const TextAppends&) = delete;

  // Appends the lines to the file `name` with one write.
  void AppendLines(std::string_view name,
                   const std::vector<std::string>& lines);
  // Appends one line, gathered with the lines before it and written by the
  // next FlushLines (or when the file is closed), and not made durable by
  // Sync: the log, written once a batch rather than once a line.
  void AppendLine(std::string_view name, std::string_view line);
  // Writes the lines gathered by AppendLine, one write a file.
  void FlushLines();
  // A point in the lines AppendLine gathers, to take back to.
  std::uint64_t LinesMark() const { return gathered_; }
  // Drops the lines gathered since `mark` that are not written yet.
  void TakeBackLines(std::uint64_t mark);
  // Opens the file `name` for the appends that follow, if it is not open
  // yet, and gives its size.
  std::uint64_t Prepare(std::string_view name);
  // Makes the appends since the last call durable; the files stay open.
  void Sync();
  // The files Sync would sync; that they are durable (their file systems
  // were synced whole).
  std::vector<std::string> UnsyncedPaths() const;
  void MarkSynced();
  // Closes every file.
  void CloseAll();
  // Keeps at most `files` files open: with more, the one used least recently
  // is closed, and opened again by its next append.
  void SetCapacity(std::size_t files) { capacity_ = files; }
  // Closes the file at `hostPath`, if it is open, before it is truncated,
  // removed or renamed; what was appended to it is made durable first. Its
  // next append opens it afresh, reading its size and last line again.
  void Close(const std::string& hostPath);

 private:
  // A file kept open, by its name as given, with its size and whether it
  // ends with a whole line.
  struct KeptOpen {
    std::string name;
    DosFile file;
    std::uint64_t size = 0;
    bool endsWithLine = true;
    bool written = false;  // appended to since the last sync
    std::uint64_t lastUse = 0;
    std::string pending = {};  // lines of AppendLine not written yet
  };
  // Writes the lines gathered for `kept`.
  void Flush(KeptOpen& kept);
  // The kept-open file of `name`, opened on first use.
  KeptOpen& FileOf(std::string_view name);

  // Closes the file used least recently to make room for another.
  void CloseLeastRecentlyUsed();

  DosFileSystem& files_;
  std::vector<KeptOpen> kept_;
  std::size_t capacity_ = 256;
  std::uint64_t useClock_ = 0;
  // Bytes of lines AppendLine has gathered in all; only one file at a time
  // has lines waiting, the last of them.
  std::uint64_t gathered_ = 0;
  // Host paths of files closed with appends not yet durable: the next Sync
  // makes them durable through their file system.
  std::vector<std::string> closedUnsynced_;
};

}  // namespace kelvarin
