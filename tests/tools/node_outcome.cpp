/*
 * Walks a node directory after a run and gathers what it holds into a NodeOutcome, then compares a
 * run's outcome with a clean run's and turns each difference into a Finding. InspectNode counts
 * each marker in unsent stored messages and in packets, and keeps list and queue lines sorted,
 * with the node's resolved path replaced by "@" so that runs in different directories compare line
 * by line. CompareOutcomes judges markers by the expected outcome's packed counts, so both
 * outcomes should come from the same markers. It then sorts the findings by their kind's place in
 * kFindingKinds.
 */
#include "tools/node_outcome.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "msgbase/message_format.h"
#include "msgbase/stored_message.h"
#include "testutil/message_files.h"

namespace kelvarin {

namespace fs = std::filesystem;

// Worst first: what loses or doubles mail, then what stops or misleads the
// next runs, then the consequences of mail left for later.
const char* const kFindingKinds[] = {
    "doubled",
    "lost",
    "rerun failed",
    "sent kept",
    "short message",
    "broken packet",
    "flag left",
    "list line doubled",
    "queue line doubled",
    "list line stray",
    "queue line stray",
    "cut line",
    "stray file",
    "left unsent",
    "stored changed",
    "list line missing",
    "queue line missing",
    "missing file",
};
const std::size_t kFindingKindCount = std::size(kFindingKinds);

namespace {

// Lowers ASCII letters only, so that extension and "mail/" checks ignore case.
std::string Lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

// Resumes one past each match, so overlapping matches count: "aa" occurs twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The mask keeps at most four hex digits, so "0x" plus four digits and the NUL fit in the buffer:
// 0x1234abcd gives "0xabcd".
std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
  return text;
}

// The CR LF lines of a text file; false when the last one lacks its CR LF.
bool SplitLines(const std::string& contents, Lines& lines) {
  // "a\r\nb" gives {"a", "b"} and false, and "a\r\n" gives {"a"} and true. On false the cut line
  // is always the last one pushed, which callers read with lines.back().
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(contents.substr(at));
      return false;
    }
    lines.push_back(contents.substr(at, end - at));
    at = end + 2;
  }
  return true;
}

// A queue line is "address name date time "; the date and time are those of
// the run that wrote it, which differ from run to run.
std::string QueueKey(const std::string& line) {
  // Only the first two words are kept, so a queue entry from any run yields the same key.
  std::istringstream words(line);
  std::string address, name;
  words >> address >> name;
  return address + " " + name;
}

void ReplaceAll(std::string& text, const std::string& what,
                const std::string& with) {
  // Searching resumes past the inserted text, so a replacement that contains what is not replaced
  // again.
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool IsPacket(const std::string& lower) {
  for (const char* ext : {".out", ".cut", ".hut", ".dut"}) {
    if (EndsWith(lower, ext)) return true;
  }
  return false;
}

bool IsList(const std::string& lower) {
  for (const char* ext : {".flo", ".clo", ".hlo", ".dlo", ".req"}) {
    if (EndsWith(lower, ext)) return true;
  }
  return false;
}

// A message shorter than its header is only reported. It is neither named nor counted.
void InspectMessage(const std::string& relative, const std::string& contents,
                    const Lines& markers, NodeOutcome& outcome) {
  if (contents.size() < kMessageHeaderSize) {
    outcome.shortMessages.push_back(
        relative + " (" + std::to_string(contents.size()) + " bytes)");
    return;
  }
  MessageHeader header = StoredHeaderOf(contents);
  std::string text = contents.substr(kMessageHeaderSize);
  std::string subject = FieldText(header.subject);
  // A message is named by the first marker found in its subject or text, or else by its subject in
  // parentheses.
  std::string name = "(" + subject + ")";
  for (const std::string& m : markers) {
    if (Count(subject + text, m) > 0) {
      name = m;
      break;
    }
  }
  outcome.storedMessages.insert(name + " attribute " + Hex16(header.Attribute));
  // Echomail, whose text starts with "AREA:", is always counted. Netmail that carries the Sent
  // attribute is left out of the unsent counts.
  if (!text.starts_with("AREA:") && (header.Attribute & kSent)) return;
  for (const std::string& m : markers) {
    outcome.stored[m] += Count(subject + text, m);
  }
}

void InspectPacket(const std::string& relative, const std::string& contents,
                   const Lines& markers, NodeOutcome& outcome) {
  Packet packet = ParsePacket(contents);
  // A parse error is reported, but the messages parsed before it are still counted.
  if (!packet.error.empty()) {
    outcome.brokenPackets.push_back(relative + ": " + packet.error);
  }
  for (const PackedMessage& m : packet.messages) {
    for (const std::string& w : markers) {
      outcome.packed[w] += Count(m.subject + m.text, w);
    }
  }
}

}  // namespace

NodeOutcome InspectNode(const std::string& node, const Lines& markers) {
  NodeOutcome outcome;
  // Seeding zeros puts every marker in packed, which CompareOutcomes walks to decide which markers
  // to check.
  for (const std::string& m : markers) {
    outcome.packed[m] = 0;
    outcome.stored[m] = 0;
  }
  // List lines name files by their host path, which the program takes from
  // its current directory: the node directory with its links resolved.
  std::error_code error;
  const std::string root = fs::canonical(node, error).string();
  // An iteration error ends the walk, and whatever was gathered so far is returned.
  for (auto it = fs::recursive_directory_iterator(node, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    const std::string relative = fs::relative(it->path(), node).string();
    const std::string lower = Lower(relative);
    const std::string contents = ReadBytes(it->path());
    // Busy flags are matched in any subdirectory and are recorded apart from files.
    if (EndsWith(lower, ".bsy")) {
      outcome.flags.push_back(relative);
    } else if (lower.starts_with("mail/") && EndsWith(lower, ".msg")) {
      InspectMessage(relative, contents, markers, outcome);
    } else if (IsList(lower) || lower == "kelvarin.que") {
      outcome.files.insert(relative);
      Lines lines;
      if (!SplitLines(contents, lines)) {
        outcome.cutLines.push_back(relative + ": '" + lines.back() + "'");
      }
      for (std::string& line : lines) {
        if (lower == "kelvarin.que") line = QueueKey(line);
        ReplaceAll(line, root, "@");
      }
      std::sort(lines.begin(), lines.end());
      outcome.lists[lower] = lines;
    } else {
      outcome.files.insert(relative);
      if (IsPacket(lower)) InspectPacket(relative, contents, markers, outcome);
      // The log is only checked for a cut last line, and its contents are otherwise ignored.
      if (lower == "kelvarin.log") {
        Lines lines;
        if (!SplitLines(contents, lines)) {
          outcome.cutLines.push_back(relative + ": '" + lines.back() + "'");
        }
      }
    }
  }
  return outcome;
}

std::vector<Finding> CompareOutcomes(
    const NodeOutcome& expected, const NodeOutcome& got,
    const std::map<std::string, std::string>& goesWith) {
  std::vector<Finding> findings;
  auto add = [&findings](const char* kind, const std::string& text) {
    findings.push_back({kind, text});
  };
  auto countOf = [](const std::map<std::string, int>& counts,
                    const std::string& marker) {
    auto it = counts.find(marker);
    return it == counts.end() ? 0 : it->second;
  };

  // Markers whose counts differ explain their stored messages; the stored
  // messages of the others are compared one by one below.
  std::set<std::string> explained;
  // Example: a clean run of (1 packed, 0 stored) against (2, 0) is "doubled". Against (0, 1) it is
  // "left unsent". Against (0, 0) it is "lost", unless the goesWith partner has more stored than
  // the clean run. Against (0, 2) it is both "doubled" and "left unsent".
  for (const auto& [marker, cleanPacked] : expected.packed) {
    const int cleanStored = countOf(expected.stored, marker);
    const int packed = countOf(got.packed, marker);
    const int stored = countOf(got.stored, marker);
    if (packed == cleanPacked && stored == cleanStored) continue;
    explained.insert(marker);
    std::string counts = marker + " packed " + std::to_string(packed) +
                         ", stored unsent " + std::to_string(stored) +
                         " (clean run: " + std::to_string(cleanPacked) + ", " +
                         std::to_string(cleanStored) + ")";
    if (packed > cleanPacked || packed + stored > cleanPacked + cleanStored) {
      add("doubled", counts);
    }
    auto leftUnsent = [&](const std::string& m) {
      return countOf(got.stored, m) > countOf(expected.stored, m);
    };
    auto with = goesWith.find(marker);
    if (packed < cleanPacked && stored > cleanStored) {
      add("left unsent", counts);
    } else if (packed + stored < cleanPacked + cleanStored) {
      if (with != goesWith.end() && leftUnsent(with->second)) {
        add("left unsent", counts + ", goes with " + with->second);
      } else {
        add("lost", counts);
      }
    }
  }

  // Strips " attribute 0x…" from a key, leaving a marker or "(subject)".
  auto markerOf = [](const std::string& key) {
    return key.substr(0, key.rfind(" attribute "));
  };
  // These are the keys found in one run but not in the other.
  std::multiset<std::string> extra, missing;
  std::set_difference(got.storedMessages.begin(), got.storedMessages.end(),
                      expected.storedMessages.begin(),
                      expected.storedMessages.end(),
                      std::inserter(extra, extra.end()));
  std::set_difference(expected.storedMessages.begin(),
                      expected.storedMessages.end(), got.storedMessages.begin(),
                      got.storedMessages.end(),
                      std::inserter(missing, missing.end()));
  for (const std::string& key : extra) {
    const unsigned attribute =
        std::stoul(key.substr(key.rfind(' ') + 1), nullptr, 16);
    // A sent message that is still stored is reported even when its marker's counts already
    // differ. Other changes are only reported for markers whose counts matched.
    if (attribute & kSent) {
      add("sent kept", key);
    } else if (!explained.count(markerOf(key))) {
      add("stored changed", "stored " + key + ", not in the clean run");
    }
  }
  for (const std::string& key : missing) {
    if (!explained.count(markerOf(key))) {
      add("stored changed", "no stored " + key + " as in the clean run");
    }
  }

  // Takes the union of list paths, so a list found in only one run is compared against an empty
  // one.
  std::set<std::string> lists;
  for (const auto& [path, lines] : expected.lists) lists.insert(path);
  for (const auto& [path, lines] : got.lists) lists.insert(path);
  for (const std::string& path : lists) {
    const bool queue = path == "kelvarin.que";
    auto find = [&path](const NodeOutcome& o) {
      auto it = o.lists.find(path);
      return it == o.lists.end() ? Lines() : it->second;
    };
    const Lines clean = find(expected), lines = find(got);
    Lines more, fewer;
    // On sorted vectors with repeats, set_difference keeps the surplus copies. So clean {a}
    // against got {a, a} gives more = {a}, and because a is known, it is reported as doubled.
    std::set_difference(lines.begin(), lines.end(), clean.begin(), clean.end(),
                        std::back_inserter(more));
    std::set_difference(clean.begin(), clean.end(), lines.begin(), lines.end(),
                        std::back_inserter(fewer));
    for (const std::string& line : more) {
      bool known = std::binary_search(clean.begin(), clean.end(), line);
      add(queue ? (known ? "queue line doubled" : "queue line stray")
                : (known ? "list line doubled" : "list line stray"),
          path + ": '" + line + "'");
    }
    for (const std::string& line : fewer) {
      add(queue ? "queue line missing" : "list line missing",
          path + ": '" + line + "'");
    }
  }

  // Flags, broken packets, short messages and cut lines come from the run under test alone and are
  // not compared with the clean run.
  for (const std::string& flag : got.flags) add("flag left", flag);
  for (const std::string& packet : got.brokenPackets) {
    add("broken packet", packet);
  }
  for (const std::string& message : got.shortMessages) {
    add("short message", message);
  }
  for (const std::string& line : got.cutLines) add("cut line", line);
  for (const std::string& file : got.files) {
    if (!expected.files.count(file)) add("stray file", file);
  }
  for (const std::string& file : expected.files) {
    if (!got.files.count(file)) add("missing file", file);
  }
  // A kind's rank is its index in kFindingKinds. A kind not in the table ranks last, at
  // kFindingKindCount.
  auto rank = [](const Finding& f) {
    return std::find_if(std::begin(kFindingKinds), std::end(kFindingKinds),
                        [&f](const char* kind) { return f.kind == kind; }) -
           std::begin(kFindingKinds);
  };
  // The sort is stable, so findings of the same kind keep the order in which they were added.
  std::stable_sort(findings.begin(), findings.end(),
                   [&rank](const Finding& a, const Finding& b) {
                     return rank(a) < rank(b);
                   });
  return findings;
}

}  // namespace kelvarin
