/*
 * Pure string rules for DOS paths, with no I/O. ExpandPath upper-cases names that are already in
 * full form and returns them. Any other name gets "\" separators, upper case and a drive, then a
 * base from the current directory, and AppendPathParts folds it component by component. Wildcard
 * matching turns both the pattern and the name into an 11-character blank-padded form and compares
 * them position by position. Case is folded for ASCII letters only.
 */
#include "platform/dos/dos_path.h"

#include <algorithm>
#include <vector>

namespace kelvarin {

namespace {

// Only ASCII letters change; every other byte, including those above 127, passes through as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

// Fills one part of the 11-character form a DOS directory search compares:
// "*" turns the rest of the part into "?", and the part is padded with blanks.
void AppendBlankPadded(std::string_view part, std::size_t width,
                       std::string& out) {
  std::size_t used = 0;
  for (char c : part) {
    if (used == width) break;
    if (c == '*') {
      out.append(width - used, '?');
      used = width;
      break;
    }
    out.push_back(Upper(c));
    ++used;
  }
  out.append(width - used, ' ');
}

std::string ElevenCharForm(std::string_view name) {
  // The split is at the first dot, so in "A.B.C" the extension part is "B.C"; a name with no dot
  // gets an all-blank extension.
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::string form;
  AppendBlankPadded(base, 8, form);
  AppendBlankPadded(ext, 3, form);
  return form;
}

// True for a name in full form but for its case: a drive, ":\" and
// components that are neither empty, "." nor "..", with no "/".
bool IsFullPath(std::string_view name) {
  if (name.size() < 3 || Upper(name[0]) < 'A' || Upper(name[0]) > 'Z' ||
      name[1] != ':' || name[2] != '\\') {
    return false;
  }
  std::size_t componentStart = 3;
  // The loop runs one past the end and treats the end as a closing "\", so the last component is
  // checked too. An empty component passes only at the very end, as in "C:\" or "C:\DIR\", so
  // "C:\\DIR" fails.
  for (std::size_t i = 3; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '\\';
    if (c == '/') return false;
    if (c != '\\') continue;
    std::string_view component =
        name.substr(componentStart, i - componentStart);
    bool last = i == name.size();
    if ((component.empty() && !(last && componentStart == name.size())) ||
        component == "." || component == "..") {
      return false;
    }
    componentStart = i + 1;
  }
  return true;
}

}  // namespace

std::string ToDosSeparators(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

void AppendPathParts(std::string_view text, char separator,
                     std::vector<std::string>& parts) {
  std::size_t start = 0;
  // The <= lets empty text or a trailing separator yield one empty part, which is dropped. A ".."
  // with nothing before it is ignored, so the root can't be left. For example, "\A\.\B\.." leaves
  // just A.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(separator, start), text.size());
    std::string_view part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
}

std::string ExpandPath(std::string_view name,
                       std::string_view currentDirectory) {
  // Paths of the settings are expanded once and then only extended by file
  // names, so most names arrive in full form already.
  if (IsFullPath(name)) return UpperText(name);
  std::string path = UpperText(ToDosSeparators(name));
  std::string current = UpperText(currentDirectory);
  // A current directory with no drive leaves C: as the drive.
  char currentDrive =
      current.size() >= 2 && current[1] == ':' ? current[0] : 'C';

  char drive = currentDrive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = path[0];
    path.erase(0, 2);
  }

  // The directory the relative part starts from, without its drive.
  std::string base;
  // A leading "\" starts from the root, and a name on another drive also starts from its root
  // because base stays empty. With current "C:\HOME\FIDO", "..\mail" gives "C:\HOME\MAIL" and
  // "d:x" gives "D:\X".
  if (!path.empty() && path[0] == '\\') {
    base = "";
  } else if (drive == currentDrive && current.size() >= 2) {
    base = current.substr(2);
  }

  std::vector<std::string> parts;
  AppendPathParts(base, '\\', parts);
  AppendPathParts(path, '\\', parts);

  std::string result(1, drive);
  result += ':';
  for (const std::string& part : parts) {
    result += '\\';
    result += part;
  }
  // The root, "" and names ending in a separator keep the closing "\".
  if (parts.empty() || path.empty() || path.back() == '\\') result += '\\';
  return result;
}

PathParts SplitPath(std::string_view path, std::string_view separators) {
  PathParts parts;
  std::size_t cut = path.find_last_of(separators);
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  parts.directory = std::string(path.substr(0, nameStart));
  std::string_view rest = path.substr(nameStart);
  std::size_t dot = rest.find('.');
  // With no dot, min gives 8. "C:\MAIL\LONGNAME.TEXT" splits into "C:\MAIL\", name "LONGNAME" and
  // extension ".TEX".
  parts.name = std::string(rest.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    parts.extension = std::string(rest.substr(dot, 4));
  }
  return parts;
}

bool IsShortName(std::string_view name) {
  static constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|";
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // Dot files such as ".profile" fail here on their empty base, and "A." fails below on its empty
  // extension.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  if (dot != std::string_view::npos && ext.find('.') != std::string_view::npos)
    return false;
  for (std::string_view part : {base, ext}) {
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      // Bytes above 127 are accepted.
      if (u <= 32 || u == 127 || kForbidden.find(c) != std::string_view::npos)
        return false;
    }
  }
  return true;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string wanted = ElevenCharForm(pattern);
  std::string have = ElevenCharForm(name);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

std::optional<char> DriveOf(std::string_view fullPath) {
  if (fullPath.size() >= 2 && fullPath[1] == ':') {
    // The letter check comes after upper-casing, so "d:" and "D:" both give 'D'.
    char d = Upper(fullPath[0]);
    if (d >= 'A' && d <= 'Z') return d;
  }
  return std::nullopt;
}

bool IsDosForm(std::string_view name) {
  // A bare relative name such as "NOTES.TXT" has neither mark and so counts as a host path.
  return name.find('\\') != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

}  // namespace kelvarin
