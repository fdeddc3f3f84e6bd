// Outbound packets: FidoNet type-2 packets in a BinkleyTerm-style outbound.
//
// Names come from the route address in upper-case hex: 1:234/5.0 is
// 00EA0005.OUT, its point 12 is 00EA0005.PNT\0000000C.OUT, and another zone
// 2 has its own directory OUTBOUND.002 beside the outbound. The flavour is
// CUT for crash, HUT for hold, OUT otherwise. A packet is the 58-byte header,
// the packed messages and two zero bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/net_address.h"
#include "config/networks.h"
#include "msgbase/stored_message.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/clock.h"
#include "platform/host/process.h"
#include "platform/journal/file_journal.h"
#include "routing/found_busy_flag.h"
#include "routing/packet_chain.h"
#include "routing/routing_rules.h"
#include "support/local_time.h"

namespace kelvarin {

// The packets a run writes, each opened by its first message and kept open
// with its size. The packed messages (each with the end marker over the
// one before) are gathered and written in one go when the batch commits,
// or sooner when they grow large, so that a packet takes one write for many
// messages. The packet is complete after every write.
struct OpenPacket {
  DosFile file;
  std::uint64_t size = 0;  // with the bytes gathered
  std::string tail;        // the packet's last two bytes (fewer when shorter)
  // Bytes gathered for the file from `pendingAt` on, over the end marker
  // written there; empty when the file holds everything.
  std::string pending;
  std::uint64_t pendingAt = 0;
  bool written = false;         // written to since it was last made durable
  std::uint64_t unflushed = 0;  // bytes written since writeback was started
  std::uint64_t lastUse = 0;    // when a message last went into it
};
// A change one message made to a packet or a list, as the file stood
// before: the message's bytes begin at `offset`, and `before` held the
// bytes from there to the old end (a packet's old end marker).
struct OutboundChange {
  std::string path;
  bool created = false;  // the message created the file
  std::uint64_t offset = 0;
  std::string before;
};

// A busy flag this run holds: removed when the object goes, also when the
// run stops on an error, so a mailer is never locked out for longer.
class BusyFlag {
 public:
  BusyFlag(DosFileSystem& files, std::string path)
      : files_(&files), path_(std::move(path)) {}
  BusyFlag(BusyFlag&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)),
        path_(std::move(other.path_)) {}
  BusyFlag& operator=(BusyFlag&&) = delete;
  ~BusyFlag();
  // Leaves the flag in place when the object goes.
  void Keep() { files_ = nullptr; }

 private:
  DosFileSystem* files_;
  std::string path_;
};

// A busy flag that is a directory or another odd kind: no run takes it
// over, so its route stays busy until the sysop removes it.
struct OddBusyFlag {
  NetAddress route;
  std::string path;  // host path
  bool directory = false;
};

struct OpenPackets {
  std::map<std::string, OpenPacket> byPath;  // by DOS path
  // At most this many packets are open at once: with more routes than that,
  // the one used least recently is closed (and opened again by its next
  // message), so that any number of routes fits the descriptor limit.
  std::size_t capacity = 256;
  std::uint64_t useClock = 0;
  // Host paths of packets closed with writes not yet durable: the next sync
  // makes them durable through their file system.
  std::vector<std::string> closedUnsynced;
  // The packet paths already worked out for routes of an outbound tree, so
  // a message for a known route costs one lookup. A tree is known by the
  // number `outbounds` gives its directory.
  struct RouteKey {
    std::uint16_t zone, net, node, point, ourZone;
    char flavour;
    std::uint16_t outbound = 0;
    auto operator<=>(const RouteKey&) const = default;
  };
  std::map<std::string, std::uint16_t, std::less<>> outbounds;
  std::map<RouteKey, std::string> pathOfRoute;
  // The routes whose busy flag this run holds (flavour 0), so that a
  // message for one costs one lookup.
  std::set<RouteKey> reservedRoutes;
  // The routes found busy in this run (flavour 0): their later messages
  // cost one lookup, with no journal record and no try at the flag.
  std::set<RouteKey> busyRoutes;
  // Busy flags found that are no file, for the screen and the log.
  std::vector<OddBusyFlag> oddFlags;
  // Damaged packets found on opening them, for the screen and the log.
  std::vector<PacketSetAside> setAside;
  // What the messages since the last commit changed, in order; those of the
  // message in hand from `messageStart` on.
  std::vector<OutboundChange> changes;
  std::size_t messageStart = 0;
  // The memory the packets' gathering buffers hold: beyond a bound, all
  // gathered bytes are written and the buffers let go.
  std::uint64_t gatherHeld = 0;
  // After a failed write of gathered bytes: the first change whose bytes
  // did not reach the packet. That message and every one after it must be
  // taken back (TakeBackChanges).
  std::optional<std::size_t> unwrittenFrom;
  // The busy flags of the routes written to, held to the end of the run.
  std::map<std::string, BusyFlag> busyFlags;
  // Where a change is recorded before it is made, so that a run stopped
  // anywhere is taken back by the next; none in tests of single packets.
  FileJournal* journal = nullptr;
  // The files changed since the journal's last commit, by DOS path.
  std::set<std::string> touched;
  int processId = 0;           // written into the busy flags
  bool putBackFailed = false;  // a change could not be taken back
};

// Records `change` as the next change of the message in hand; the first
// change of a file since the last commit goes to the journal first, with
// what tells the file apart: the file as `open` (or its path) shows it, and
// the first bytes the change writes, `expect`.
void NoteChange(OutboundChange change, OpenPackets& packets,
                DosFileSystem& files, DosFile* open = nullptr,
                std::string_view expect = {});
// Records that the message in hand creates the file `path` (DOS name)
// holding `contents`, before it does: the journal names it first, so that a
// stop before the commit removes it, as putting back the message does.
void NoteCreate(const std::string& path, std::string_view contents,
                OpenPackets& packets, DosFileSystem& files);

// Writes the bytes gathered for every packet. On a failure `unwrittenFrom`
// says which changes did not reach the disk, and the stop goes on.
void FlushPackets(OpenPackets& packets);

// Makes the packets written since the last call durable, gathered bytes
// written first (FlushPackets).
void SyncPackets(OpenPackets& packets, DosFileSystem& files);
// The host directories of the packets written since the last sync; after
// their file systems were synced whole, MarkPacketsSynced says so.
std::vector<std::string> UnsyncedPacketDirectories(const OpenPackets& packets);
void MarkPacketsSynced(OpenPackets& packets);

// Takes the busy flag of a route before anything of it is changed, as
// BinkleyTerm-style mailers do: "<route>.BSY" beside its packets (the
// point's "0000000N.BSY" in its point directory), created exclusively,
// holding the run's process id, and held to the end of the run. False when
// another program holds it (a mailer in session with that system), in
// lower or upper case: the route's mail waits for the next run, and the
// route stays busy for the rest of this one. A flag JudgeBusyFlag finds
// stale is taken over (a link is removed itself, never what it leads to);
// one that is no file is noted in `oddFlags`. The flag is in the journal
// before it exists, so that the next run removes it should this one die.
bool ReserveRoute(const Route& route, const OutboundTree& tree,
                  const Clock& clock, const Process& process,
                  OpenPackets& packets, DosFileSystem& files);
// The same in the outbound `outbound` whose default zone is `ourZone`.
bool ReserveRoute(const Route& route, std::uint16_t ourZone,
                  std::string_view outbound, const Clock& clock,
                  const Process& process, OpenPackets& packets,
                  DosFileSystem& files);

// Lets go of every busy flag.
void ReleaseRoutes(OpenPackets& packets);
// Keeps every busy flag in place for good: the run stops with work the
// next run must finish first, and that run removes them.
void KeepRoutesBusy(OpenPackets& packets);

// The message is finished (marked, to have its header written back or the
// message deleted at the commit): its changes stay, and those of the next
// message begin.
void FinishMessage(OpenPackets& packets);
// The batch is committed: its changes are for good.
void ForgetChanges(OpenPackets& packets);

// Puts back every change of the unfinished message, newest first, so that
// a stop between packing a message and marking it leaves it neither in the
// packet nor in a list, and the next run packs it once. Failures here are
// passed over (the stop that led here is the one to report); false when
// something could not be put back.
bool UndoMessage(OpenPackets& packets, DosFileSystem& files);
// The same for every change from the `from`th on, of finished messages
// too; false when something could not be put back.
bool TakeBackChanges(std::size_t from, OpenPackets& packets,
                     DosFileSystem& files);

// Closes every open packet, making what was written durable first; a
// failure stops the run (IoStop).
void ClosePackets(OpenPackets& packets);

// "CUT", "HUT" or "OUT" for the message's attributes.
std::string_view Flavour(const StoredMessage& message);

// The packed message: the 14-byte fixed part, the date, names and subject
// each NUL-terminated within its field, and the text with the Via line,
// ending in one NUL. Changes the message as packing does: the text gets a
// line end before the Via line.
std::string PackedMessageBytes(StoredMessage& message);

// Writes the message into the packet of `route` in `tree` (creating
// directories and the packet as needed) for `destination`, then its attach
// or request list. A new packet's header names `ourAddress` as its origin
// and the route as its destination; its date and password are those of the
// message's packet header image. Returns the packet path. If any write
// fails, the packet is put back as it was before this message (a new packet
// is removed) before the run stops with the error (IoStop), so no packet is
// ever left broken.
std::string PackMessage(const NetAddress& destination, const Route& route,
                        const NetAddress& ourAddress, const OutboundTree& tree,
                        std::string_view inbound, bool passingThrough,
                        bool fileFwdKill, StoredMessage& message,
                        OpenPackets& packets, DosFileSystem& files);
// The same in the outbound `outbound` whose default zone is the message's
// defaultZone.
std::string PackMessage(const NetAddress& destination, const Route& route,
                        const NetAddress& ourAddress, std::string_view outbound,
                        std::string_view inbound, bool passingThrough,
                        bool fileFwdKill, StoredMessage& message,
                        OpenPackets& packets, DosFileSystem& files);

}  // namespace kelvarin
