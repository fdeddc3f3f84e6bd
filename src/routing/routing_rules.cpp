#include "routing/routing_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/message_format.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The entries are taken apart by 1-based character positions, 0 meaning the
// character is absent. A missing "@" or "^" therefore gives the same pieces
// as position 0 would: "from" and "after" keep the text from its start,
// "before" gives the empty text. Only malformed entries ever reach those
// cases.
std::size_t CharPos(char ch, std::string_view text) {
  const std::size_t index = text.find(ch);
  return index == std::string_view::npos ? 0 : index + 1;
}

// The characters from position `start` to the end; a start below 1 counts as
// 1, a start beyond the end gives the empty text.
std::string_view PartFrom(std::string_view text, std::size_t start) {
  if (start < 1) start = 1;
  if (start > text.size()) return {};
  return text.substr(start - 1);
}

// The characters in front of position `pos` (none for position 0 or 1).
std::string_view PartBefore(std::string_view text, std::size_t pos) {
  return pos <= 1 ? std::string_view() : text.substr(0, pos - 1);
}

std::string TrimBlanks(std::string_view text) {
  return TrimChar('B', ' ', text);
}

// A renaming entry NAME @ ADDRESS ^ NEW NAME in the form NEW NAME @ ADDRESS,
// so that the rest of the resolution reads the new name.
std::string RenamedEntry(std::string_view entry) {
  const std::string_view from_at = PartFrom(entry, CharPos('@', entry));
  std::string joined(PartFrom(from_at, CharPos('^', from_at) + 1));
  joined += ' ';
  joined += from_at;
  return TrimBlanks(PartBefore(joined, CharPos('^', joined)));
}

// Name fields hold at most 35 characters and always end in at least one NUL,
// so a longer replacement name is cut.
void SetToUserName(std::string_view name, StoredMessage& message) {
  std::array<char, 36>& field = message.header.toUserName;
  field.fill('\0');
  const std::size_t length = std::min(name.size(), field.size() - 1);
  std::copy_n(name.begin(), length, field.begin());
}

bool IsFileTransfer(const StoredMessage& message) {
  return IsFileAttached(message) || IsFileRequest(message);
}

// The addressee's NAMES entry; none for a message without an addressee name.
std::string NamesEntry(const StoredMessage& message,
                       const NameTable& namesTable) {
  const std::string key = NamesKey(message);
  if (key.empty()) return {};
  return FindEntry(key, namesTable);
}

}  // namespace

std::string NamesKey(const StoredMessage& message) {
  // The name ends at its first NUL: the rest of the field is padding, which
  // other programs may fill with anything.
  const std::array<char, 36>& field = message.header.toUserName;
  const std::string_view stored(field.data(), field.size());
  const std::string name =
      TrimBlanks(UpperCase(stored.substr(0, stored.find('\0'))));
  // Every entry begins with the empty text, so an empty name has no key.
  if (name.empty()) return {};
  return name + " @";
}

bool NeedsForwarding(const NetAddress& ourAddress,
                     const StoredMessage& message) {
  if (IsSent(message) || IsReceived(message)) return false;
  return !SameAddress(message.destAddress, ourAddress);
}

bool ShouldProcess(const StoredMessage& message, const NetAddress& ourAddress,
                   const NameTable& namesTable, bool isNetmail) {
  std::string entry = NamesEntry(message, namesTable);
  if (message.destAddress.zone != ourAddress.zone) entry.clear();
  if (NeedsForwarding(ourAddress, message)) return true;
  if (!IsSent(message) && !IsReceived(message) && !entry.empty()) return true;
  return !isNetmail;
}

NetAddress ResolveDestination(StoredMessage& message,
                              const NetAddress& ourAddress,
                              const NameTable& namesTable, bool isNetmail) {
  NetAddress destination = message.destAddress;
  if (!isNetmail) return destination;

  // No zone condition here: an entry renames the addressee and holds the
  // message wherever it was addressed.
  std::string entry = NamesEntry(message, namesTable);
  if (CharPos('^', entry) != 0) entry = RenamedEntry(entry);
  if (entry.empty()) return destination;

  const NetAddress entryAddress = EntryAddress(entry);
  // A NAMES address redirects only mail addressed into our own net; a HOLD
  // applies everywhere.
  const bool intoOurNet = message.destAddress.zone == ourAddress.zone &&
                          message.destAddress.net == ourAddress.net;
  if (intoOurNet || IsEmptyAddress(entryAddress)) destination = entryAddress;

  const std::string name =
      TrimBlanks(ProperCase(PartBefore(entry, CharPos('@', entry))));
  SetToUserName(name, message);
  return destination;
}

NetAddress EntryAddress(std::string_view entry) {
  // The address follows the "@" and the blank behind it.
  const std::string_view text = PartFrom(entry, CharPos('@', entry) + 2);
  if (text == "HOLD") return NetAddress{};
  return ParseAddressText(text);
}

bool IsPassingThrough(const StoredMessage& message,
                      const NetAddress& ourAddress) {
  const std::array<char, 36>& from = message.header.fromUserName;
  if (std::string_view(from.data(), ProgramName.size()) == ProgramName) {
    return true;
  }
  return !SameAddress(message.origAddress, ourAddress);
}

bool RouteToPoint(const StoredMessage& message, const NetAddress& ourAddress,
                  const NetAddress& destination,
                  const ControlConfig& settings) {
  // A point sends everything to its boss node.
  if (destination.zone != ourAddress.zone || ourAddress.point != 0) {
    return false;
  }
  const bool ourPoint = IsPointOf(destination, ourAddress);
  if (settings.nodeMode) return ourPoint;
  // In net mode files travel only to our own points directly; a point of
  // another node gets them through its node.
  return ourPoint || !IsFileTransfer(message);
}

bool IsZoneGated(const StoredMessage& message, const NetAddress& ourAddress,
                 const NetAddress& destination, const ControlConfig& settings) {
  if (destination.zone == message.origAddress.zone) return false;
  if (destination.zone == ourAddress.zone) return false;
  return settings.ZONEGATE;
}

bool IsZoneGated(const StoredMessage& message, const NetAddress& ourAddress,
                 const NetAddress& destination, const ControlConfig& settings,
                 const Networks& networks) {
  return IsZoneGated(message, ourAddress, destination, settings) &&
         networks.NetworkOf(destination) ==
             networks.NetworkOf(message.origAddress);
}

Route ZoneGateRoute(const StoredMessage& message) {
  const std::uint16_t zone = message.origAddress.zone;
  return Route{NetAddress{zone, zone, message.destAddress.zone, 0}, true};
}

Route ComputeRoute(const StoredMessage& message, const NetAddress& ourAddress,
                   const NetAddress& destination,
                   const ControlConfig& settings) {
  if (IsZoneGated(message, ourAddress, destination, settings)) {
    return ZoneGateRoute(message);
  }
  Route route{destination};
  if (!RouteToPoint(message, ourAddress, destination, settings)) {
    route.address.point = 0;
  }
  return route;
}

Route ComputeRoute(const StoredMessage& message, const NetAddress& ourAddress,
                   const NetAddress& destination, const ControlConfig& settings,
                   const Networks& networks) {
  if (IsZoneGated(message, ourAddress, destination, settings, networks)) {
    return ZoneGateRoute(message);
  }
  Route route{destination};
  if (!RouteToPoint(message, ourAddress, destination, settings)) {
    route.address.point = 0;
  }
  return route;
}

void SetPacketPassword(StoredMessage& message, const NameTable& passwordTable,
                       const NetAddress& address) {
  const auto password = message.packetHeader.begin() + kPacketPassword;
  std::fill_n(password, kPacketPasswordSize, std::uint8_t{0});
  // The blank ends the address, so that 1:234/5.1 does not take the entry of
  // 1:234/5.10.
  const std::string entry =
      FindEntry(FormatAddress(address) + " ", passwordTable);
  if (entry.empty()) return;
  const std::string word = UpperCase(ExtractWords(2, 1, entry));
  const std::size_t length = std::min(word.size(), kPacketPasswordSize);
  std::transform(word.begin(), word.begin() + length, password,
                 [](char ch) { return static_cast<std::uint8_t>(ch); });
}

}  // namespace kelvarin
