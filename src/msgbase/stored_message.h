// A stored netmail message: the 190-byte header and the text of an N.MSG
// file, with the addresses its control lines give and the packet images it
// is forwarded with. The run keeps one StoredMessage and reuses it (and its
// buffers) for every message it loads or composes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/net_address.h"
#include "msgbase/message_format.h"
#include "platform/dos/dos_fs.h"

namespace kelvarin {

// Attribute bits.
enum MessageAttribute : std::uint16_t {
  kPrivate = 0x0001,
  kCrash = 0x0002,
  kReceived = 0x0004,
  kSent = 0x0008,
  kFileAttached = 0x0010,
  kInTransit = 0x0020,
  kKillSent = 0x0080,
  kHoldForPickup = 0x0200,
  kFileRequest = 0x0800,
};

struct MessageHeader {
  std::array<char, 36> fromUserName{};  // NUL-padded
  std::array<char, 36> toUserName{};
  std::array<char, 72> subject{};
  std::array<char, 20> DateTime{};  // "DD Mon YY  HH:MM:SS"
  std::uint16_t timesRead = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNode = 0;
  std::uint16_t cost = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint16_t destZone = 0;
  std::uint16_t origZone = 0;
  std::uint16_t destPoint = 0;
  std::uint16_t origPoint = 0;
  std::uint16_t replyTo = 0;
  std::uint16_t Attribute = 0;
  std::uint16_t nextReply = 0;
};

// The header in its 190-byte file form and back, field by field.
std::array<std::uint8_t, kMessageHeaderSize> EncodeHeader(
    const MessageHeader& header);
MessageHeader DecodeHeader(const std::uint8_t* bytes);

struct StoredMessage {
  MessageHeader header;
  // The text bytes: lines end in CR, control lines start with 0x01, and the
  // text normally ends with a NUL. Its size is the text length.
  std::string text;
  std::string fileName;  // path of the message file
  // The loaded message file, open for reading and writing from LoadMessage
  // until CloseMessage closes it or DeleteMessage deletes it.
  std::shared_ptr<DosFile> file;
  // The file's size and header bytes as loaded: what recovery checks before
  // it writes the header back or deletes the file for a stopped run.
  std::uint64_t loadedSize = 0;
  std::string loadedHeader;
  std::array<std::uint8_t, kPacketHeaderSize> packetHeader{};
  // The packet header image holds its date (DatePacketHeader).
  bool packetDated = false;
  std::array<std::uint8_t, kPackedHeaderSize> packedHeader{};
  std::string viaLine;            // 0x01 "Via ..." CR NUL, or empty
  std::uint16_t defaultZone = 0;  // our zone, for addresses without one
  // On a node in several networks the INTL line carries the zones of a
  // message outside defaultZone both ways: written whenever the
  // destination's zone is not defaultZone, and its origin zone read when no
  // MSGID gives one, so that mail Kelvarin stores for a later run (a
  // relayed file, a kept notice) keeps its network.
  bool zonesInIntl = false;
  NetAddress origAddress;
  NetAddress destAddress;
  bool isNetmail = true;  // false for a text beginning with "AREA:"

  // Work buffers of LoadMessage and RebuildControlLines, kept between
  // messages so that they allocate nothing once they have grown.
  std::string readStore;
  std::string bodyStore;
  std::string controlStore;
};

// Reads the file into the message: header, the whole text, the addresses of
// its control lines, the packet images (undated: see DatePacketHeader) and
// isNetmail. A file that cannot be a message (not a regular file,
// shorter than a header), or that this user may not open for update or the
// disk cannot read (EACCES, EPERM, EIO), is not loaded: the result says why,
// and the file is left as it is. A missing file, and any other failure,
// stops the run (IoStop).
std::optional<std::string> LoadMessage(std::string_view path,
                                       StoredMessage& message,
                                       DosFileSystem& files);

// Dates the packet header image with the loaded file's last-write time,
// once: only a message that starts a packet needs its date, so only such a
// message costs the status read.
void DatePacketHeader(StoredMessage& message);

// Writes the header, and with `withText` the text behind it, to fileName;
// creates the file when it is missing. Without text an existing file keeps
// its text untouched; a loaded message is written back through the file it
// was read from, which stays open for CloseMessage.
void WriteMessage(bool withText, const StoredMessage& message,
                  DosFileSystem& files);

// Closes the loaded message's file, when it is open. A failed close stops
// the run (IoStop): the header written back may not have reached the disk.
void CloseMessage(const StoredMessage& message);

// Deletes the file fileName.
void DeleteMessage(const StoredMessage& message, DosFileSystem& files);

// Sets (on) or clears the bits of `mask` in the Attribute word.
void SetAttribute(std::uint16_t mask, bool on, StoredMessage& message);

bool IsCrash(const StoredMessage& message);
bool IsReceived(const StoredMessage& message);
bool IsSent(const StoredMessage& message);
bool IsFileAttached(const StoredMessage& message);
bool IsInTransit(const StoredMessage& message);
bool IsKillSent(const StoredMessage& message);
bool IsHoldForPickup(const StoredMessage& message);
bool IsFileRequest(const StoredMessage& message);

// The Via text followed by CR and NUL, cut to 80 characters; the empty text
// clears the Via line.
void SetViaLine(std::string_view text, StoredMessage& message);

NetAddress GetOrigAddress(const StoredMessage& message);
NetAddress GetDestAddress(const StoredMessage& message);

// Fills the packet header image (all but its date and password) and the
// packed message image from the addresses and the header.
void PreparePacketHeaders(StoredMessage& message);

// Sets the origin and destination fields of the packet header image, the
// Type 2+ point fields included.
void SetPacketAddresses(const NetAddress& orig, const NetAddress& dest,
                        StoredMessage& message);

}  // namespace kelvarin
