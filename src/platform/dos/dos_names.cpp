#include "platform/dos/dos_names.h"

#include <algorithm>

#include "platform/dos/dos_path.h"
#include "platform/dos/io_stop.h"
#include "support/text.h"

namespace kelvarin {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

// The components of a full DOS path after "X:\"; a trailing "\" gives an
// empty last component.
std::vector<std::string> Components(std::string_view full) {
  std::vector<std::string> parts;
  std::string_view rest =
      full.size() >= 3 ? full.substr(3) : std::string_view();
  if (rest.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) {
      parts.emplace_back(rest.substr(start));
      break;
    }
    parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The DOS attributes a host entry shows to a directory search.
std::uint8_t AttributesOf(std::string_view name, HostKind kind) {
  std::uint8_t attributes = 0;
  if (kind == HostKind::kDirectory) attributes |= kAttrDirectory;
  if (kind == HostKind::kOther) attributes |= kAttrSystem;
  if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
  return attributes;
}

// DOS searches return ordinary files always and hidden, system and directory
// entries only when the mask asks for them.
bool Admitted(std::uint8_t entryAttributes, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (entryAttributes & kSpecial & ~mask) == 0;
}

}  // namespace

DosNames::DosNames(HostFileSystem& host, DriveMap drives)
    : host_(host), drives_(std::move(drives)) {
  currentHost_ = host_.CurrentDirectory();
  // The host directory /home/fido/node is C:\HOME\FIDO\NODE.
  currentDos_ = "C:" + UpperCase(ToDosSeparators(currentHost_));
  while (currentDos_.size() > 3 && currentDos_.back() == '\\')
    currentDos_.pop_back();
  if (currentDos_.size() > 3) directoryCache_[currentDos_] = currentHost_;
}

std::string DosNames::ExpandPath(std::string_view name) const {
  return kelvarin::ExpandPath(name, currentDos_);
}

std::optional<std::string> DosNames::HostRootFor(
    const std::string& full) const {
  std::optional<char> drive = DriveOf(full);
  if (!drive) return std::nullopt;
  return drives_.HostRoot(*drive);
}

const DosNames::Listing& DosNames::ListingOf(const std::string& hostDirectory) {
  auto found = listings_.find(hostDirectory);
  if (found != listings_.end()) return found->second;
  std::vector<HostEntry> entries;
  // A listing that fails is not kept, so that lookups in that directory go
  // on asking the host by name.
  if (host_.List(hostDirectory, entries) != 0) return emptyListing_;
  return FileListing(hostDirectory, entries);
}

namespace {

// Compares two names as their lower-case forms compare.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool DosNames::IgnoringCase::operator()(const Entry& a, const Entry& b) const {
  int order = CompareIgnoringCase(a.name, b.name);
  return order != 0 ? order < 0 : a.name < b.name;
}
bool DosNames::IgnoringCase::operator()(const Entry& a,
                                        std::string_view b) const {
  return CompareIgnoringCase(a.name, b) < 0;
}
bool DosNames::IgnoringCase::operator()(std::string_view a,
                                        const Entry& b) const {
  return CompareIgnoringCase(a, b.name) < 0;
}

void DosNames::AddEntry(Listing& listing, HostEntry entry) {
  listing.entries.insert(Entry{std::move(entry.name), entry.kind, entry.link});
}

const DosNames::Listing& DosNames::FileListing(
    const std::string& hostDirectory, std::vector<HostEntry>& entries) {
  Listing& listing = listings_[hostDirectory];
  for (HostEntry& entry : entries) AddEntry(listing, std::move(entry));
  return listing;
}

std::optional<DosNames::Found> DosNames::FindComponent(
    const std::string& hostDirectory, std::string_view component) {
  std::string lower = LowerCase(component);
  if (const std::string* written = WrittenNameOf(hostDirectory, lower))
    component = *written;
  auto listed = listings_.find(hostDirectory);
  if (listed == listings_.end()) {
    // Without a listing, the exact name and its lower-case form are tried
    // first, so the common cases cost one or two stat calls.
    std::string exact = JoinHost(hostDirectory, component);
    if (HostKind kind = host_.Stat(exact).kind; kind != HostKind::kMissing)
      return Found{exact, kind};
    if (lower != component) {
      std::string path = JoinHost(hostDirectory, lower);
      if (HostKind kind = host_.Stat(path).kind; kind != HostKind::kMissing)
        return Found{path, kind};
    }
    ListingOf(hostDirectory);
    listed = listings_.find(hostDirectory);
    // A directory that cannot be listed shows no other name.
    if (listed == listings_.end()) return std::nullopt;
  }
  // A listed directory answers from its listing alone, which every change
  // reported by Remember and Forget keeps true: the exact name, the
  // lower-case one, then any case variant.
  auto [first, last] =
      listed->second.entries.equal_range(std::string_view(lower));
  const Entry* best = nullptr;
  for (auto variant = first; variant != last; ++variant) {
    const Entry& entry = *variant;
    // A link to nothing is no entry.
    if (entry.kind == HostKind::kMissing) continue;
    if (entry.name == component) {
      best = &entry;
      break;
    }
    if (best == nullptr || (entry.name == lower && best->name != lower))
      best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return Found{JoinHost(hostDirectory, best->name), best->kind,
               best->kind == HostKind::kFile && !best->link};
}

std::optional<DosNames::Location> DosNames::Locate(const std::string& full) {
  // The common case: a file in a directory already resolved, such as a
  // message in MAIL or a packet in OUTBOUND. Full paths are upper case, as
  // the cache keys are.
  std::size_t lastSeparator = full.find_last_of('\\');
  if (lastSeparator != std::string::npos && lastSeparator > 2) {
    auto cached = directoryCache_.find(full.substr(0, lastSeparator));
    if (cached != directoryCache_.end())
      return Location{cached->second, full.substr(lastSeparator + 1)};
  }
  std::optional<std::string> root = HostRootFor(full);
  if (!root) return std::nullopt;
  std::vector<std::string> parts = Components(full);
  Location at;
  if (parts.empty()) {
    // The root of a drive: its own directory with no last component.
    at.hostDirectory = *root;
    return at;
  }
  at.component = parts.back();
  parts.pop_back();

  // Walk down from the deepest directory already known: the cache, then the
  // current directory (which maps back to its host path exactly).
  std::string dosDirectory = full.substr(0, 2);
  std::string hostDirectory = *root;
  std::size_t next = 0;
  std::string key = UpperCase(dosDirectory);
  std::string prefix = key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    prefix += "\\" + UpperCase(parts[i]);
    auto cached = directoryCache_.find(prefix);
    if (cached != directoryCache_.end()) {
      hostDirectory = cached->second;
      next = i + 1;
      key = prefix;
    } else if (prefix == currentDos_ && DriveOf(full) == 'C') {
      hostDirectory = currentHost_;
      next = i + 1;
      key = prefix;
    }
  }
  for (std::size_t i = next; i < parts.size(); ++i) {
    if (parts[i].empty()) return std::nullopt;
    std::optional<Found> found = FindComponent(hostDirectory, parts[i]);
    if (!found || found->kind != HostKind::kDirectory) return std::nullopt;
    hostDirectory = found->path;
    key += "\\" + UpperCase(parts[i]);
    directoryCache_[key] = hostDirectory;
  }
  at.hostDirectory = hostDirectory;
  return at;
}

std::vector<FoundEntry> DosNames::Search(std::string_view pattern,
                                         std::uint8_t attributes) {
  std::vector<FoundEntry> found;
  SearchEach(pattern, attributes,
             [&](const FoundEntry& entry) { found.push_back(entry); });
  return found;
}

void DosNames::SearchEach(std::string_view pattern, std::uint8_t attributes,
                          const std::function<void(const FoundEntry&)>& visit) {
  std::optional<Location> at = Locate(ExpandPath(pattern));
  if (!at || at->component.empty()) return;
  if (!HasWildcards(at->component)) {
    std::optional<Found> entry =
        FindComponent(at->hostDirectory, at->component);
    if (!entry) return;
    std::string name = HostBase(entry->path);
    if (Admitted(AttributesOf(name, entry->kind), attributes))
      visit({name, entry->kind == HostKind::kDirectory});
    return;
  }
  FoundEntry found;
  for (const Entry& entry : ListingOf(at->hostDirectory).entries) {
    if (!IsShortName(entry.name) || !MatchesPattern(at->component, entry.name))
      continue;
    // A link to nothing is no entry.
    if (entry.kind == HostKind::kMissing) continue;
    if (!Admitted(AttributesOf(entry.name, entry.kind), attributes)) continue;
    found.name = entry.name;
    found.isDirectory = entry.kind == HostKind::kDirectory;
    visit(found);
  }
}

void DosNames::ListOrStop(std::string_view directory) {
  std::string full = ExpandPath(directory);
  std::optional<std::string> hostDirectory = HostPath(full);
  if (!hostDirectory) StopOnMissingPath(IoAction::kRead, HostName(full));
  if (listings_.contains(*hostDirectory)) return;
  std::vector<HostEntry> entries;
  if (int err = host_.List(*hostDirectory, entries))
    StopOnHostError(err, IoAction::kRead, HostName(full));
  FileListing(*hostDirectory, entries);
}

bool DosNames::DirectoryExists(std::string_view name) {
  std::string full = ExpandPath(name);
  std::optional<Location> at = Locate(full);
  if (!at) return false;
  if (at->component.empty()) return true;
  std::optional<Found> found = FindComponent(at->hostDirectory, at->component);
  return found && found->kind == HostKind::kDirectory;
}

std::optional<std::string> DosNames::HostPath(std::string_view name) {
  std::optional<Location> at = Locate(ExpandPath(name));
  if (!at) return std::nullopt;
  if (at->component.empty()) return at->hostDirectory;
  std::optional<Found> found = FindComponent(at->hostDirectory, at->component);
  if (!found) return std::nullopt;
  return found->path;
}

std::optional<std::string> DosNames::ResolveAsWritten(
    std::string_view hostPath) {
  std::string full = ExpandPath(hostPath);
  while (full.size() > 3 && full.back() == '\\') full.pop_back();
  if (DriveOf(full) != 'C') return std::nullopt;
  // The components as written, "." and ".." resolved as ExpandPath does.
  std::vector<std::string> parts;
  if (!hostPath.starts_with('/')) AppendPathParts(currentHost_, '/', parts);
  AppendPathParts(hostPath, '/', parts);
  std::string host = "/";
  std::string key = "C:";
  for (const std::string& part : parts) {
    std::optional<Found> found = FindComponent(host, part);
    if (!found || found->kind != HostKind::kDirectory) return std::nullopt;
    host = found->path;
    key += "\\" + UpperCase(part);
    directoryCache_[key] = host;
  }
  return full;
}

void DosNames::UseFileNameAsWritten(std::string_view hostPath) {
  std::size_t slash = hostPath.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return;
  std::optional<std::string> directory = currentHost_;
  if (slash != std::string_view::npos) {
    std::optional<std::string> dos =
        ResolveAsWritten(slash == 0 ? "/" : hostPath.substr(0, slash));
    directory = dos ? HostPath(*dos) : std::nullopt;
  }
  if (directory)
    writtenNames_.push_back({*directory, LowerCase(name), std::string(name)});
}

const std::string* DosNames::WrittenNameOf(const std::string& hostDirectory,
                                           const std::string& lower) const {
  for (const WrittenName& name : writtenNames_) {
    if (name.lower == lower && name.hostDirectory == hostDirectory)
      return &name.written;
  }
  return nullptr;
}

std::string DosNames::HostName(std::string_view name) {
  std::string full = ExpandPath(name);
  if (std::optional<Location> at = Locate(full)) {
    if (at->component.empty()) return at->hostDirectory;
    if (std::optional<Found> found =
            FindComponent(at->hostDirectory, at->component))
      return found->path;
    return JoinHost(at->hostDirectory, LowerCase(at->component));
  }
  std::optional<std::string> root = HostRootFor(full);
  if (!root) return full;
  // Some directory on the way is missing: resolve down to it.
  std::string path = *root;
  bool missing = false;
  for (const std::string& part : Components(full)) {
    std::optional<Found> found;
    if (!missing) found = FindComponent(path, part);
    missing = !found || found->kind != HostKind::kDirectory;
    path = missing ? JoinHost(path, LowerCase(part)) : found->path;
  }
  return path;
}

std::string DosNames::NewHostPath(const Location& at, bool directory) {
  std::string name = LowerCase(at.component);
  if (const std::string* written = WrittenNameOf(at.hostDirectory, name))
    return JoinHost(at.hostDirectory, *written);
  if (directory) {
    // A directory named after an existing one plus an extension (the zone
    // directory OUT.002 beside OUT) keeps the existing part's host case, as
    // mailers derive such names from the configured path.
    std::size_t best = 0;
    for (const Entry& entry : ListingOf(at.hostDirectory).entries) {
      std::size_t n = entry.name.size();
      if (entry.kind == HostKind::kDirectory && n > best &&
          n < at.component.size() && at.component[n] == '.' &&
          SameIgnoringCase(entry.name, at.component.substr(0, n))) {
        best = n;
        name = entry.name + LowerCase(at.component.substr(n));
      }
    }
  }
  return JoinHost(at.hostDirectory, name);
}

void DosNames::Remember(const std::string& hostPath, HostKind kind) {
  changedDirectories_.insert(HostParent(hostPath));
  auto found = listings_.find(HostParent(hostPath));
  if (found == listings_.end()) return;
  std::string name = HostBase(hostPath);
  auto at = found->second.entries.find(Entry{name});
  if (at != found->second.entries.end()) {
    at->kind = kind;
  } else {
    AddEntry(found->second, HostEntry{name, kind});
  }
}

void DosNames::Forget(const std::string& hostPath) {
  changedDirectories_.insert(HostParent(hostPath));
  auto found = listings_.find(HostParent(hostPath));
  if (found != listings_.end()) {
    found->second.entries.erase(Entry{HostBase(hostPath)});
  }
  // A removed or renamed directory takes its cached descendants with it.
  if (!directoryCache_.empty()) {
    std::erase_if(directoryCache_, [&](const auto& item) {
      return item.second == hostPath || item.second.starts_with(hostPath + "/");
    });
  }
  listings_.erase(hostPath);
}

}  // namespace kelvarin
