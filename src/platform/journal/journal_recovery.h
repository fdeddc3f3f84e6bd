// Recovery: what the next run does with the journal (file_journal.h) of a
// run that was stopped, or that ended before a power cut.
//
// It touches only what it can prove is its own: a journal is replayed only
// in the node directory it belongs to (or that directory moved as a whole),
// a damaged journal stops the run before anything is changed, and an undo
// record takes back only the file it was written for, as the stopped run
// left it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/host/process.h"

namespace kelvarin {

// Exit codes of a run that leaves the journal to the sysop.
inline constexpr int kExitJournalDamaged = 65;        // EX_DATAERR
inline constexpr int kExitJournalOfAnotherNode = 78;  // EX_CONFIG

// What recovery did.
struct RecoveryReport {
  bool found = false;  // a journal was there
  bool ended = false;  // its run ended normally
  int takenBack = 0;   // files put back as before an unfinished change
  int completed = 0;   // redo records carried out
  std::vector<std::string> flagsRemoved;  // busy flags of gone processes
  // The node directory's path when the journal was written, when the
  // directory has moved since.
  std::string movedFrom;
  // The journal was copied here with its node directory from `copiedFrom`,
  // where its run had ended: it was removed, nothing else was done.
  std::string copiedFrom;
  // The last transaction had no commit record, but its marks had been
  // carried out: it was completed, not taken back.
  bool committedWithoutRecord = false;
  // Files an undo record was for that are no longer the files the stopped
  // run changed: left as they are.
  std::vector<std::string> leftAlone;
  // Files whose bytes behind the stopped run's offset cannot be told for
  // its own: set aside under `aside` before the file was put back.
  struct SetAside {
    std::string path;
    std::string aside;
    std::uint64_t bytes = 0;
  };
  std::vector<SetAside> setAside;
};

// Deals with the journal `name` left by an earlier run, if any. One that
// ended normally on this instance (the same boot and mounts) only has what it
// covers made durable (on the file systems of `directories`) and goes, without
// a report. Any other is replayed: what it committed is completed, what it did
// not is taken back, its busy flags whose process is gone are removed, all that
// is made durable and the journal goes. The run must hold the node's lock.
//
// A damaged journal, or one that belongs to another node directory that
// still exists (this one is a copy), stops the run before anything is
// changed (IoStop with kExitJournalDamaged or kExitJournalOfAnotherNode),
// the journal left for the sysop. Any other failure stops the run too and
// leaves the journal for the next one.
RecoveryReport RecoverJournal(std::string_view name, DosFileSystem& files,
                              const Process& process,
                              const std::vector<std::string>& directories);

}  // namespace kelvarin
