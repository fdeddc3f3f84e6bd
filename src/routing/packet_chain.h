// The message chain of an outbound packet, walked on its bytes: the 58-byte
// header, packed messages of type 2 (the 14-byte fixed part, then DateTime,
// toUserName, fromUserName and subject, each ending in a NUL within 20, 36,
// 36 and 72 bytes, then the text through its NUL), then the end marker, two
// zero bytes, as the last two bytes of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

enum class PacketState {
  kSound,           // complete messages, then the end marker ending the file
  kBroken,          // the chain ends otherwise: see PacketChain::end
  kCutShort,        // shorter than a packet header
  kNoPacketHeader,  // a header whose packet type is not 2
};

struct PacketChain {
  PacketState state = PacketState::kSound;
  std::size_t messages = 0;  // complete messages
  // Where the last complete message ends (the header's end when there is
  // none): the end marker's place. Everything from here on is removed when
  // the packet is broken.
  std::size_t end = 0;
};

// Walks the packet in `bytes`. A chain that stops before the end marker
// (a message cut short, a type word other than 0 or 2, a string without its
// NUL within its field) is broken, and so is one with bytes behind the end
// marker. A NUL run behind the last complete message reads as an end marker
// followed by more bytes, so it is broken too and is never taken for
// messages.
PacketChain WalkPacketChain(std::string_view bytes);
// The same, and the DateTime field of each complete message, in order.
PacketChain WalkPacketChain(std::string_view bytes,
                            std::vector<std::string>& dates);

// A damaged packet met on opening it, for the screen and the log: set aside
// whole (cut short, no packet header) and a new packet started, or cut back
// to its complete messages and ended with the end marker.
struct PacketSetAside {
  std::string packet;  // host path of the packet
  std::string aside;   // host path of the removed bytes; empty when none
  PacketChain chain;
  std::uint64_t bytesSetAside = 0;
};

}  // namespace kelvarin
