#include "msgbase/stored_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "msgbase/control_lines.h"
#include "platform/dos/io_stop.h"

namespace kelvarin {

namespace {

// Offsets of the 16-bit fields of the stored header, in file order.
constexpr std::size_t kNumbersAt = 164;

template <std::size_t N>
void PutChars(const std::array<char, N>& field, std::uint8_t* at) {
  std::memcpy(at, field.data(), N);
}

template <std::size_t N>
void GetChars(const std::uint8_t* at, std::array<char, N>& field) {
  std::memcpy(field.data(), at, N);
}

bool HasAll(const StoredMessage& message, std::uint16_t mask) {
  return (message.header.Attribute & mask) == mask;
}

}  // namespace

std::array<std::uint8_t, kMessageHeaderSize> EncodeHeader(
    const MessageHeader& header) {
  std::array<std::uint8_t, kMessageHeaderSize> bytes{};
  PutChars(header.fromUserName, &bytes[0]);
  PutChars(header.toUserName, &bytes[36]);
  PutChars(header.subject, &bytes[72]);
  PutChars(header.DateTime, &bytes[144]);
  const std::uint16_t numbers[] = {
      header.timesRead, header.destNode,  header.origNode, header.cost,
      header.origNet,   header.destNet,   header.destZone, header.origZone,
      header.destPoint, header.origPoint, header.replyTo,  header.Attribute,
      header.nextReply};
  for (std::size_t i = 0; i < std::size(numbers); ++i)
    PutFixed16(&bytes[kNumbersAt + 2 * i], numbers[i]);
  return bytes;
}

MessageHeader DecodeHeader(const std::uint8_t* bytes) {
  MessageHeader header;
  GetChars(&bytes[0], header.fromUserName);
  GetChars(&bytes[36], header.toUserName);
  GetChars(&bytes[72], header.subject);
  GetChars(&bytes[144], header.DateTime);
  std::uint16_t* numbers[] = {
      &header.timesRead, &header.destNode,  &header.origNode, &header.cost,
      &header.origNet,   &header.destNet,   &header.destZone, &header.origZone,
      &header.destPoint, &header.origPoint, &header.replyTo,  &header.Attribute,
      &header.nextReply};
  for (std::size_t i = 0; i < std::size(numbers); ++i)
    *numbers[i] = GetFixed16(&bytes[kNumbersAt + 2 * i]);
  return header;
}

std::optional<std::string> LoadMessage(std::string_view path,
                                       StoredMessage& message,
                                       DosFileSystem& files) {
  message.fileName.assign(path);
  message.file.reset();
  // The whole file goes into the text buffer, whose storage is reused from
  // message to message; the header is then cut off its front. The text is
  // kept whole, however long: a cut text would lose its tail for good once
  // the message is forwarded and killed.
  std::string& text = message.text;
  // Opened for update: a message that could not be written back after
  // packing would be packed again by every run. One descriptor serves the
  // read, the file time and the header written back.
  auto file = std::make_shared<DosFile>();
  if (int err = files.TryOpen(path, OpenMode::kExisting, *file)) {
    // A FIFO or device among the messages would block the run or feed it
    // forever; it is no message. Nor is a directory that takes the
    // message's name (5.MSG beside 5.msg: the exact case wins).
    if (err == kNotRegularFile || err == EISDIR) return HostErrorText(err);
    // A file this user may not open (a tosser run as root leaves 0600
    // files), or that the disk cannot give, is one message lost to this
    // run, not the mail behind it. Anything else (no descriptors left, a
    // read-only file system) would fail every message alike: that stops.
    if (err == EACCES || err == EPERM || err == EIO)
      return "cannot be opened: " + HostErrorText(err);
    StopOnHostError(err, IoAction::kOpen, files.HostName(path));
  }
  std::string_view contents;
  if (int err = file->TryReadWhole(message.readStore, contents)) {
    if (err == EIO) return "cannot be read: " + HostErrorText(err);
    return HostErrorText(err);
  }
  if (contents.size() < kMessageHeaderSize) {
    // A cut or empty file (a full disk leaves one) is not a message, but it
    // must not stop every run and the mail behind it.
    text.clear();
    return std::string("shorter than a message header");
  }
  message.header =
      DecodeHeader(reinterpret_cast<const std::uint8_t*>(contents.data()));
  message.loadedSize = contents.size();
  message.loadedHeader.assign(contents.substr(0, kMessageHeaderSize));
  text.assign(contents.substr(kMessageHeaderSize));

  ParseControlLines(message);
  PreparePacketHeaders(message);
  message.packetDated = false;
  message.isNetmail = IsNetmailText(message);
  message.file = std::move(file);
  return std::nullopt;
}

void DatePacketHeader(StoredMessage& message) {
  if (message.packetDated || !message.file || !message.file->IsOpen()) return;
  // The packet is dated with the message file's last write.
  const LocalTime t = message.file->Stat().lastWrite;
  const int fields[] = {t.year, t.month - 1, t.day, t.hour, t.minute, t.second};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    PutFixed16(&message.packetHeader[kPacketYear + 2 * i],
               static_cast<std::uint16_t>(fields[i]));
  }
  message.packetDated = true;
}

void WriteMessage(bool withText, const StoredMessage& message,
                  DosFileSystem& files) {
  std::array<std::uint8_t, kMessageHeaderSize> header =
      EncodeHeader(message.header);
  std::string bytes(reinterpret_cast<const char*>(header.data()),
                    header.size());
  if (withText) bytes += message.text;
  if (!withText && message.file && message.file->IsOpen()) {
    message.file->WriteAt(0, bytes);
    return;
  }
  files.WriteAt(message.fileName, 0, bytes, OpenMode::kCreate);
}

void CloseMessage(const StoredMessage& message) {
  if (message.file) message.file->Close();
}

void DeleteMessage(const StoredMessage& message, DosFileSystem& files) {
  if (message.file) message.file->Close();
  files.Remove(message.fileName);
}

void SetAttribute(std::uint16_t mask, bool on, StoredMessage& message) {
  std::uint16_t& attribute = message.header.Attribute;
  attribute = on ? static_cast<std::uint16_t>(attribute | mask)
                 : static_cast<std::uint16_t>(attribute & ~mask);
}

bool IsCrash(const StoredMessage& m) { return HasAll(m, kCrash); }
bool IsReceived(const StoredMessage& m) { return HasAll(m, kReceived); }
bool IsSent(const StoredMessage& m) { return HasAll(m, kSent); }
bool IsFileAttached(const StoredMessage& m) { return HasAll(m, kFileAttached); }
bool IsInTransit(const StoredMessage& m) { return HasAll(m, kInTransit); }
bool IsKillSent(const StoredMessage& m) { return HasAll(m, kKillSent); }
bool IsHoldForPickup(const StoredMessage& m) {
  return HasAll(m, kHoldForPickup);
}
bool IsFileRequest(const StoredMessage& m) { return HasAll(m, kFileRequest); }

void SetViaLine(std::string_view text, StoredMessage& message) {
  message.viaLine.clear();
  if (text.empty()) return;
  message.viaLine.append(text);
  message.viaLine += '\r';
  message.viaLine += '\0';
  if (message.viaLine.size() > 80) message.viaLine.resize(80);
}

NetAddress GetOrigAddress(const StoredMessage& message) {
  return message.origAddress;
}

NetAddress GetDestAddress(const StoredMessage& message) {
  return message.destAddress;
}

void SetPacketAddresses(const NetAddress& orig, const NetAddress& dest,
                        StoredMessage& message) {
  std::uint8_t* p = message.packetHeader.data();
  PutFixed16(p + 0, orig.node);
  PutFixed16(p + 2, dest.node);
  PutFixed16(p + 20, orig.net);
  PutFixed16(p + 22, dest.net);
  PutFixed16(p + 34, orig.zone);
  PutFixed16(p + 36, dest.zone);
  PutFixed16(p + 46, orig.zone);
  PutFixed16(p + 48, dest.zone);
  PutFixed16(p + 50, orig.point);
  PutFixed16(p + 52, dest.point);
}

void PreparePacketHeaders(StoredMessage& message) {
  const NetAddress& orig = message.origAddress;
  const NetAddress& dest = message.destAddress;
  SetPacketAddresses(orig, dest, message);
  std::uint8_t* p = message.packetHeader.data();
  PutFixed16(p + 16, 0);  // baud
  PutFixed16(p + 18, 2);  // packet type
  p[24] = kProductCode;
  p[25] = 1;              // revision, major
  PutFixed16(p + 38, 0);  // auxNet
  p[40] = 0x00;           // capability word, byte-swapped copy
  p[41] = 0x01;
  p[42] = 0;                     // product code, high byte
  p[43] = 0x32;                  // revision, minor: 50
  PutFixed16(p + 44, 0x0001);    // capability word: type 2+
  std::fill(p + 54, p + 58, 0);  // product data

  std::uint8_t* q = message.packedHeader.data();
  PutFixed16(q + 0, 2);  // message type
  PutFixed16(q + 2, orig.node);
  PutFixed16(q + 4, dest.node);
  PutFixed16(q + 6, orig.net);
  PutFixed16(q + 8, dest.net);
  PutFixed16(q + 10, message.header.Attribute);
  PutFixed16(q + 12, message.header.cost);
}

}  // namespace kelvarin
