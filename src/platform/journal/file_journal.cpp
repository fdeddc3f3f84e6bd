#include "platform/journal/file_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dos/io_stop.h"
#include "support/crc32.h"

namespace kelvarin {

namespace {

constexpr std::string_view kMagic = "KELVJNL2";
constexpr std::string_view kFirstMagic = "KELVJNL1";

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
    case JournalRecordType::kNode:
    case JournalRecordType::kLoaded:
      return true;
  }
  return false;
}

// The record framed at `at`, when it is whole and passes its check.
std::optional<JournalRecord> RecordAt(std::string_view contents, std::size_t at,
                                      bool identityFields,
                                      std::uint64_t& length) {
  if (contents.size() - at < 8) return std::nullopt;
  BodyReader frame(contents.substr(at, 8));
  length = frame.Number(4);
  std::uint32_t crc = static_cast<std::uint32_t>(frame.Number(4));
  if (length == 0 || contents.size() - at - 8 < length) return std::nullopt;
  std::string_view body = contents.substr(at + 8, length);
  if (!IsKnownType(static_cast<std::uint8_t>(body[0])) || Crc32(body) != crc)
    return std::nullopt;
  BodyReader reader(body);
  JournalRecord record;
  record.type = static_cast<JournalRecordType>(reader.Number(1));
  record.path = reader.Text();
  record.target = reader.Text();
  record.created = reader.Number(1) != 0;
  record.offset = reader.Number(8);
  record.size = reader.Number(8);
  record.checkLength = reader.Number(8);
  record.crc = static_cast<std::uint32_t>(reader.Number(4));
  record.pid = static_cast<std::uint32_t>(reader.Number(4));
  record.bytes = reader.Text();
  if (identityFields) {
    record.device = reader.Number(8);
    record.inode = reader.Number(8);
    record.expect = reader.Text();
  }
  if (!reader.ok() || !reader.done()) return std::nullopt;
  return record;
}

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
              5 * 8 + 2 * 4 + 8 + record.bytes.size() + record.expect.size());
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
  PutNumber(record.device, 8, out);
  PutNumber(record.inode, 8, out);
  PutText(record.expect, out);
  std::string_view body = std::string_view(out).substr(8);
  std::string frame;
  PutNumber(body.size(), 4, frame);
  PutNumber(Crc32(body), 4, frame);
  out.replace(0, 8, frame);
  return out;
}

DecodedJournal DecodeJournal(std::string_view contents) {
  DecodedJournal journal;
  const bool identityFields = contents.starts_with(kMagic);
  if (!identityFields && !contents.starts_with(kFirstMagic)) {
    // Nothing that counts, unless it is no journal of ours at all: a stop
    // while the first record was written leaves a beginning of the magic,
    // a power cut NUL bytes.
    std::string_view head = contents.substr(0, kMagic.size());
    bool torn = kMagic.starts_with(head) ||
                head.find_first_not_of('\0') == std::string_view::npos;
    journal.damaged = !torn;
    return journal;
  }
  std::size_t at = kMagic.size();
  while (at < contents.size()) {
    std::uint64_t length = 0;
    std::optional<JournalRecord> record =
        RecordAt(contents, at, identityFields, length);
    if (!record) break;
    journal.records.push_back(std::move(*record));
    at += 8 + length;
  }
  // A bad record with a good one somewhere behind it is damage. Its
  // length may be what is damaged, so every later offset is tried.
  for (std::size_t next = at + 1; next + 8 < contents.size(); ++next) {
    std::uint64_t length = 0;
    if (RecordAt(contents, next, identityFields, length)) {
      journal.damaged = true;
      journal.damagedAt = at;
      break;
    }
  }
  return journal;
}

FileJournal::FileJournal(DosFileSystem& files, std::string name)
    : files_(files),
      name_(std::move(name)),
      node_(files.host().CurrentDirectory()) {}

std::string FileJournal::Named(const std::string& hostPath) const {
  if (hostPath.size() > node_.size() + 1 && hostPath.starts_with(node_) &&
      hostPath[node_.size()] == '/') {
    return hostPath.substr(node_.size() + 1);
  }
  return hostPath;
}

void FileJournal::Write(std::string_view bytes, bool sync) {
  // Nothing is appended behind a record that may be torn: after a failure
  // the journal is left as it is for the next run's recovery, which reads
  // it up to the torn record.
  if (abandoned_) StopOnHostError(EIO, IoAction::kWrite, file_.hostPath());
  try {
    if (!file_.IsOpen()) {
      // A new journal is durable, name included, before anything relies
      // on it: its first record and its directory entry are synced with
      // it. It begins by naming the node directory it belongs to.
      file_ = files_.Open(name_, OpenMode::kOwnAppend);
      std::string first;
      const std::uint64_t existing = file_.Stat().size;
      if (existing == 0) {
        HostStat node = files_.host().Stat(node_);
        JournalRecord record = RecordOn(JournalRecordType::kNode, node_);
        record.device = node.device;
        record.inode = node.inode;
        first = std::string(kMagic) + EncodeJournalRecord(record);
      }
      // Until its beginning is written, taking the journal back empties it.
      committed_ = written_ = existing;
      const std::uint64_t beginning = first.size();
      first += bytes;
      file_.Append(first);
      committed_ = existing + beginning;
      written_ = existing + first.size();
      // The file and its directory entry in one call.
      files_.SyncFileSystems({}, {node_});
      return;
    }
    file_.Append(bytes);
    written_ += bytes.size();
    if (sync) file_.Sync();
  } catch (...) {
    // Running out of memory in the middle counts as a failed write.
    abandoned_ = true;
    throw;
  }
}

void FileJournal::Undo(const JournalRecord& record) {
  if (record.type == JournalRecordType::kChange && loading_) {
    loading_->path = Named(loading_->path);
    pending_ += EncodeJournalRecord(*loading_);
    loading_.reset();
  }
  pending_ += EncodeJournalRecord(record);
  undoPending_ = true;
  uncommitted_ = true;
}

void FileJournal::Flush() {
  if (!undoPending_) return;
  // (Undo records a busy flag's record took along are synced here too.)
  Write(pending_, true);
  pending_.clear();
  undoPending_ = false;
}

void FileJournal::Redo(const JournalRecord& record) {
  pending_ += EncodeJournalRecord(record);
  uncommitted_ = true;
}

void FileJournal::BeforeChange(const std::string& hostPath, bool created,
                               std::uint64_t keep, std::string_view tail,
                               const ChangeCheck& check) {
  JournalRecord record = RecordOn(JournalRecordType::kChange, Named(hostPath));
  record.created = created;
  record.offset = keep;
  record.bytes = tail;
  record.device = check.device;
  record.inode = check.inode;
  record.checkLength = check.windowLength;
  record.crc = check.windowCrc;
  record.expect = check.expect.substr(0, kChangeExpectBytes);
  Undo(record);
}

void FileJournal::BeforeCreate(const std::string& hostPath,
                               std::string_view contents) {
  JournalRecord record = RecordOn(JournalRecordType::kCreate, Named(hostPath));
  record.bytes = contents;
  Undo(record);
}

void FileJournal::BusyFlag(const std::string& hostPath, int pid) {
  JournalRecord record =
      RecordOn(JournalRecordType::kBusyFlag, Named(hostPath));
  record.pid = static_cast<std::uint32_t>(pid);
  // On disk before the flag exists, with the undo records gathered so far,
  // so that the next run removes the flag whatever stops this one.
  pending_ += EncodeJournalRecord(record);
  uncommitted_ = true;
  Write(pending_, true);
  pending_.clear();
  undoPending_ = false;
}

void FileJournal::Loading(const std::string& hostPath, std::uint64_t size,
                          std::uint64_t checkLength, std::uint32_t crc) {
  loading_ = CheckedRecordOn(JournalRecordType::kLoaded, hostPath, size,
                             checkLength, crc);
}

void FileJournal::WillWrite(const std::string& hostPath, std::uint64_t size,
                            std::uint64_t checkLength, std::uint32_t crc,
                            std::uint64_t offset, std::string_view bytes) {
  JournalRecord record = CheckedRecordOn(
      JournalRecordType::kWrite, Named(hostPath), size, checkLength, crc);
  record.offset = offset;
  record.bytes = bytes;
  loading_.reset();
  Redo(record);
}

void FileJournal::WillRemove(const std::string& hostPath, std::uint64_t size,
                             std::uint64_t checkLength, std::uint32_t crc) {
  loading_.reset();
  Redo(CheckedRecordOn(JournalRecordType::kRemove, Named(hostPath), size,
                       checkLength, crc));
}

void FileJournal::WillRename(const std::string& from, const std::string& to) {
  JournalRecord record = RecordOn(JournalRecordType::kRename, Named(from));
  record.target = Named(to);
  Redo(record);
}

void FileJournal::WriteAhead() {
  if (undoPending_) return Flush();
  if (pending_.empty()) return;
  Write(pending_, false);
  pending_.clear();
}

void FileJournal::Commit() {
  if (!uncommitted_ && !abandoned_) return;
  loading_.reset();
  undoPending_ = false;
  pending_ += EncodeJournalRecord(JournalRecord{});
  Write(pending_, true);
  pending_.clear();
  committed_ = written_;
  uncommitted_ = false;
  outstanding_ = true;
}

void FileJournal::DropUncommitted() {
  pending_.clear();
  loading_.reset();
  undoPending_ = false;
  if (!uncommitted_ && !abandoned_) return;
  if (file_.IsOpen()) {
    try {
      if (committed_ == 0) {
        // Not even its beginning was written: the journal goes.
        file_.Close();
        files_.Remove(name_);
      } else {
        file_.Truncate(committed_);
        file_.Sync();
      }
    } catch (const IoStop&) {
      abandoned_ = true;
      throw;
    }
    written_ = committed_;
  }
  uncommitted_ = false;
  abandoned_ = false;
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

}  // namespace kelvarin
