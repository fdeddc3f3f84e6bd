// What a node directory holds after its runs, read from the disk in a form
// that two nodes can be compared by, and the comparison itself: how a node
// whose run was killed (and then run again) differs from a node whose run
// was not.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvarin {

using Lines = std::vector<std::string>;

struct NodeOutcome {
  // How often each marker stands in packed messages (subject and text), and
  // in stored messages a later run still packs (netmail without Sent, and
  // echomail). Sent netmail left in the mail directory is neither.
  std::map<std::string, int> packed;
  std::map<std::string, int> stored;
  // Each stored message as "<marker> attribute 0x0081": the first marker in
  // it (or its subject) and its attribute word.
  std::multiset<std::string> storedMessages;
  // The lines of each attach or request list and of the queue, sorted, by
  // the file's relative path in lower case. The node directory's path in a
  // line reads "@"; a queue line keeps its address and file name only (the
  // rest is the time of the run that wrote it).
  std::map<std::string, Lines> lists;
  // Every other file below the node directory (packets, the log, files
  // left over), by relative path.
  std::set<std::string> files;
  // Faults that need no clean node to be seen.
  Lines flags;          // busy flags (.bsy in any case), anywhere
  Lines brokenPackets;  // "path: what is wrong", per packet
  Lines shortMessages;  // message files shorter than a message header
  Lines cutLines;       // list, queue or log files not ending in CR LF
};

// Reads the node directory `node` (its mail directory is `mail`, its queue
// `kelvarin.que`, its log `kelvarin.log`) and counts `markers`.
NodeOutcome InspectNode(const std::string& node, const Lines& markers);

struct Finding {
  std::string kind;  // one of kFindingKinds
  std::string text;  // what exactly, for the report
};

// The kinds of finding, in the order a report lists them.
extern const char* const kFindingKinds[];
extern const std::size_t kFindingKindCount;

// How `got` falls short of `expected` (a node whose runs went untouched):
// markers packed more often than there, or packed and still stored unsent
// ("doubled"), neither packed nor stored ("lost"), stored instead of packed
// ("left unsent"); sent messages kept or stored messages changed; list and
// queue lines doubled, missing or stray; files stray or missing; and every
// fault of `got` itself. Empty when the two agree.
//
// `goesWith` maps a marker of a message the run writes (an address change
// notice) to the marker of the stored message it goes with: when that one is
// left unsent, the missing notice is left for the same later run, not lost.
std::vector<Finding> CompareOutcomes(
    const NodeOutcome& expected, const NodeOutcome& got,
    const std::map<std::string, std::string>& goesWith = {});

}  // namespace kelvarin
