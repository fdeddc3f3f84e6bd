// Who a run works as: started as root in a node directory that another user
// owns, the process becomes that user before it touches a file, as mail
// daemons drop to their own user, so that everything it creates stays the
// owner's and later runs as the owner can change it.
#pragma once

#include <string>

namespace kelvarin {

struct OwnerSwitch {
  enum class Outcome {
    kUnchanged,  // not root, or the directory is root's: nothing to do
    kSwitched,   // the process is now the owner, for good
    kRefused,    // it could not become the owner, and is still root
  };
  Outcome outcome = Outcome::kUnchanged;
  std::string user;     // the owner's name, or its number without one
  std::string problem;  // kRefused: the step that failed and why
};

// When the effective user is root and `directory` belongs to another user,
// takes that user's groups (its supplementary groups from the user
// database, or its directory's group alone when it has no entry there),
// then its group, then the user itself, checking each step and that root
// cannot be taken back. A directory that cannot be looked at leaves the
// process as it is, for the run to report.
OwnerSwitch BecomeOwnerOf(const std::string& directory);

}  // namespace kelvarin
