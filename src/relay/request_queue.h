// The file request relay: requests of points passing through are queued in
// KELVARIN.QUE, and once a requested file has arrived in the INBOUND
// directory, Kelvarin writes a file-attach message that sends it on to the
// point.
//
// A queue line is "<requester address> <file name> <date text>", CR LF
// ended: "1:2/3.4 NODELIST.ZIP 05 Jan 14:07:33 ".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/net_address.h"
#include "config/networks.h"
#include "msgbase/message_numbers.h"
#include "msgbase/stored_message.h"
#include "platform/journal/file_journal.h"
#include "platform/platform.h"

namespace kelvarin {

inline constexpr std::string_view kQueueFileName = "KELVARIN.QUE";
inline constexpr std::string_view kQueueScratchName = "queue.tmp";

// The lines of the queue file's text, ended by CR LF, LF or CR, whole and
// up to the real end of the text.
std::vector<std::string> QueueLines(const std::string& text);

// True when the file a queued word asks for is in the INBOUND directory, as
// the relay looks for it there: by its name and extension alone.
bool QueuedFileArrived(std::string_view queuedWord, std::string_view inbound,
                       DosFileSystem& files);

// A min-heap of queue lines (byte order, a prefix first), so lines come out
// grouped by address and sorted by file name.
struct LineQueue {
  std::vector<std::string> lines;
};

void Clear(LineQueue& queue);
void Add(std::string_view line, LineQueue& queue);
// Removes and returns the smallest line; the queue must not be empty.
std::string TakeLowest(LineQueue& queue);
bool IsEmpty(const LineQueue& queue);

// Appends a line for each file name the message requests (words beginning
// with "!" are passwords and skipped, words holding a control character are
// never queued); creates the queue file if missing.
void QueueFileRequests(const StoredMessage& message,
                       const NetAddress& requester, Platform& platform);

// Relays what has arrived: for each queued file now in the INBOUND directory
// a file-attach message to its requester is written into the MAIL directory
// and its number added to `messageNumbers`; the lines still waiting are kept,
// sorted, in the queue file. A queued word is looked up in INBOUND by its
// name and extension alone ("C:\FILES\LONGFILENAME.ZIP" by LONGFILE.ZIP),
// and the subject names the file found there. The queue is read to its end
// and its lines kept whole; a line holding a control character is dropped.
// An arrived file keeps waiting while every message number is taken.
// Each message comes from our address in its requester's network
// (Networks::OurAddressFor).
void RelayRequestQueue(MessageNumberSet& messageNumbers,
                       const ControlConfig& settings, const Networks& networks,
                       StoredMessage& message, FileJournal& journal,
                       Platform& platform);
// The same from `ourAddress` alone.
void RelayRequestQueue(MessageNumberSet& messageNumbers,
                       const ControlConfig& settings,
                       const NetAddress& ourAddress, StoredMessage& message,
                       FileJournal& journal, Platform& platform);

}  // namespace kelvarin
