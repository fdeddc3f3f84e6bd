#include "platform/journal/journal_recovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/dos/io_stop.h"
#include "platform/journal/file_journal.h"
#include "support/crc32.h"

namespace kelvarin {

namespace {

bool AllZero(std::string_view bytes) {
  return bytes.find_first_not_of('\0') == std::string_view::npos;
}

// The name a tail that cannot be told apart is set aside under: the
// file's name with ".bad", or ".b01" to ".b99" when that is taken, in the
// letter case of the file's own extension.
std::string SetAsideHostName(const std::string& path, HostFileSystem& host) {
  std::size_t dot = path.find_last_of('.');
  std::size_t slash = path.find_last_of('/');
  std::string base =
      dot != std::string::npos && (slash == std::string::npos || dot > slash)
          ? path.substr(0, dot + 1)
          : path + ".";
  bool upper = !path.empty() &&
               std::isupper(static_cast<unsigned char>(path.back())) != 0;
  std::string name = base + (upper ? "BAD" : "bad");
  for (int i = 1; i <= 99 && host.Stat(name).kind != HostKind::kMissing; ++i) {
    name = base + (upper ? "B" : "b") + (i < 10 ? "0" : "") + std::to_string(i);
  }
  return name;
}

// The host calls of recovery: a failure stops the run, naming the file.
class Recovery {
 public:
  Recovery(HostFileSystem& host, const Process& process, RecoveryReport& report)
      : host_(host), process_(process), report_(report) {}

  HostStat Stat(const std::string& path) { return host_.Stat(path); }
  std::string Read(const std::string& path, std::uint64_t offset,
                   std::uint64_t size) {
    std::string contents;
    if (int err = host_.ReadAt(path, offset, size, contents))
      StopOnHostError(err, IoAction::kRead, path);
    return contents;
  }
  void Check(int err, IoAction action, const std::string& path) {
    if (err) StopOnHostError(err, action, path);
  }

  // Redo: true when the record changed something.
  bool Complete(const JournalRecord& r) {
    HostStat stat = Stat(r.path);
    if (stat.kind != HostKind::kFile) return false;
    switch (r.type) {
      case JournalRecordType::kWrite:
        if (Read(r.path, r.offset, r.bytes.size()) == r.bytes) return false;
        if (!IsTheFile(r, stat)) return false;
        Check(host_.WriteAt(r.path, r.offset, r.bytes, OpenMode::kExisting),
              IoAction::kWrite, r.path);
        return true;
      case JournalRecordType::kRemove:
        if (!IsTheFile(r, stat)) return false;
        Check(host_.Remove(r.path), IoAction::kDelete, r.path);
        return true;
      case JournalRecordType::kRename:
        Check(host_.Rename(r.path, r.target), IoAction::kRename, r.path);
        return true;
      default:
        return false;
    }
  }

  // Whether the marks of a transaction without a commit record were being
  // carried out, which happens only after a commit: the record was cut
  // off the journal later. A message file holding its mark says so; so
  // do message files that are all gone or changed. A message the sysop
  // deleted or edited beside others left as they were does not.
  bool MarksCarriedOut(const std::vector<JournalRecord>& records,
                       std::size_t from) {
    int checked = 0;
    int gone = 0;
    for (std::size_t i = from; i < records.size(); ++i) {
      const JournalRecord& r = records[i];
      if (r.type != JournalRecordType::kWrite &&
          r.type != JournalRecordType::kRemove &&
          r.type != JournalRecordType::kLoaded) {
        continue;
      }
      ++checked;
      HostStat stat = Stat(r.path);
      if (stat.kind == HostKind::kMissing) {
        ++gone;
        continue;
      }
      if (stat.kind != HostKind::kFile) continue;
      if (r.type == JournalRecordType::kWrite && !r.bytes.empty() &&
          Read(r.path, r.offset, r.bytes.size()) == r.bytes) {
        return true;
      }
      if (!IsTheFile(r, stat)) ++gone;
    }
    return checked > 0 && gone == checked;
  }

  // Undo: true when the record changed something. A file that is no
  // longer the one the record was written for is left alone.
  bool TakeBack(const JournalRecord& r) {
    HostStat stat = Stat(r.path);
    if (stat.kind != HostKind::kFile) return false;
    if (r.type == JournalRecordType::kCreate) {
      // Only what this record's run wrote there goes: nothing or a
      // beginning of its contents.
      if (stat.size > r.bytes.size() ||
          !r.bytes.starts_with(Read(r.path, 0, stat.size))) {
        return LeftAlone(r.path);
      }
      Check(host_.Remove(r.path), IoAction::kDelete, r.path);
      return true;
    }
    if (r.type != JournalRecordType::kChange) return false;
    if (r.inode != 0 && (stat.device != r.device || stat.inode != r.inode))
      return LeftAlone(r.path);
    if (r.created) {
      // A file the run created goes while it holds nothing, NUL bytes (a
      // power cut's leftovers) or a beginning of what the run wrote.
      std::string head =
          Read(r.path, 0, std::max<std::uint64_t>(stat.size, r.expect.size()));
      bool ours = stat.size == 0 || r.expect.empty() ||
                  r.expect.starts_with(head.substr(0, r.expect.size())) ||
                  AllZero(head);
      if (!ours) return LeftAlone(r.path);
      Check(host_.Remove(r.path), IoAction::kDelete, r.path);
      return true;
    }
    // A file shorter than what the record kept, or whose bytes before the
    // change differ, is not the one it was written for (the mailer sent
    // it and another was started).
    if (stat.size < r.offset) return LeftAlone(r.path);
    if (r.checkLength > 0 && (r.checkLength > r.offset ||
                              Crc32(Read(r.path, r.offset - r.checkLength,
                                         r.checkLength)) != r.crc)) {
      return LeftAlone(r.path);
    }
    if (stat.size == r.offset + r.bytes.size() &&
        Read(r.path, r.offset, r.bytes.size()) == r.bytes) {
      return false;
    }
    // What stands behind the offset is what the run wrote, or what a power
    // cut left of it; anything else is set aside, never destroyed.
    if (!r.expect.empty()) {
      std::string tail = Read(r.path, r.offset, stat.size - r.offset);
      std::string_view head = std::string_view(tail).substr(
          0, std::min(tail.size(), r.expect.size()));
      if (!r.expect.starts_with(head) && !AllZero(tail)) {
        std::string aside = SetAsideHostName(r.path, host_);
        Check(host_.WriteAt(aside, 0, tail, OpenMode::kReplace),
              IoAction::kWrite, aside);
        Check(host_.SyncDirectory(HostParent(aside)), IoAction::kWrite, aside);
        report_.setAside.push_back({r.path, aside, tail.size()});
      }
    }
    Check(host_.Truncate(r.path, r.offset), IoAction::kWrite, r.path);
    if (!r.bytes.empty()) {
      Check(host_.WriteAt(r.path, r.offset, r.bytes, OpenMode::kExisting),
            IoAction::kWrite, r.path);
    }
    return true;
  }

  // Removes a busy flag that still holds the id of its gone process, and
  // the temporary file it was made from, should a kill have left that.
  bool RemoveFlag(const JournalRecord& r) {
    std::string temporary = TemporaryNameFor(r.path, static_cast<int>(r.pid));
    if (Stat(temporary).kind == HostKind::kFile &&
        process_.IsGone(static_cast<int>(r.pid), Stat(temporary).lastWrite)) {
      Check(host_.Remove(temporary), IoAction::kDelete, temporary);
    }
    HostStat stat = Stat(r.path);
    if (stat.kind != HostKind::kFile || stat.size > 64) return false;
    // A flag comes into being with its line, so one with another line is
    // another program's; one with none (or NUL bytes) is what a power cut
    // left of ours, whose contents were not synced.
    std::string contents = Read(r.path, 0, stat.size);
    if (AllZero(contents)) {
      Check(host_.Remove(r.path), IoAction::kDelete, r.path);
      return true;
    }
    if (std::atol(contents.c_str()) != static_cast<long>(r.pid)) return false;
    if (!process_.IsGone(static_cast<int>(r.pid), stat.lastWrite)) return false;
    Check(host_.Remove(r.path), IoAction::kDelete, r.path);
    return true;
  }

 private:
  bool IsTheFile(const JournalRecord& r, const HostStat& stat) {
    return stat.size == r.size &&
           Crc32(Read(r.path, 0, r.checkLength)) == r.crc;
  }
  bool LeftAlone(const std::string& path) {
    if (std::find(report_.leftAlone.begin(), report_.leftAlone.end(), path) ==
        report_.leftAlone.end()) {
      report_.leftAlone.push_back(path);
    }
    return false;
  }

  HostFileSystem& host_;
  const Process& process_;
  RecoveryReport& report_;
};

// Makes durable everything on the file systems of `directories` and of the
// files the journal names, one syncfs each: the settings may have moved a
// directory to another file system since the journal was written.
void SyncAllFileSystems(const std::vector<JournalRecord>& records,
                        const std::vector<std::string>& directories,
                        DosFileSystem& files) {
  std::vector<std::string> named;
  for (const JournalRecord& record : records) {
    if (!record.path.empty() && record.type != JournalRecordType::kNode)
      named.push_back(HostParent(record.path));
  }
  files.SyncFileSystems(directories, named);
}

// Removes the journal at `path` for good.
void RemoveJournal(const std::string& path, HostFileSystem& host) {
  if (int err = host.Remove(path))
    StopOnHostError(err, IoAction::kDelete, path);
  if (int err = host.SyncDirectory(HostParent(path)))
    StopOnHostError(err, IoAction::kWrite, HostParent(path));
}

std::string Resolved(const std::string& path, const std::string& node) {
  if (path.empty() || path.front() == '/') return path;
  return JoinHost(node, path);
}

}  // namespace

RecoveryReport RecoverJournal(std::string_view name, DosFileSystem& files,
                              const Process& process,
                              const std::vector<std::string>& directories) {
  RecoveryReport report;
  std::optional<std::string> path = files.HostPath(name);
  if (!path) return report;
  report.found = true;
  HostFileSystem& host = files.host();
  // Read without following a link: a link in its place is refused.
  std::string contents;
  DosFile journal = files.Open(name, OpenMode::kOwnRead);
  journal.ReadAll(contents, journal.Stat().size);
  journal.Close();
  DecodedJournal decoded = DecodeJournal(contents);
  if (decoded.damaged) {
    throw IoStop(kExitJournalDamaged, *path,
                 "Journal " + *path + " is damaged at byte " +
                     std::to_string(decoded.damagedAt) +
                     ": nothing was changed. Check the outbound and the mail "
                     "directory, then move the journal aside and run again "
                     "(see kelvarin(1), RECOVERY)");
  }
  std::vector<JournalRecord>& records = decoded.records;
  report.ended =
      !records.empty() && records.back().type == JournalRecordType::kDone;

  // The node directory it belongs to: this one, or this one moved there
  // as a whole. A copy finds the original still in its place.
  const std::string here = host.CurrentDirectory();
  auto node = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r.type == JournalRecordType::kNode;
  });
  if (node != records.end()) {
    HostStat now = host.Stat(here);
    if (now.device != node->device || now.inode != node->inode) {
      HostStat there = host.Stat(node->path);
      if (there.kind == HostKind::kDirectory && there.device == node->device &&
          there.inode == node->inode) {
        if (report.ended) {
          // Nothing of it is left to do here, nor anything of it to take
          // back there: it goes.
          RemoveJournal(*path, host);
          files.DropListings();
          RecoveryReport copied;
          copied.found = true;
          copied.copiedFrom = node->path;
          return copied;
        }
        throw IoStop(kExitJournalOfAnotherNode, *path,
                     "Journal " + *path + " belongs to the node directory " +
                         node->path +
                         ", not to this one: nothing was changed. Run "
                         "Kelvarin there first; if this directory is a "
                         "copy, remove its " +
                         HostBase(*path) + " (see kelvarin(1), RECOVERY)");
      }
    }
    if (node->path != here) report.movedFrom = node->path;
  }
  for (JournalRecord& record : records) {
    if (record.type == JournalRecordType::kNode) continue;
    record.path = Resolved(record.path, here);
    record.target = Resolved(record.target, here);
  }

  std::string instance = StorageInstance(files, process, directories);
  if (report.ended && !instance.empty() && records.back().bytes == instance) {
    // The last run ended normally and neither the system nor its file
    // systems have been down since: what it did is all in place, in the
    // page cache at least.
    SyncAllFileSystems(records, directories, files);
    RemoveJournal(*path, host);
    files.DropListings();
    return RecoveryReport{};
  }

  std::size_t committed = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].type == JournalRecordType::kCommit) committed = i + 1;
  }
  Recovery recovery(host, process, report);
  if (committed < records.size() &&
      recovery.MarksCarriedOut(records, committed)) {
    report.committedWithoutRecord = true;
    committed = records.size();
  }
  for (std::size_t i = 0; i < committed; ++i) {
    if (recovery.Complete(records[i])) ++report.completed;
  }
  for (std::size_t i = records.size(); i-- > committed;) {
    if (recovery.TakeBack(records[i])) ++report.takenBack;
  }
  for (const JournalRecord& record : records) {
    if (record.type == JournalRecordType::kBusyFlag &&
        recovery.RemoveFlag(record)) {
      report.flagsRemoved.push_back(record.path);
    }
  }
  // What recovery did is durable before the journal goes, and the journal
  // is gone for good before the run changes anything: replayed later, its
  // undo records would cut off what this run adds.
  files.DropListings();
  SyncAllFileSystems(records, directories, files);
  RemoveJournal(*path, host);
  files.DropListings();
  return report;
}

}  // namespace kelvarin
