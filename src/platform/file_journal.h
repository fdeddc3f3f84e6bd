// The run's journal: records written ahead of the changes a run makes, so
// that a run stopped anywhere (killed, or by a power cut) is taken back or
// completed by the next one.
//
// A transaction is what a run changes between two commits. Before a file is
// first changed in a transaction, an undo record saying how to put it back
// is on disk. The changes that mark the work as done (a message header
// written back, a message deleted, the queue renamed) are recorded as redo
// records and made durable together with the commit, before they are made.
// Recovery completes the redo records of every committed transaction and
// takes back the undo records of the one that did not commit.
//
// File layout: the 8 bytes "KELVJNL1", then records, each the length (4
// bytes) and CRC-32 (4 bytes) of its body, then the body: the type byte,
// then its fields, numbers little-endian in 8 bytes (4 for a process id or
// CRC), texts as a 4-byte length and the bytes. Reading stops at the first
// record that is cut short or whose CRC does not match: a stop while a
// record was being written leaves nothing that counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/process.h"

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
  kDone = 'D',  // the run ended with everything carried out; `bytes`
                // tells the boot and mounts it ran in
};

struct JournalRecord {
  JournalRecordType type = JournalRecordType::kCommit;
  std::string path;  // host path
  std::string target;
  bool created = false;
  std::uint64_t offset = 0;
  // For kWrite and kRemove: the file is the one the record is meant for
  // only while it has `size` bytes and its first `checkLength` bytes have
  // CRC-32 `crc` (or, for kWrite, already hold `bytes`).
  std::uint64_t size = 0;
  std::uint64_t checkLength = 0;
  std::uint32_t crc = 0;
  std::uint32_t pid = 0;
  std::string bytes;
};

std::string EncodeJournalRecord(const JournalRecord& record);
// The records of a journal file, up to the first that is cut or damaged.
std::vector<JournalRecord> DecodeJournal(std::string_view contents);

class FileJournal {
 public:
  // The journal file `name` (a DOS name), created by the first record.
  FileJournal(DosFileSystem& files, std::string name);

  // Undo records and busy flags: on disk when these return.
  void BeforeChange(const std::string& hostPath, bool created,
                    std::uint64_t keep, std::string_view tail);
  void BeforeCreate(const std::string& hostPath, std::string_view contents);
  void BusyFlag(const std::string& hostPath, int pid);

  // Redo records, written and made durable by Commit.
  // The file is the one meant while it has `size` bytes and its first
  // `checkLength` bytes have CRC-32 `crc`.
  void WillWrite(const std::string& hostPath, std::uint64_t size,
                 std::uint64_t checkLength, std::uint32_t crc,
                 std::uint64_t offset, std::string_view bytes);
  void WillRemove(const std::string& hostPath, std::uint64_t size,
                  std::uint64_t checkLength, std::uint32_t crc);
  void WillRename(const std::string& from, const std::string& to);
  // Ends the transaction: its redo records and the commit are on disk when
  // this returns. Does nothing when nothing was recorded since the last.
  // Stops the run (IoStop) once the journal is abandoned.
  void Commit();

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
  // the commit.
  void Undo(const JournalRecord& record);
  void Redo(const JournalRecord& record);
  // Appends `bytes`, synced with `sync`; a failure abandons the journal.
  void Write(std::string_view bytes, bool sync);

  DosFileSystem& files_;
  std::string name_;
  DosFile file_;
  std::string pending_;       // redo records awaiting the commit
  bool uncommitted_ = false;  // records since the last commit
  bool abandoned_ = false;
};

// What recovery did.
struct RecoveryReport {
  bool found = false;  // a journal was there
  bool ended = false;  // its run ended normally
  int takenBack = 0;   // files put back as before an unfinished change
  int completed = 0;   // redo records carried out
  std::vector<std::string> flagsRemoved;  // busy flags of gone processes
};

// Deals with the journal `name` left by an earlier run, if any. One that
// ended normally on this instance (the same boot and mounts) only has what it
// covers made durable (on the file systems of `directories`) and goes, without
// a report. Any other is replayed: what it committed is completed, what it did
// not is taken back, its busy flags whose process is gone are removed, all that
// is made durable and the journal goes. The run must hold the node's lock. A
// failure stops the run (IoStop) and leaves the journal for the next one.
RecoveryReport RecoverJournal(std::string_view name, DosFileSystem& files,
                              const Process& process,
                              const std::vector<std::string>& directories);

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
