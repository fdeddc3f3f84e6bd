// Stored message files and outbound packets in their byte forms, for tests:
// a writer of N.MSG files and a reader that takes a packet apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/stored_message.h"

namespace kelvarin {

// Fills a fixed header field with `text` and NULs behind it. A text as long
// as the field leaves no NUL; a longer one is cut.
template <std::size_t N>
void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

// The field's bytes up to its first NUL (all of them when it has none).
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

// The bytes of a stored message file: the 190-byte header, then the text.
std::string StoredMessageBytes(const MessageHeader& header,
                               std::string_view text);

// The header of a stored message file; the text is what follows it.
MessageHeader StoredHeaderOf(std::string_view fileBytes);

// 16-bit little-endian value as two bytes, for building expected bytes.
std::string Le16(std::uint16_t value);

// The 58-byte packet header, field by field.
struct PacketHeaderFields {
  std::uint16_t origNode = 0;
  std::uint16_t destNode = 0;
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 0 for January
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t packetType = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint8_t productLow = 0;
  std::uint8_t revisionMajor = 0;
  std::string password;  // the 8 bytes, NULs included
  std::uint16_t origZone = 0;
  std::uint16_t destZone = 0;
  std::uint16_t auxNet = 0;
  std::uint16_t capabilitySwapped = 0;
  std::uint8_t productHigh = 0;
  std::uint8_t revisionMinor = 0;
  std::uint16_t capabilityWord = 0;
  std::uint16_t origZone2 = 0;
  std::uint16_t destZone2 = 0;
  std::uint16_t origPoint = 0;
  std::uint16_t destPoint = 0;
  std::uint32_t productData = 0;

  // The Type 2+ addresses, points included.
  NetAddress origin() const { return {origZone, origNet, origNode, origPoint}; }
  NetAddress destination() const {
    return {destZone, destNet, destNode, destPoint};
  }
};

// A packed message. The strings are without their terminating NULs.
struct PackedMessage {
  std::uint16_t messageType = 0;
  std::uint16_t origNode = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint16_t attribute = 0;
  std::uint16_t cost = 0;
  std::string dateTime;
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  std::string text;
  std::string bytes;  // the packed message exactly as it stands in the packet
};

struct Packet {
  std::string headerBytes;  // the first 58 bytes
  PacketHeaderFields header;
  std::vector<PackedMessage> messages;
  // Empty for a valid packet; otherwise what is wrong with it. Valid means:
  // a header of packet type 2, messages of type 2 whose strings end in a NUL
  // within 20, 36, 36 and 72 bytes and whose text ends in a NUL, then the
  // end marker 00 00 as the last two bytes of the file.
  std::string error;
};

Packet ParsePacket(std::string_view bytes);

}  // namespace kelvarin
