// The run's journal: records written ahead of the changes a run makes, so
// that a run stopped anywhere (killed, or by a power cut) is taken back or
// completed by the next one (journal_recovery.h).
//
// A transaction is what a run changes between two commits. Before a file is
// first changed in a transaction, an undo record saying how to put it back,
// and how to tell the file from any other, is on disk. The changes that mark
// the work as done (a message header written back, a message deleted, the
// queue renamed) are recorded as redo records as the run decides on them,
// written ahead of the commit and made durable with it, before they are
// made.
//
// The journal belongs to its node directory: its first record names the
// directory (its path, device and inode), and the files inside it are named
// relative to it, those outside by absolute host path.
//
// File layout: the 8 bytes "KELVJNL2", then records, each the length (4
// bytes) and CRC-32 (4 bytes) of its body, then the body: the type byte,
// then its fields, numbers little-endian in 8 bytes (4 for a process id or
// CRC), texts as a 4-byte length and the bytes. A journal of the previous
// layout ("KELVJNL1": no node record, absolute paths, records without the
// identity fields) is still read. A record that is cut short or fails its
// CRC ends the journal when nothing valid follows it (a stop while it was
// being written); followed by a valid record, it is damage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/host/process.h"

namespace kelvarin {

enum class JournalRecordType : std::uint8_t {
  kChange = 'F',    // undo: cut the file back to `offset`, then write `bytes`
                    // there; a file the transaction `created` is removed
  kCreate = 'N',    // undo: the file is created holding `bytes`; removed
                    // when it holds no more than a beginning of them
  kBusyFlag = 'B',  // a busy flag holding process id `pid`; removed once
                    // that process is gone
  kWrite = 'W',     // redo: write `bytes` at `offset`
  kRemove = 'R',    // redo: remove the file
  kRename = 'M',    // redo: rename `path` to `target`
  kCommit = 'C',
  kDone = 'D',    // the run ended with everything carried out; `bytes`
                  // tells the boot and mounts it ran in
  kNode = 'H',    // the node directory the journal belongs to: `path`
                  // (absolute), `device`, `inode`
  kLoaded = 'L',  // a message in hand in the open transaction, as loaded:
                  // `size` bytes, CRC `crc` of its first `checkLength`
};

struct JournalRecord {
  JournalRecordType type = JournalRecordType::kCommit;
  std::string path;  // relative to the node directory, or absolute
  std::string target;
  bool created = false;
  std::uint64_t offset = 0;
  // For kWrite, kRemove and kLoaded: the file is the one the record is
  // meant for only while it has `size` bytes and its first `checkLength`
  // bytes have CRC-32 `crc` (or, for kWrite, already hold `bytes`). For
  // kChange: the `checkLength` bytes before `offset` have CRC-32 `crc`.
  std::uint64_t size = 0;
  std::uint64_t checkLength = 0;
  std::uint32_t crc = 0;
  std::uint32_t pid = 0;
  std::string bytes;
  // For kChange: the file as it was found (0: not known, a file the run
  // was about to create), and the first bytes the run wrote at `offset`.
  // For kNode: the directory.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string expect;
};

struct DecodedJournal {
  std::vector<JournalRecord> records;  // up to the first bad record
  // A record that fails its check is followed by one that passes: the
  // journal was damaged after it was written, not cut by a stop.
  bool damaged = false;
  std::uint64_t damagedAt = 0;  // the offset of the bad record
};

std::string EncodeJournalRecord(const JournalRecord& record);
DecodedJournal DecodeJournal(std::string_view contents);

// How recovery tells the file an undo record is for from another that took
// its name since.
struct ChangeCheck {
  std::uint64_t device = 0;  // the file as the run found it (0: created)
  std::uint64_t inode = 0;
  // The CRC-32 of the `windowLength` bytes before the change.
  std::uint64_t windowLength = 0;
  std::uint32_t windowCrc = 0;
  // The first bytes the run writes at the change's offset, as far as it
  // knows them.
  std::string_view expect;
};
// How many bytes before a change the check covers, and of what the run
// writes there.
inline constexpr std::uint64_t kChangeWindowBytes = 256;
inline constexpr std::size_t kChangeExpectBytes = 256;

class FileJournal {
 public:
  // The journal file `name` (a DOS name) of the node directory the process
  // runs in, created by the first record.
  FileJournal(DosFileSystem& files, std::string name);

  // Undo records: gathered, and on disk (with the redo records recorded
  // before them) once Flush returns, which must be before the change they
  // are for reaches the file. A busy flag's record is in the file (not
  // synced) when BusyFlag returns.
  void BeforeChange(const std::string& hostPath, bool created,
                    std::uint64_t keep, std::string_view tail,
                    const ChangeCheck& check = {});
  void BeforeCreate(const std::string& hostPath, std::string_view contents);
  void BusyFlag(const std::string& hostPath, int pid);

  // The message in hand: its file has `size` bytes and its first
  // `checkLength` bytes have CRC-32 `crc`. Written with the undo record of
  // the first file it changes, so that a journal cut there still names a
  // message of its open transaction.
  void Loading(const std::string& hostPath, std::uint64_t size,
               std::uint64_t checkLength, std::uint32_t crc);

  // Redo records, written ahead (WriteAhead, or with the next undo record)
  // and made durable by Commit. The file is the one meant while it has
  // `size` bytes and its first `checkLength` bytes have CRC-32 `crc`.
  void WillWrite(const std::string& hostPath, std::uint64_t size,
                 std::uint64_t checkLength, std::uint32_t crc,
                 std::uint64_t offset, std::string_view bytes);
  void WillRemove(const std::string& hostPath, std::uint64_t size,
                  std::uint64_t checkLength, std::uint32_t crc);
  void WillRename(const std::string& from, const std::string& to);
  // Writes the undo records gathered so far, and the redo records before
  // them, and syncs them: on disk when this returns. Nothing when no undo
  // record waits.
  void Flush();
  // Writes the redo records recorded so far, not synced: the commit makes
  // them durable (undo records waiting are flushed with them).
  void WriteAhead();
  // Ends the transaction: its redo records and the commit are on disk when
  // this returns. Does nothing when nothing was recorded since the last.
  // Stops the run (IoStop) once the journal is abandoned.
  void Commit();
  // The run put back every change of the open transaction itself: the
  // transaction leaves the journal, which is cut back to its last commit,
  // durably. A failure stops the run (IoStop) and abandons the journal.
  void DropUncommitted();
  // The changes the last commit recorded are all made; until then (from
  // the commit on) the journal must stay for the next run to make them.
  void CarriedOut() { outstanding_ = false; }
  bool outstanding() const { return outstanding_; }

  // Ends the journal of a run that carried out everything it committed,
  // with the `instance` of the system it ran on (StorageInstance), and
  // closes it. Nothing is synced: the next run on the same instance makes
  // it all durable at once (most of it has reached the disk by then),
  // while after a power cut the next run replays the journal. Where the
  // instance cannot be told (empty), the run's work is made durable now,
  // on the file systems of `directories`, and the journal removed.
  void Finish(const std::string& instance,
              const std::vector<std::string>& directories);

  // The transaction in progress can be neither committed nor taken back
  // now (a stop in the middle of it, with the disk failing): the run leaves
  // the journal for the next run's recovery.
  void Abandon() { abandoned_ = true; }
  bool abandoned() const { return abandoned_; }

 private:
  // An undo record, on disk when this returns; a redo record, written with
  // the next undo record or the commit.
  void Undo(const JournalRecord& record);
  void Redo(const JournalRecord& record);
  // Appends `bytes`, synced with `sync`; a failure abandons the journal.
  void Write(std::string_view bytes, bool sync);
  // `hostPath` relative to the node directory when it lies inside.
  std::string Named(const std::string& hostPath) const;

  DosFileSystem& files_;
  std::string name_;
  std::string node_;  // the node directory's host path
  DosFile file_;
  std::string pending_;  // redo records not yet written
  // The message in hand, written with the first undo record of a file it
  // changes.
  std::optional<JournalRecord> loading_;
  std::uint64_t written_ = 0;    // the journal's size
  std::uint64_t committed_ = 0;  // its size at the last commit
  bool uncommitted_ = false;     // records since the last commit
  bool outstanding_ = false;     // a commit whose changes are not all made
  bool undoPending_ = false;     // undo records gathered, not yet on disk
  bool abandoned_ = false;
};

// What tells the running system and the mounts of the file systems of
// `directories` from any other, a reboot or a new mount after a power cut
// included; empty when that cannot be told.
std::string StorageInstance(DosFileSystem& files, const Process& process,
                            const std::vector<std::string>& directories);

// The redo record of a rewritten header: the bytes of `now` that differ
// from `before` (the same size), as the offset of the first and the bytes
// up to the last; empty when nothing differs.
std::pair<std::size_t, std::string_view> ChangedBytes(std::string_view before,
                                                      std::string_view now);

}  // namespace kelvarin
