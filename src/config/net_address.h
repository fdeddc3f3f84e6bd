// FidoNet addresses zone:net/node.point and their text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin {

struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

// "1:234/5.0": all four numbers in unsigned decimal, the point always written.
std::string FormatAddress(const NetAddress& address);

// Reads zone:net/node.point by the positions of the first ":", "/" and ".";
// a missing or malformed number gives 0, numbers keep their low 16 bits and
// at most five characters of the point are read.
NetAddress ParseAddressText(std::string_view text);

// The ADDRESS setting: zone 1 when no ":" is given, point 0 when no "." is.
NetAddress ParseOurAddress(std::string_view value);

// An address text and the network binkd writes behind it after "@":
// "2:250/10@fidonet".
struct AddressAndNetwork {
  std::string address;
  std::string network;  // empty when the text has no "@"
};

// Splits the "@network" off an address text, so that the address parses as
// one written without it.
AddressAndNetwork SplitNetwork(std::string_view text);

// Completes a partial address text (net/node, node, node.point, .point, with
// or without zone) to the full form with the parts of `defaults`. "HOLD" and
// "END" pass unchanged; a zone and net without node give the empty text.
std::string CompleteAddressText(std::string_view text,
                                const NetAddress& defaults);

// Net, node and point all 0 (the zone is not looked at).
bool IsEmptyAddress(const NetAddress& address);

// All four numbers equal.
bool SameAddress(const NetAddress& a, const NetAddress& b);

// `a` is a point (point not 0) of b's zone, net and node.
bool IsPointOf(const NetAddress& a, const NetAddress& b);

}  // namespace kelvarin
