#include "routing/packet_chain.h"

#include <array>

#include "msgbase/message_format.h"

namespace kelvarin {

namespace {

constexpr std::size_t kPacketTypeOffset = 18;
constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kMessageType = 2;
// DateTime, toUserName, fromUserName, subject: the most bytes each takes,
// its NUL included.
constexpr std::array<std::size_t, 4> kStringLimits = {20, 36, 36, 72};

std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
  return GetFixed16(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}

// The end of the packed message that begins at `at` (its type word already
// read as 2), or npos when the bytes hold no complete message there.
std::size_t MessageEnd(std::string_view bytes, std::size_t at) {
  at += kPackedHeaderSize;
  if (at > bytes.size()) return std::string_view::npos;
  for (std::size_t limit : kStringLimits) {
    std::size_t nul = bytes.substr(at, limit).find('\0');
    if (nul == std::string_view::npos) return std::string_view::npos;
    at += nul + 1;
  }
  std::size_t nul = bytes.find('\0', at);
  if (nul == std::string_view::npos) return std::string_view::npos;
  return nul + 1;
}

// Walks the chain as WalkPacketChain says, calling `onMessage` with the
// offset of each complete message.
template <typename OnMessage>
PacketChain Walk(std::string_view bytes, OnMessage onMessage) {
  PacketChain chain;
  if (bytes.size() < kPacketHeaderSize) {
    chain.state = PacketState::kCutShort;
    return chain;
  }
  if (WordAt(bytes, kPacketTypeOffset) != kPacketType) {
    chain.state = PacketState::kNoPacketHeader;
    return chain;
  }
  chain.end = kPacketHeaderSize;
  while (bytes.size() - chain.end >= 2) {
    std::uint16_t type = WordAt(bytes, chain.end);
    if (type == 0) {
      chain.state = bytes.size() == chain.end + 2 ? PacketState::kSound
                                                  : PacketState::kBroken;
      return chain;
    }
    if (type != kMessageType) break;
    std::size_t next = MessageEnd(bytes, chain.end);
    if (next == std::string_view::npos) break;
    onMessage(chain.end);
    chain.end = next;
    ++chain.messages;
  }
  chain.state = PacketState::kBroken;
  return chain;
}

}  // namespace

PacketChain WalkPacketChain(std::string_view bytes) {
  return Walk(bytes, [](std::size_t) {});
}

PacketChain WalkPacketChain(std::string_view bytes,
                            std::vector<std::string>& dates) {
  dates.clear();
  return Walk(bytes, [&](std::size_t at) {
    std::string_view date = bytes.substr(at + kPackedHeaderSize);
    dates.emplace_back(date.substr(0, date.find('\0')));
  });
}

}  // namespace kelvarin
