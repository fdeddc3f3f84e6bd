// Byte layouts of the stored message header and of the two packet images.
//
// Stored message header, 190 bytes, integers 16-bit little-endian:
//   0 fromUserName[36]  36 toUserName[36]  72 subject[72]  144 DateTime[20]
//   164 timesRead  166 destNode  168 origNode  170 cost  172 origNet
//   174 destNet  176 destZone  178 origZone  180 destPoint  182 origPoint
//   184 replyTo  186 Attribute  188 nextReply
//
// Packet header (type 2 with the capability word), 58 bytes:
//   0 origNode  2 destNode  4 year  6 month (0-11)  8 day  10 hour
//   12 minute  14 second  16 baud  18 packet type (2)  20 origNet
//   22 destNet  24 product code low  25 revision major  26 password[8]
//   34 origZone  36 destZone  38 auxNet  40 capability word byte-swapped
//   42 product code high  43 revision minor  44 capability word
//   46 origZone  48 destZone  50 origPoint  52 destPoint  54 product data[4]
//
// Packed message, fixed part, 14 bytes:
//   0 message type (2)  2 origNode  4 destNode  6 origNet  8 destNet
//   10 Attribute  12 cost
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin {

inline constexpr std::size_t kMessageHeaderSize = 190;
inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kPackedHeaderSize = 14;

// Offsets of the packet header fields that are filled after preparation.
inline constexpr std::size_t kPacketYear = 4;
inline constexpr std::size_t kPacketPassword = 26;
inline constexpr std::size_t kPacketPasswordSize = 8;

// Product code of the packets Kelvarin writes (offset 24; the high byte at
// offset 42 is 0). 0xFE is the code the type-2 packet convention leaves to
// programs without a registered one.
inline constexpr std::uint8_t kProductCode = 0xFE;

// Little-endian 16-bit values in byte buffers.
inline void PutFixed16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t GetFixed16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace kelvarin
