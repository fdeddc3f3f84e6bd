#include "run/write_check.h"

#include <optional>
#include <set>
#include <string_view>

#include "platform/dos/file_exists.h"
#include "relay/request_queue.h"
#include "run/run.h"
#include "support/text.h"

namespace kelvarin {

namespace {

bool IsHexDigits(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "00ea0005.out": eight hex digits, a dot and `extension`, in any case.
bool IsRouteFile(const std::string& lowerName, std::string_view extension) {
  return lowerName.size() == 9 + extension.size() &&
         IsHexDigits(std::string_view(lowerName).substr(0, 8)) &&
         lowerName[8] == '.' && lowerName.ends_with(extension);
}

// The outbound files a run appends to, by their extension.
const char* RouteFileRole(const std::string& lowerName) {
  for (const char* packet : {"out", "cut", "hut"})
    if (IsRouteFile(lowerName, packet)) return "a packet";
  for (const char* list : {"flo", "clo", "hlo"})
    if (IsRouteFile(lowerName, list)) return "an attach list";
  if (IsRouteFile(lowerName, "req")) return "a request list";
  return nullptr;
}

bool IsMessageName(const std::string& lowerName) {
  return lowerName.size() > 4 && lowerName.ends_with(".msg") &&
         lowerName.find_first_not_of("0123456789") == lowerName.size() - 4;
}

class WriteWalk {
 public:
  explicit WriteWalk(DosFileSystem& files)
      : files_(files), host_(files.host()) {}

  // A path is looked at once, whatever roles it has (the log directory may
  // be the node directory).
  void Check(const std::string& path, std::string role) {
    if (!checked_.insert(path).second) return;
    if (int err = host_.CanWrite(path))
      problems.push_back({path, std::move(role), err, false});
  }

  // The entries of a directory, or nullopt (and a problem) when it cannot
  // be listed.
  std::optional<std::vector<HostEntry>> List(const std::string& directory,
                                             const std::string& role) {
    std::vector<HostEntry> entries;
    if (int err = host_.List(directory, entries)) {
      problems.push_back({directory, role, err, true});
      return std::nullopt;
    }
    return entries;
  }

  // A directory of the outbound and the packets and lists in it; with
  // `points`, the point directories in it too.
  void OutboundDirectory(const std::string& directory, const std::string& role,
                         bool points) {
    Check(directory, role);
    std::optional<std::vector<HostEntry>> entries = List(directory, role);
    if (!entries) return;
    for (const HostEntry& entry : *entries) {
      const std::string lower = LowerCase(entry.name);
      const std::string path = JoinHost(directory, entry.name);
      if (entry.kind == HostKind::kFile) {
        if (const char* fileRole = RouteFileRole(lower)) Check(path, fileRole);
      } else if (points && entry.kind == HostKind::kDirectory &&
                 IsRouteFile(lower, "pnt")) {
        OutboundDirectory(path, "a point directory of the outbound", false);
      }
    }
  }

  // The zone directories beside the outbound: its name with the zone as a
  // three-digit hex extension (in place of an extension of three).
  void ZoneDirectories(const std::string& outbound) {
    const std::string parent = HostParent(outbound);
    std::string stem = LowerCase(HostBase(outbound));
    if (std::size_t dot = stem.rfind('.');
        dot != std::string::npos && stem.size() - dot - 1 == 3) {
      stem.resize(dot);
    }
    std::vector<HostEntry> entries;
    if (host_.List(parent, entries) != 0) return;
    for (const HostEntry& entry : entries) {
      const std::string lower = LowerCase(entry.name);
      const std::string path = JoinHost(parent, entry.name);
      if (entry.kind != HostKind::kDirectory || path == outbound ||
          lower.size() != stem.size() + 4 || !lower.starts_with(stem) ||
          lower[stem.size()] != '.' ||
          !IsHexDigits(std::string_view(lower).substr(stem.size() + 1))) {
        continue;
      }
      OutboundDirectory(path, "a zone directory of the outbound", true);
    }
  }

  // The host path of a prepared directory setting, or nullopt.
  std::optional<std::string> Directory(const std::string& setting) {
    if (setting.empty()) return std::nullopt;
    std::optional<std::string> path =
        files_.HostPath(TrimChar('R', '\\', setting));
    if (path && host_.Stat(*path).kind != HostKind::kDirectory)
      return std::nullopt;
    return path;
  }

  std::vector<WriteProblem> problems;

 private:
  DosFileSystem& files_;
  HostFileSystem& host_;
  std::set<std::string> checked_;
};

}  // namespace

std::vector<WriteProblem> FindWriteProblems(const ControlConfig& settings,
                                            DosFileSystem& files) {
  WriteWalk walk(files);
  HostFileSystem& host = files.host();

  const std::string node = host.CurrentDirectory();
  walk.Check(node, "the node directory (lock, journal, request queue)");
  for (std::string_view name :
       {kLockFileName, kJournalFileName, kQueueFileName}) {
    if (std::optional<std::string> path = files.HostPath(name))
      walk.Check(*path, "a file of the node directory");
  }

  if (std::optional<std::string> mail = walk.Directory(settings.MAIL)) {
    walk.Check(*mail, "the MAIL directory");
    if (auto entries = walk.List(*mail, "the MAIL directory")) {
      for (const HostEntry& entry : *entries)
        if (entry.kind == HostKind::kFile &&
            IsMessageName(LowerCase(entry.name)))
          walk.Check(JoinHost(*mail, entry.name), "a stored message");
    }
  }
  if (std::optional<std::string> inbound = walk.Directory(settings.INBOUND))
    walk.Check(*inbound, "the INBOUND directory");
  if (std::optional<std::string> outbound = walk.Directory(settings.OUTBOUND)) {
    walk.OutboundDirectory(*outbound, "the OUTBOUND directory", true);
    walk.ZoneDirectories(*outbound);
  }

  // Each other network's outbound as OUTBOUND; one a run has yet to make,
  // the directory it is made in.
  for (const DomainSetting& domain : settings.DOMAIN) {
    if (domain.directory.empty()) continue;
    const std::string role = "the outbound of network " + domain.name;
    if (std::optional<std::string> outbound =
            walk.Directory(domain.directory)) {
      walk.OutboundDirectory(*outbound, role, true);
      walk.ZoneDirectories(*outbound);
    } else {
      const std::string parent =
          HostParent(files.HostName(TrimChar('R', '\\', domain.directory)));
      if (host.Stat(parent).kind == HostKind::kDirectory)
        walk.Check(parent, "the directory " + role + " is made in");
    }
  }

  // The log is appended to while it exists; until then its directory must
  // take it.
  if (std::optional<std::string> log = files.HostPath(settings.LOG)) {
    walk.Check(*log, "the log file");
  } else {
    const std::string directory = HostParent(files.HostName(settings.LOG));
    if (host.Stat(directory).kind == HostKind::kDirectory)
      walk.Check(directory, "the directory of the log file");
  }
  return walk.problems;
}

}  // namespace kelvarin
