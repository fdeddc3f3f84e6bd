#include "platform/file_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "platform/io_stop.h"
#include "support/crc32.h"

namespace kelvarin {

namespace {

constexpr std::string_view kMagic = "KELVJNL1";

void PutNumber(std::uint64_t value, int bytes, std::string& out) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void PutText(std::string_view text, std::string& out) {
  PutNumber(text.size(), 4, out);
  out += text;
}

// Reads the fields of a record body in order; `ok` turns false, and stays
// so, once a field runs past the end.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == body_.size(); }

  std::uint64_t Number(int bytes) {
    if (!ok_ || body_.size() - at_ < static_cast<std::size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |=
          static_cast<std::uint64_t>(static_cast<std::uint8_t>(body_[at_ + i]))
          << (8 * i);
    }
    at_ += bytes;
    return value;
  }
  std::string Text() {
    std::uint64_t size = Number(4);
    if (!ok_ || body_.size() - at_ < size) {
      ok_ = false;
      return {};
    }
    std::string text(body_.substr(at_, size));
    at_ += size;
    return text;
  }

 private:
  std::string_view body_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool IsKnownType(std::uint8_t type) {
  switch (static_cast<JournalRecordType>(type)) {
    case JournalRecordType::kChange:
    case JournalRecordType::kCreate:
    case JournalRecordType::kBusyFlag:
    case JournalRecordType::kWrite:
    case JournalRecordType::kRemove:
    case JournalRecordType::kRename:
    case JournalRecordType::kCommit:
    case JournalRecordType::kDone:
      return true;
  }
  return false;
}

// The host calls of recovery: a failure stops the run, naming the file.
class Recovery {
 public:
  Recovery(HostFileSystem& host, const Process& process)
      : host_(host), process_(process) {}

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

  // Undo: true when the record changed something.
  bool TakeBack(const JournalRecord& r) {
    HostStat stat = Stat(r.path);
    if (stat.kind != HostKind::kFile) return false;
    if (r.type == JournalRecordType::kCreate) {
      // Only what this record's run wrote there goes: nothing or a
      // beginning of its contents.
      if (stat.size > r.bytes.size()) return false;
      if (!r.bytes.starts_with(Read(r.path, 0, stat.size))) return false;
      Check(host_.Remove(r.path), IoAction::kDelete, r.path);
      return true;
    }
    if (r.type != JournalRecordType::kChange) return false;
    if (r.created) {
      Check(host_.Remove(r.path), IoAction::kDelete, r.path);
      return true;
    }
    // A file shorter than what the record kept is not the one it was
    // written for (the mailer sent it and another was started).
    if (stat.size < r.offset) return false;
    if (stat.size == r.offset + r.bytes.size() &&
        Read(r.path, r.offset, r.bytes.size()) == r.bytes) {
      return false;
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
    // A flag comes into being with its line, so one without it is another
    // program's.
    std::string contents = Read(r.path, 0, stat.size);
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

  HostFileSystem& host_;
  const Process& process_;
};

JournalRecord RecordOn(JournalRecordType type, const std::string& path) {
  JournalRecord record;
  record.type = type;
  record.path = path;
  return record;
}

// A redo record for the file only while it has `size` bytes and the CRC
// of its first `checkLength` bytes is `crc`.
JournalRecord CheckedRecordOn(JournalRecordType type, const std::string& path,
                              std::uint64_t size, std::uint64_t checkLength,
                              std::uint32_t crc) {
  JournalRecord record = RecordOn(type, path);
  record.size = size;
  record.checkLength = checkLength;
  record.crc = crc;
  return record;
}

}  // namespace

std::string EncodeJournalRecord(const JournalRecord& record) {
  std::string out;
  out.reserve(8 + 1 + 4 + record.path.size() + 4 + record.target.size() + 1 +
              3 * 8 + 2 * 4 + 4 + record.bytes.size());
  out.append(8, '\0');  // length and CRC, filled in below
  out += static_cast<char>(record.type);
  PutText(record.path, out);
  PutText(record.target, out);
  PutNumber(record.created ? 1 : 0, 1, out);
  PutNumber(record.offset, 8, out);
  PutNumber(record.size, 8, out);
  PutNumber(record.checkLength, 8, out);
  PutNumber(record.crc, 4, out);
  PutNumber(record.pid, 4, out);
  PutText(record.bytes, out);
  std::string_view body = std::string_view(out).substr(8);
  std::string frame;
  PutNumber(body.size(), 4, frame);
  PutNumber(Crc32(body), 4, frame);
  out.replace(0, 8, frame);
  return out;
}

std::vector<JournalRecord> DecodeJournal(std::string_view contents) {
  std::vector<JournalRecord> records;
  if (!contents.starts_with(kMagic)) return records;
  std::size_t at = kMagic.size();
  while (contents.size() - at >= 8) {
    BodyReader frame(contents.substr(at, 8));
    std::uint64_t length = frame.Number(4);
    std::uint32_t crc = static_cast<std::uint32_t>(frame.Number(4));
    if (length == 0 || contents.size() - at - 8 < length) break;
    std::string_view body = contents.substr(at + 8, length);
    if (Crc32(body) != crc) break;
    BodyReader reader(body);
    std::uint8_t type = static_cast<std::uint8_t>(reader.Number(1));
    if (!IsKnownType(type)) break;
    JournalRecord record;
    record.type = static_cast<JournalRecordType>(type);
    record.path = reader.Text();
    record.target = reader.Text();
    record.created = reader.Number(1) != 0;
    record.offset = reader.Number(8);
    record.size = reader.Number(8);
    record.checkLength = reader.Number(8);
    record.crc = static_cast<std::uint32_t>(reader.Number(4));
    record.pid = static_cast<std::uint32_t>(reader.Number(4));
    record.bytes = reader.Text();
    if (!reader.ok() || !reader.done()) break;
    records.push_back(std::move(record));
    at += 8 + length;
  }
  return records;
}

FileJournal::FileJournal(DosFileSystem& files, std::string name)
    : files_(files), name_(std::move(name)) {}

void FileJournal::Write(std::string_view bytes, bool sync) {
  // Nothing is appended behind a record that may be torn: after a failure
  // the journal is left as it is for the next run's recovery, which reads
  // it up to the torn record.
  if (abandoned_) StopOnHostError(EIO, IoAction::kWrite, file_.hostPath());
  try {
    if (!file_.IsOpen()) {
      // A new journal is durable, name included, before anything relies
      // on it: its first record and its directory entry are synced with
      // it.
      file_ = files_.Open(name_, OpenMode::kOwnAppend);
      std::string first = file_.Stat().size == 0 ? std::string(kMagic) : "";
      first += bytes;
      file_.Append(first);
      file_.Sync();
      files_.SyncDirectories();
      return;
    }
    file_.Append(bytes);
    if (sync) file_.Sync();
  } catch (const IoStop&) {
    abandoned_ = true;
    throw;
  }
}

void FileJournal::Undo(const JournalRecord& record) {
  Write(EncodeJournalRecord(record), true);
  uncommitted_ = true;
}

void FileJournal::Redo(const JournalRecord& record) {
  pending_ += EncodeJournalRecord(record);
  uncommitted_ = true;
}

void FileJournal::BeforeChange(const std::string& hostPath, bool created,
                               std::uint64_t keep, std::string_view tail) {
  JournalRecord record = RecordOn(JournalRecordType::kChange, hostPath);
  record.created = created;
  record.offset = keep;
  record.bytes = tail;
  Undo(record);
}

void FileJournal::BeforeCreate(const std::string& hostPath,
                               std::string_view contents) {
  JournalRecord record = RecordOn(JournalRecordType::kCreate, hostPath);
  record.bytes = contents;
  Undo(record);
}

void FileJournal::BusyFlag(const std::string& hostPath, int pid) {
  JournalRecord record = RecordOn(JournalRecordType::kBusyFlag, hostPath);
  record.pid = static_cast<std::uint32_t>(pid);
  Write(EncodeJournalRecord(record), true);
}

void FileJournal::WillWrite(const std::string& hostPath, std::uint64_t size,
                            std::uint64_t checkLength, std::uint32_t crc,
                            std::uint64_t offset, std::string_view bytes) {
  JournalRecord record = CheckedRecordOn(JournalRecordType::kWrite, hostPath,
                                         size, checkLength, crc);
  record.offset = offset;
  record.bytes = bytes;
  Redo(record);
}

void FileJournal::WillRemove(const std::string& hostPath, std::uint64_t size,
                             std::uint64_t checkLength, std::uint32_t crc) {
  Redo(CheckedRecordOn(JournalRecordType::kRemove, hostPath, size, checkLength,
                       crc));
}

void FileJournal::WillRename(const std::string& from, const std::string& to) {
  JournalRecord record = RecordOn(JournalRecordType::kRename, from);
  record.target = to;
  Redo(record);
}

void FileJournal::Commit() {
  if (!uncommitted_ && !abandoned_) return;
  pending_ += EncodeJournalRecord(JournalRecord{});
  Write(pending_, true);
  pending_.clear();
  uncommitted_ = false;
}

void FileJournal::Finish(const std::string& instance,
                         const std::vector<std::string>& directories) {
  if (!file_.IsOpen()) return;
  if (instance.empty()) {
    files_.SyncFileSystems(directories);
    file_.Close();
    files_.Remove(name_);
    return;
  }
  JournalRecord done;
  done.type = JournalRecordType::kDone;
  done.bytes = instance;
  Write(EncodeJournalRecord(done), false);
  file_.Close();
}

std::string StorageInstance(DosFileSystem& files, const Process& process,
                            const std::vector<std::string>& directories) {
  std::string instance = process.BootId();
  if (instance.empty()) return {};
  for (const std::string& directory : directories) {
    std::optional<std::string> path = files.HostPath(directory);
    std::string mount = path ? files.host().MountId(*path) : std::string();
    if (mount.empty()) return {};
    instance += " " + mount;
  }
  return instance;
}

std::pair<std::size_t, std::string_view> ChangedBytes(std::string_view before,
                                                      std::string_view now) {
  std::size_t size = std::min(before.size(), now.size());
  // Eight bytes at a time to the first difference, then byte by byte.
  auto word = [](std::string_view text, std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, text.data() + at, sizeof value);
    return value;
  };
  std::size_t first = 0;
  while (first + 8 <= size && word(before, first) == word(now, first)) {
    first += 8;
  }
  while (first < size && before[first] == now[first]) ++first;
  if (first == now.size() && before.size() == now.size()) return {0, {}};
  std::size_t last = now.size();
  if (before.size() == now.size()) {
    while (last > first && before[last - 1] == now[last - 1]) --last;
  }
  return {first, now.substr(first, last - first)};
}

namespace {

// Makes durable everything on the file systems of `directories` and of the
// files the journal names, one syncfs each: the settings may have moved a
// directory to another file system since the journal was written.
void SyncAllFileSystems(const std::vector<JournalRecord>& records,
                        const std::vector<std::string>& directories,
                        DosFileSystem& files) {
  std::vector<std::string> named;
  for (const JournalRecord& record : records) {
    if (!record.path.empty()) named.push_back(HostParent(record.path));
  }
  files.SyncFileSystems(directories, named);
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
  std::string contents;
  DosFile journal = files.Open(name, OpenMode::kOwnRead);
  journal.ReadAll(contents, journal.Stat().size);
  journal.Close();
  std::vector<JournalRecord> records = DecodeJournal(contents);

  std::string instance = StorageInstance(files, process, directories);
  report.ended =
      !records.empty() && records.back().type == JournalRecordType::kDone;
  if (report.ended && !instance.empty() && records.back().bytes == instance) {
    // The last run ended normally and neither the system nor its file
    // systems have been down since: what it did is all in place, in the
    // page cache at least.
    SyncAllFileSystems(records, directories, files);
    if (int err = host.Remove(*path))
      StopOnHostError(err, IoAction::kDelete, *path);
    if (int err = host.SyncDirectory(HostParent(*path)))
      StopOnHostError(err, IoAction::kWrite, HostParent(*path));
    files.DropListings();
    return RecoveryReport{};
  }

  std::size_t committed = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].type == JournalRecordType::kCommit) committed = i + 1;
  }
  Recovery recovery(host, process);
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
  if (int err = host.Remove(*path))
    StopOnHostError(err, IoAction::kDelete, *path);
  if (int err = host.SyncDirectory(HostParent(*path)))
    StopOnHostError(err, IoAction::kWrite, HostParent(*path));
  files.DropListings();
  return report;
}

}  // namespace kelvarin
