// The outbound as the mailer sees it, gathered without changing anything:
// per route (a node, a point, a zone gate) its packets, the files its attach
// lists name, its request lists, its busy flags, and the file requests its
// points wait for in the request queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/net_address.h"
#include "config/networks.h"
#include "platform/platform.h"
#include "routing/found_busy_flag.h"
#include "routing/packet_chain.h"
#include "support/local_time.h"

namespace kelvarin {

// The flavours of packets and attach lists by the first letter of their
// extension: OUT and FLO normal, CUT and CLO crash, HUT and HLO hold, DUT
// and DLO direct, IUT and ILO immediate.
std::string FlavourName(char letter);

// What tells when a packet's mail began to wait in the outbound.
enum class WaitingFrom {
  kCreated,       // the packet file's birth, where the file system keeps it
  kPacketHeader,  // the packet header's date: when its first message was
                  // stored in the mail directory here
  kLastWrite,     // the packet's last write, when neither is known
};

struct StatusPacket {
  std::string path;     // host path
  std::string flavour;  // "normal", "crash", ...
  std::uint64_t bytes = 0;
  PacketChain chain;   // its messages and whether it is sound
  LocalTime modified;  // last write
  // When its mail began to wait here, and what tells it.
  LocalTime waitingSince;
  WaitingFrom waitingFrom = WaitingFrom::kLastWrite;
  // The oldest date among its messages' DateTime fields, the dates their
  // authors wrote them (which says nothing of how long they waited here);
  // nullopt when none of them reads as a date.
  std::optional<LocalTime> oldestMessage;
  bool readable = true;  // false when it could not be read
};

// A line of an attach list: a file for the mailer to send.
struct ListedFile {
  std::string path;  // as listed, without the mark
  // '^' delete after sending, '#' truncate after sending, '~' sent already
  // (the mailer marks what it has sent), 0 when none.
  char mark = 0;
  bool exists = false;
  std::uint64_t bytes = 0;
};

struct StatusAttachList {
  std::string path;
  std::string flavour;
  std::vector<ListedFile> files;
  bool readable = true;
};

// A line of a request list. The password it carries is never shown, only
// that there is one.
struct RequestedFile {
  std::string name;
  bool withPassword = false;
};

struct StatusRequestList {
  std::string path;
  std::vector<RequestedFile> files;
  bool readable = true;
};

struct StatusBusyFlag {
  std::string path;
  LocalTime modified;               // of the entry itself (a link's own)
  HostKind kind = HostKind::kFile;  // kOther for a link
  bool link = false;                // a symbolic link, judged by its age
  std::optional<int> pid;           // the process id inside, when it holds one
  bool running = false;  // that process still runs and wrote the flag
  std::string command;   // its command name ("kelvarin", "binkd"), if read
  FlagVerdict verdict = FlagVerdict::kYoung;  // what the next run makes of it
};

// A line of the request queue: a file the requester waits for.
struct WaitingRequest {
  std::string file;                   // as queued
  std::string queuedText;             // the line's date text
  std::optional<LocalTime> queuedAt;  // nullopt when it does not read
  bool arrived = false;               // in INBOUND: the next run sends it on
};

enum class RouteKind { kNode, kPoint, kZoneGate };

struct RouteStatus {
  NetAddress address;
  std::size_t network = 0;  // index into OutboundStatus::networks
  RouteKind kind = RouteKind::kNode;
  std::string directory;  // host path of the directory of its files
  std::vector<StatusPacket> packets;
  std::vector<StatusAttachList> attachLists;
  std::vector<StatusRequestList> requestLists;
  std::vector<StatusBusyFlag> busyFlags;
  std::vector<WaitingRequest> waiting;
};

// A network whose outbound tree the status walked.
struct StatusNetwork {
  std::string name;
  NetAddress address;             // our address in it
  std::string outbound;           // host path of its outbound directory
  std::uint16_t defaultZone = 0;  // the zone whose routes lie in it
  bool exists = true;             // false while no run has made it
};

struct OutboundStatus {
  NetAddress ourAddress;
  std::string outbound;   // host path of the OUTBOUND directory
  // The main network (OUTBOUND) first, then those of the DOMAIN lines.
  std::vector<StatusNetwork> networks;
  std::string queueFile;  // host path of the request queue, empty if none
  LocalTime now;
  std::optional<int> utcOffsetMinutes;  // of `now`
  // By network, then zone, net, node, point.
  std::vector<RouteStatus> routes;
  // What could not be read ("cannot read /x/out.002: Permission denied").
  std::vector<std::string> problems;
};

// Gathers the status of the outbound of prepared `settings` (OUTBOUND and
// INBOUND full DOS paths, as a run's start leaves them): the OUTBOUND
// directory for our zone, its "<name>.<zone in hex>" siblings for the
// others, the point directories in them, and the request queue in the
// current directory. Reads only, through `platform.files`; takes no lock,
// and never stops on a failure: what cannot be read is noted in `problems`.
OutboundStatus GatherOutboundStatus(const NetAddress& ourAddress,
                                    const ControlConfig& settings,
                                    Platform& platform);
// The same for every network of `networks`: each network's outbound and
// its zone directories, the routes of each grouped under it. A queued
// request goes to the route of its requester in the requester's network.
OutboundStatus GatherOutboundStatus(const Networks& networks,
                                    const ControlConfig& settings,
                                    Platform& platform);

// Seconds from `time` to the moment the status was gathered.
std::int64_t AgeSeconds(const OutboundStatus& status, const LocalTime& time);

// The time a packet's wait is counted from: `waitingSince`.
const LocalTime& PacketAgeTime(const StatusPacket& packet);

// The date of a type-2 packet header (offsets 4 to 15: year, month from 0,
// day, hour, minute, second); nullopt when the bytes hold no header or its
// date is no real one.
std::optional<LocalTime> PacketHeaderDate(std::string_view bytes);

// How long the oldest thing of the route has waited, in seconds: its oldest
// packet (PacketAgeTime) or queued request. nullopt when it has neither.
std::optional<std::int64_t> RouteWaitSeconds(const OutboundStatus& status,
                                             const RouteStatus& route);

// "1:234/5" for a node, "1:234/5.7" for a point.
std::string ShortAddress(const NetAddress& address);

// The status for a terminal: a heading, then one block per route (its
// address, kind, directory and longest wait, then a line per file), under a
// heading for each network when there are several, then what could not be
// read and a summary naming the route that has waited longest; control
// characters of names shown as "?".
std::string OutboundStatusText(const OutboundStatus& status);

}  // namespace kelvarin
