/*
 * Maps DOS-named operations onto HostFileSystem calls. Each name is expanded against the current
 * directory and resolved through DosNames to a host path, either an existing entry or, where
 * creation is allowed, a new name. Only then is the path handed to the host. After each host
 * change that creates, renames or removes an entry, DosNames hears of it through Remember or
 * Forget, which keeps its listings true and marks the parent directory for SyncDirectories. Files
 * kept open for appending are closed before a truncate, remove or rename touches them.
 */
#include "platform/dos/dos_fs.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/dos/io_stop.h"
#include "support/text.h"

namespace kelvarin {

DosFileSystem::DosFileSystem(HostFileSystem& host, DriveMap drives)
    : host_(host), names_(host, std::move(drives)), appends_(*this) {}

void DosFileSystem::Fail(int hostErrno, IoAction action,
                         const std::string& full) {
  StopOnHostError(hostErrno, action, HostName(full));
}

void DosFileSystem::FailMissingPath(IoAction action, const std::string& full) {
  StopOnMissingPath(action, HostName(full));
}

std::optional<HostStat> DosFileSystem::Stat(std::string_view name) {
  std::optional<std::string> path = HostPath(name);
  if (!path) return std::nullopt;
  HostStat stat = host_.Stat(*path);
  if (stat.kind == HostKind::kMissing) return std::nullopt;
  // Seconds of 37 become 36; 36 stays 36.
  stat.lastWrite.second -= stat.lastWrite.second % 2;
  return stat;
}

DosFileSystem::Found DosFileSystem::HostPathForWrite(const std::string& full,
                                                     bool mayCreate,
                                                     IoAction action) {
  std::optional<Location> at = names_.Locate(full);
  // When creation is allowed, a failure is reported as a failed create, whatever action was asked
  // for.
  IoAction failed = mayCreate ? IoAction::kCreate : action;
  if (!at) FailMissingPath(failed, full);
  // An empty last component is a drive root or a name ending in a backslash, so there is no file
  // to write.
  if (at->component.empty()) Fail(EISDIR, failed, full);
  if (std::optional<Found> found =
          names_.FindComponent(at->hostDirectory, at->component)) {
    return *found;
  }
  if (!mayCreate) Fail(ENOENT, action, full);
  // NewHostPath supplies the name: a registered written name, or else the component in lower case.
  return Found{names_.NewHostPath(*at, false), HostKind::kMissing};
}

std::string DosFileSystem::ReadFile(std::string_view name) {
  std::string full = ExpandPath(name);
  std::string contents;
  if (int err = host_.ReadFile(ExistingFile(full).path, contents)) {
    Fail(err, IoAction::kRead, full);
  }
  return contents;
}

DosFile DosFileSystem::Open(std::string_view name, OpenMode mode) {
  DosFile file;
  if (int err = TryOpen(name, mode, file)) {
    // The action comes from what TryOpen left in `file`: created_ first, then whether the mode
    // only opens existing files. name_ is set before the host open, so the message names the
    // expanded path.
    bool forReading = OpensExistingOnly(mode);
    Fail(err,
         file.created_ ? IoAction::kCreate
         : forReading  ? IoAction::kOpen
                       : IoAction::kWrite,
         file.name_);
  }
  return file;
}

int DosFileSystem::TryOpen(std::string_view name, OpenMode mode,
                           DosFile& file) {
  std::string full = ExpandPath(name);
  bool forReading = OpensExistingOnly(mode);
  Found at = forReading ? ExistingFile(full)
                        : HostPathForWrite(full, true, IoAction::kWrite);
  // A file the listing showed as a regular file needs no status read to
  // be sure of it (the messages of the mail directory).
  if (mode == OpenMode::kExisting && at.listedFile)
    mode = OpenMode::kListedFile;
  bool created = at.kind == HostKind::kMissing;
  file = DosFile();
  file.name_ = full;
  file.hostPath_ = at.path;
  file.created_ = created;
  int err = host_.Open(at.path, mode, file.file_);
  if (created && err != 0 && err != EEXIST) {
    // The open created the file and failed after (reading its status): the
    // empty file it would leave behind is removed, so that no empty packet
    // or busy flag outlives the stop.
    HostStat left = host_.Stat(at.path);
    if (left.kind == HostKind::kFile && left.size == 0) host_.Remove(at.path);
  }
  // A created name is remembered even after a failed open if something is left at the path, so the
  // listing matches the host.
  if (created && (err == 0 || host_.Stat(at.path).kind != HostKind::kMissing))
    names_.Remember(at.path, HostKind::kFile);
  return err;
}

int DosFileSystem::TryCreateExclusive(std::string_view name,
                                      std::string_view contents,
                                      bool durable) {
  std::string full = ExpandPath(name);
  Found at = HostPathForWrite(full, true, IoAction::kCreate);
  // A name the lookup already found, in any case, is taken without asking the host again.
  if (at.kind != HostKind::kMissing) return EEXIST;
  // Another program may have made the name since the directory was listed,
  // in upper or lower case: asked of the host, not the listing. Any entry
  // takes the name, a link that leads nowhere too.
  std::string directory = HostParent(at.path);
  std::string base = HostBase(at.path);
  for (const std::string& variant : {UpperCase(base), LowerCase(base)}) {
    std::string path = JoinHost(directory, variant);
    // The variant equal to the target itself is skipped. For the base pkt.tmp, only PKT.TMP is
    // asked of the host.
    if (path != at.path && host_.StatEntry(path).kind != HostKind::kMissing) {
      names_.Remember(path, HostKind::kFile);
      return EEXIST;
    }
  }
  int err = host_.CreateExclusive(at.path, contents, durable);
  // EEXIST means the host holds the name now, so it goes into the listing as well.
  if (err == 0 || err == EEXIST) names_.Remember(at.path, HostKind::kFile);
  return err;
}

bool DosFileSystem::Lock(std::string_view name, int waitSeconds,
                         DosFile& lock) {
  std::string full = ExpandPath(name);
  Found at = HostPathForWrite(full, true, IoAction::kWrite);
  bool created = at.kind == HostKind::kMissing;
  lock = DosFile();
  int err = host_.Lock(at.path, waitSeconds, LockMode::kExclusive, lock.file_);
  // This is remembered before the error check because Fail does not return, and the lock call may
  // have created the file.
  if (created && host_.Stat(at.path).kind != HostKind::kMissing)
    names_.Remember(at.path, HostKind::kFile);
  // A wait that ran out or was interrupted is an expected outcome, not a failure.
  if (err == EWOULDBLOCK || err == EINTR) return false;
  if (err) Fail(err, created ? IoAction::kCreate : IoAction::kOpen, full);
  lock.name_ = full;
  lock.hostPath_ = at.path;
  lock.created_ = created;
  return true;
}

std::optional<std::uint64_t> DosFileSystem::PrepareAppend(
    std::string_view name) {
  std::string full = ExpandPath(name);
  std::optional<Location> at = names_.Locate(full);
  // Only an existing entry is prepared; nothing is created here.
  if (!at || at->component.empty() ||
      !names_.FindComponent(at->hostDirectory, at->component)) {
    return std::nullopt;
  }
  return appends_.Prepare(name);
}

DosFileSystem::Found DosFileSystem::ExistingFile(const std::string& full) {
  std::optional<Location> at = names_.Locate(full);
  if (!at) FailMissingPath(IoAction::kOpen, full);
  // A drive root or trailing backslash is no file and ends as ENOENT.
  std::optional<Found> found =
      at->component.empty()
          ? std::nullopt
          : names_.FindComponent(at->hostDirectory, at->component);
  if (!found) Fail(ENOENT, IoAction::kOpen, full);
  return *found;
}

std::vector<std::string> DosFileSystem::ReadTextLines(std::string_view name,
                                                      std::size_t maxLength) {
  std::string contents = ReadFile(name);
  // Ctrl-Z (0x1A) ends the text, and what follows it is dropped before the split.
  std::size_t end = contents.find('\x1a');
  if (end != std::string::npos) contents.resize(end);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t stop = contents.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = contents.size();
    // Only the stored copy is cut, and the scan goes on from the real line end. A 100-character
    // line with maxLength 79 keeps its first 79 characters.
    lines.push_back(contents.substr(start, std::min(stop - start, maxLength)));
    start = stop;
    // CR, LF and CR LF each end one line, so "a\r\nb\rc\n" gives a, b and c. An empty line between
    // two ends stays as an empty string. A final line end adds no extra line.
    if (start < contents.size() && contents[start] == '\r') ++start;
    if (start < contents.size() && contents[start] == '\n') ++start;
  }
  return lines;
}

void DosFileSystem::WriteAt(std::string_view name, std::uint64_t offset,
                            std::string_view data, OpenMode mode) {
  std::string full = ExpandPath(name);
  Found at =
      HostPathForWrite(full, mode != OpenMode::kExisting, IoAction::kWrite);
  bool created = at.kind == HostKind::kMissing;
  int err = host_.WriteAt(at.path, offset, data, mode);
  if (created && (err == 0 || host_.Stat(at.path).kind != HostKind::kMissing))
    names_.Remember(at.path, HostKind::kFile);
  // Remembering comes first because Fail does not return.
  if (err) Fail(err, created ? IoAction::kCreate : IoAction::kWrite, full);
}

void DosFileSystem::Truncate(std::string_view name, std::uint64_t size) {
  std::string full = ExpandPath(name);
  std::string path = HostPathForWrite(full, false, IoAction::kWrite).path;
  // A file kept open for appending is opened afresh by its next append, so
  // that its size and last line are read again.
  appends_.Close(path);
  if (int err = host_.Truncate(path, size)) {
    Fail(err, IoAction::kWrite, full);
  }
}

void DosFileSystem::Remove(std::string_view name) {
  std::string full = ExpandPath(name);
  Found at = HostPathForWrite(full, false, IoAction::kDelete);
  // Remove refuses directories, which need no append close and cannot be removed as files.
  if (at.kind == HostKind::kDirectory) Fail(EISDIR, IoAction::kDelete, full);
  // The append handle is closed before the host removal, and the listing and cache entries are
  // dropped after it succeeds.
  CloseAppends(at.path);
  if (int err = host_.Remove(at.path)) Fail(err, IoAction::kDelete, full);
  RemovedOnHost(at.path);
}

void DosFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string fullFrom = ExpandPath(from);
  std::string fullTo = ExpandPath(to);
  Found source = HostPathForWrite(fullFrom, false, IoAction::kRename);
  std::string target = HostPathForWrite(fullTo, true, IoAction::kRename).path;
  appends_.Close(source.path);
  appends_.Close(target);
  if (int err = host_.Rename(source.path, target)) {
    Fail(err, IoAction::kRename, fullFrom);
  }
  // Forget drops the source's listing entry and any cached directories under it. The target takes
  // the source's kind, so a renamed directory stays a directory.
  names_.Forget(source.path);
  names_.Remember(target, source.kind);
}

void DosFileSystem::MakeDirectory(std::string_view name) {
  std::string full = ExpandPath(name);
  std::optional<Location> at = names_.Locate(full);
  if (!at || at->component.empty())
    Fail(ENOENT, IoAction::kMakeDirectory, full);
  // An existing entry in any case blocks the new directory.
  if (names_.FindComponent(at->hostDirectory, at->component))
    Fail(EEXIST, IoAction::kMakeDirectory, full);
  std::string path = names_.NewHostPath(*at, true);
  if (int err = host_.MakeDirectory(path)) {
    Fail(err, IoAction::kMakeDirectory, full);
  }
  names_.Remember(path, HostKind::kDirectory);
}

void DosFileSystem::SyncDirectories() {
  // A directory stays marked until its sync succeeds.
  while (!names_.ChangedDirectories().empty()) {
    // The set is read again on each pass because MarkSynced removes the directory just synced.
    std::string directory = *names_.ChangedDirectories().begin();
    if (int err = host_.SyncDirectory(directory))
      StopOnHostError(err, IoAction::kWrite, directory);
    names_.MarkSynced(directory);
  }
}

void DosFileSystem::SyncClosedFiles(std::vector<std::string>& hostPaths) {
  if (hostPaths.empty()) return;
  std::vector<std::string> directories;
  for (const std::string& path : hostPaths)
    directories.push_back(HostParent(path));
  // Only the parents are passed, as host directories, so each file system they lie on is synced
  // once.
  SyncFileSystems({}, directories);
  hostPaths.clear();
}

void DosFileSystem::SyncFileSystems(
    const std::vector<std::string>& directories,
    const std::vector<std::string>& hostDirectories) {
  std::vector<std::string> paths = hostDirectories;
  for (const std::string& directory : directories) {
    if (std::optional<std::string> path = HostPath(directory))
      paths.push_back(*path);
  }
  std::set<std::uint64_t> synced;
  for (const std::string& path : paths) {
    HostStat stat = host_.Stat(path);
    // The device number collapses directories on one file system into a single SyncFileSystem
    // call. Missing paths and paths that are not directories are skipped.
    if (stat.kind != HostKind::kDirectory || !synced.insert(stat.device).second)
      continue;
    if (int err = host_.SyncFileSystem(path))
      StopOnHostError(err, IoAction::kWrite, path);
  }
  // The entries of changed directories there are durable now too.
  std::vector<std::string> changed(names_.ChangedDirectories().begin(),
                                   names_.ChangedDirectories().end());
  // The set is copied first because MarkSynced changes it inside the loop. A directory counts as
  // synced only when its device was synced above.
  for (const std::string& directory : changed) {
    if (synced.contains(host_.Stat(directory).device))
      names_.MarkSynced(directory);
  }
}

void DosFileSystem::SyncChanges(
    const std::vector<std::string>& directories,
    const std::vector<std::string>& hostDirectories) {
  std::vector<std::string> all = hostDirectories;
  // The parents of appended files are added so that their file systems are synced too; the appends
  // are marked synced only after that succeeds.
  for (const std::string& path : appends_.UnsyncedPaths())
    all.push_back(HostParent(path));
  SyncFileSystems(directories, all);
  appends_.MarkSynced();
}

std::string DosFileSystem::WritePath(std::string_view name) {
  // Nothing is created here; only the path a write would use is named.
  return HostPathForWrite(ExpandPath(name), true, IoAction::kWrite).path;
}

}  // namespace kelvarin
