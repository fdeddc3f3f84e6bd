// DOS path rules, without any I/O: separators, full-path expansion, the split
// into directory, name and extension, 8.3 names and wildcard matching.
//
// A DOS path here is "D:\DIR\NAME.EXT". Input paths may use "/" as well as
// "\"; expanded paths always use "\" and upper case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

// The path with every "/" turned into "\".
std::string ToDosSeparators(std::string_view path);

// Full DOS form of `name`: drive, "\" separators, "." and ".." resolved,
// upper case. A relative name is taken from `currentDirectory` (a full path
// such as "C:\HOME\FIDO") when it names that directory's drive or no drive,
// and from the root of any other drive it names. A name ending in a
// separator keeps it, so "" expands to the current directory followed by "\".
std::string ExpandPath(std::string_view name,
                       std::string_view currentDirectory);

// Appends the components of `text`, split at `separator`, to `parts`: empty
// and "." components are dropped, ".." drops the component before it.
void AppendPathParts(std::string_view text, char separator,
                     std::vector<std::string>& parts);

// The parts of a path: `directory` up to and including the last of the
// `separators`, `name` from there to the first "." (at most 8 characters),
// `extension` from that "." on (at most 4 characters, the dot included).
struct PathParts {
  std::string directory;
  std::string name;
  std::string extension;
};
PathParts SplitPath(std::string_view path, std::string_view separators = "\\:");

// True for a name that DOS could hold: 1-8 characters, optionally a "." and
// at most 3 more, none of them a space, control character or one of
// "*+,/:;<=>?[\]|. Letters of either case count.
bool IsShortName(std::string_view name);

// True when the text holds "*" or "?".
bool HasWildcards(std::string_view text);

// DOS wildcard match of a short name against a pattern, ignoring case. "?"
// matches any one character or none at the end of a part; "*" matches the
// rest of the 8-character name or the 3-character extension.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// True for a name written the DOS way, with a drive letter or a "\". Any
// other name is a host path, which the host's rules govern.
bool IsDosForm(std::string_view name);

// The upper-case drive letter of a full DOS path, or nullopt.
std::optional<char> DriveOf(std::string_view fullPath);

}  // namespace kelvarin
