// The routing decisions for one message: whether Kelvarin handles it, where
// it really goes after the NAMES entries, whether it passes through, which
// address's packet receives it, and the packet password.
#pragma once

#include <string>
#include <string_view>

#include "config/control_config.h"
#include "config/name_table.h"
#include "config/net_address.h"
#include "config/networks.h"
#include "msgbase/stored_message.h"

namespace kelvarin {

// Where a message's packet goes: the address whose outbound packet receives
// it, and whether that address is a zone gate. The packet header names this
// address, and its password is this address's. The mark is kept beside the
// address so that every address, point 32767 included, stays an ordinary
// route.
struct Route {
  NetAddress address;
  bool zoneGate = false;
};

// The addressee's name (up to its first NUL) in upper case, trimmed,
// followed by " @": the beginning of its NAMES entries. The empty text when the
// name is empty, since such mail has no NAMES entry.
std::string NamesKey(const StoredMessage& message);

// Not yet sent or received, and not addressed exactly to us.
bool NeedsForwarding(const NetAddress& ourAddress,
                     const StoredMessage& message);

// True for mail that needs forwarding, for mail to exactly our address whose
// addressee has a NAMES entry, and for every echomail ("AREA:") message.
bool ShouldProcess(const StoredMessage& message, const NetAddress& ourAddress,
                   const NameTable& namesTable, bool isNetmail);

// The destination after the NAMES entries; the empty address holds the
// message. Rewrites toUserName from the entry (a renaming entry gives the new
// name), cut to 35 characters and a NUL.
NetAddress ResolveDestination(StoredMessage& message,
                              const NetAddress& ourAddress,
                              const NameTable& namesTable, bool isNetmail);

// The address of a NAMES entry ("NAME @ 1:2/3.4"); HOLD gives 0:0/0.0.
NetAddress EntryAddress(std::string_view entry);

// From elsewhere, or composed by Kelvarin itself (From name "Kelvarin...").
bool IsPassingThrough(const StoredMessage& message,
                      const NetAddress& ourAddress);

// Whether the packet goes to the destination point itself rather than to its
// node (MODE, file attaches and requests, our own point status).
bool RouteToPoint(const StoredMessage& message, const NetAddress& ourAddress,
                  const NetAddress& destination, const ControlConfig& settings);

// Mail for a third zone with ZONEGATE on.
bool IsZoneGated(const StoredMessage& message, const NetAddress& ourAddress,
                 const NetAddress& destination, const ControlConfig& settings);
// The same on a node in several networks: a zone gate carries mail only
// between zones of one network, so mail for another network than its
// sender's goes to its own network's route.
bool IsZoneGated(const StoredMessage& message, const NetAddress& ourAddress,
                 const NetAddress& destination, const ControlConfig& settings,
                 const Networks& networks);

// The zone gate Z:Z/D of a message: Z its origin zone, D the zone it was
// addressed to (even when a NAMES entry moved it elsewhere).
Route ZoneGateRoute(const StoredMessage& message);

// The route: the destination, its node, or the zone gate.
Route ComputeRoute(const StoredMessage& message, const NetAddress& ourAddress,
                   const NetAddress& destination,
                   const ControlConfig& settings);
// The same with the zone gates of `networks`.
Route ComputeRoute(const StoredMessage& message, const NetAddress& ourAddress,
                   const NetAddress& destination, const ControlConfig& settings,
                   const Networks& networks);

// Fills the packet password with the upper-cased password of the entry for
// exactly `address` in the password table (at most 8 characters, NUL-padded;
// all NUL without one).
void SetPacketPassword(StoredMessage& message, const NameTable& passwordTable,
                       const NetAddress& address);

}  // namespace kelvarin
