// The files a run keeps for itself in the node directory. They are opened
// without following links (OpenMode::kOwnAppend, LockMode) and are never
// listed as files to send.
#pragma once

#include <string_view>

namespace kelvarin {

// The lock that keeps two runs out of one node directory at once.
inline constexpr std::string_view kLockFileName = "KELVARIN.LCK";
// The journal a run writes ahead of its changes, beside the lock.
inline constexpr std::string_view kJournalFileName = "KELVARIN.JNL";

}  // namespace kelvarin
