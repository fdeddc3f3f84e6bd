#include "routing/file_lists.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/own_files.h"
#include "support/text.h"

namespace kelvarin {

namespace {

std::vector<std::string> SubjectWords(const StoredMessage& message) {
  std::string text = SubjectText(message);
  std::vector<std::string> words;
  std::size_t count = WordCount(text);
  for (std::size_t i = 1; i <= count; ++i) {
    words.push_back(ExtractWords(i, 1, text));
  }
  return words;
}

// The host path of `name` in its host directory `directory`.
// A file of mail passing through: only the name and extension count, looked
// up in the INBOUND directory exactly as written, so a sender can neither
// reach outside INBOUND nor collect other files there with wildcards.
std::optional<std::string> FindPassingFile(const FileSpec& fileSpec,
                                           std::string_view inbound,
                                           DosFileSystem& files) {
  std::string literal = fileSpec.name + fileSpec.extension;
  if (literal.empty() || literal.front() == '.') return std::nullopt;
  std::string name = std::string(inbound) + literal;
  std::optional<HostStat> stat = files.Stat(name);
  if (!stat || stat->kind != HostKind::kFile) return std::nullopt;
  return files.HostPath(name);
}

// True for the run's own lock and journal in the node directory: a
// wildcard there must not hand them to the mailer, which would send a file
// the run is still writing.
bool IsOwnFile(const std::string& hostPath, DosFileSystem& files) {
  for (std::string_view own : {kLockFileName, kJournalFileName}) {
    if (files.HostPath(own) == hostPath) return true;
  }
  return false;
}

bool IsLocal(const StoredMessage& message) {
  return (message.header.Attribute & kLocalAttribute) != 0;
}

}  // namespace

std::string SubjectText(const StoredMessage& message) {
  const auto& subject = message.header.subject;
  std::string_view text(subject.data(), subject.size());
  return TrimChar('B', ' ', text.substr(0, text.find('\0')));
}

// The packet path with its last three characters replaced: OUT, CUT and HUT
// give FLO, CLO and HLO for the attach list; every flavour gives REQ for the
// request list.
std::string AttachListPath(std::string_view packetPath) {
  std::string path(packetPath);
  if (path.size() >= 3) {
    std::size_t n = path.size();
    if (path[n - 3] == 'O') path[n - 3] = 'F';
    path[n - 2] = 'L';
    path[n - 1] = 'O';
  }
  return path;
}

std::string RequestListPath(std::string_view packetPath) {
  packetPath.remove_suffix(std::min<std::size_t>(3, packetPath.size()));
  return std::string(packetPath) + "REQ";
}

bool HasControlCharacter(std::string_view word) {
  return std::ranges::any_of(word, [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

FileSpec SplitFileName(std::string_view word) {
  return SplitPath(word, "\\/:");
}

void ReplaceSubjectSeparators(StoredMessage& message) {
  for (char& c : message.header.subject) {
    if (kSubjectSeparators.find(c) != std::string_view::npos) c = ' ';
  }
}

void WriteAttachList(std::string_view packetPath, std::string_view inbound,
                     bool passingThrough, bool fileFwdKill,
                     const StoredMessage& message, DosFileSystem& files) {
  files.AppendLines(
      AttachListPath(packetPath),
      AttachListLines(inbound, passingThrough, fileFwdKill, message, files));
}

std::vector<std::string> AttachListLines(std::string_view inbound,
                                         bool passingThrough, bool fileFwdKill,
                                         const StoredMessage& message,
                                         DosFileSystem& files) {
  // Mail tossed in from the network that claims our address as its origin
  // lacks the Local attribute: its names follow the rule for mail passing
  // through, or it could list any file of the host, the control file with
  // its passwords among them.
  bool local = !passingThrough && IsLocal(message);
  std::vector<std::string> lines;
  for (const std::string& word : SubjectWords(message)) {
    if (HasControlCharacter(word)) continue;
    FileSpec fileSpec = SplitFileName(word);
    if (!local) {
      if (std::optional<std::string> path =
              FindPassingFile(fileSpec, inbound, files)) {
        lines.push_back((fileFwdKill ? "^" : "") + *path);
      }
      continue;
    }
    // A local attach is the sender's own: its directory and wildcards count.
    std::string pattern =
        fileSpec.directory + fileSpec.name + fileSpec.extension;
    std::vector<FoundEntry> found = files.Search(pattern, 0);
    if (found.empty()) continue;
    std::optional<std::string> directory = files.HostPath(fileSpec.directory);
    if (!directory) continue;
    for (const FoundEntry& entry : found) {
      std::string path = JoinHost(*directory, entry.name);
      if (!IsOwnFile(path, files)) lines.push_back(std::move(path));
    }
  }
  return lines;
}

void WriteRequestList(std::string_view packetPath, const StoredMessage& message,
                      DosFileSystem& files) {
  files.AppendLines(RequestListPath(packetPath), RequestListLines(message));
}

std::vector<std::string> RequestListLines(const StoredMessage& message) {
  std::string text = SubjectText(message);
  std::string password = " ";
  if (std::size_t bang = text.find('!'); bang != std::string::npos) {
    std::size_t end = text.find(' ', bang);
    std::string word =
        text.substr(bang, end == std::string::npos ? end : end - bang);
    if (!HasControlCharacter(word)) password += word;
  }
  std::vector<std::string> lines;
  for (const std::string& word : SubjectWords(message)) {
    if (word.front() == '!' || HasControlCharacter(word)) continue;
    FileSpec fileSpec = SplitFileName(word);
    lines.push_back(fileSpec.directory + fileSpec.name + fileSpec.extension +
                    password);
  }
  return lines;
}

}  // namespace kelvarin
