/*
 * Parses packet bytes into header fields and packed messages, and builds or reads the bytes of a
 * stored message file. ParsePacket walks one PacketReader from the front: it decodes the fixed
 * header and requires packet type 2. It then reads type words until a zero end marker, and
 * ReadPackedMessage reads each type-2 message. On the first fault it sets packet.error and returns
 * what it has parsed so far.
 */
#include "testutil/message_files.h"

#include "msgbase/message_format.h"

namespace kelvarin {

namespace {

// Reads the packet from the front, recording the first fault found.
class PacketReader {
 public:
  explicit PacketReader(std::string_view bytes) : bytes_(bytes) {}

  // The reads below do not check bounds, so callers check Has first. ParsePacket does this before
  // DecodePacketHeader and before each type word.
  bool Has(std::size_t count) const { return bytes_.size() - at_ >= count; }
  std::size_t position() const { return at_; }

  std::uint8_t Byte() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint16_t Word() {
    // The low byte is read in its own statement because two Byte() calls in one expression would
    // read in an unspecified order. Bytes 0x34 then 0x12 give 0x1234.
    std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::string Bytes(std::size_t count) {
    std::string result(bytes_.substr(at_, count));
    at_ += count;
    return result;
  }
  // A string through its NUL, which must come within `limit` bytes (no
  // limit when 0); the result is without the NUL.
  bool Terminated(std::size_t limit, std::string& out) {
    std::size_t nul = bytes_.find('\0', at_);
    if (nul == std::string_view::npos) return false;
    // The limit counts the NUL. With a limit of 20, a field may hold 19 characters.
    if (limit != 0 && nul - at_ + 1 > limit) return false;
    out = Bytes(nul - at_);
    ++at_;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

PacketHeaderFields DecodePacketHeader(PacketReader& in) {
  PacketHeaderFields h;
  h.origNode = in.Word();
  h.destNode = in.Word();
  h.year = in.Word();
  h.month = in.Word();
  h.day = in.Word();
  h.hour = in.Word();
  h.minute = in.Word();
  h.second = in.Word();
  h.baud = in.Word();
  h.packetType = in.Word();
  h.origNet = in.Word();
  h.destNet = in.Word();
  h.productLow = in.Byte();
  h.revisionMajor = in.Byte();
  h.password = in.Bytes(8);
  h.origZone = in.Word();
  h.destZone = in.Word();
  h.auxNet = in.Word();
  h.capabilitySwapped = in.Word();
  h.productHigh = in.Byte();
  h.revisionMinor = in.Byte();
  h.capabilityWord = in.Word();
  h.origZone2 = in.Word();
  h.destZone2 = in.Word();
  h.origPoint = in.Word();
  h.destPoint = in.Word();
  std::uint32_t low = in.Word();
  h.productData = low | (static_cast<std::uint32_t>(in.Word()) << 16);
  return h;
}

// One packed message after its type word; false when it is broken.
bool ReadPackedMessage(PacketReader& in, PackedMessage& m, std::string& error) {
  // The message's type word was already read, so two bytes less of its header must remain.
  if (!in.Has(kPackedHeaderSize - 2)) {
    error = "packed message header cut short";
    return false;
  }
  m.origNode = in.Word();
  m.destNode = in.Word();
  m.origNet = in.Word();
  m.destNet = in.Word();
  m.attribute = in.Word();
  m.cost = in.Word();
  struct Field {
    const char* name;
    std::size_t limit;
    std::string* value;
  } fields[] = {{"DateTime", 20, &m.dateTime},
                {"toUserName", 36, &m.toUserName},
                {"fromUserName", 36, &m.fromUserName},
                {"subject", 72, &m.subject},
                {"text", 0, &m.text}};
  // Fields are read in file order. Text has no limit and needs only its NUL.
  for (const Field& f : fields) {
    if (!in.Terminated(f.limit, *f.value)) {
      error = std::string(f.name) + " without its NUL";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string StoredMessageBytes(const MessageHeader& header,
                               std::string_view text) {
  std::array<std::uint8_t, kMessageHeaderSize> bytes = EncodeHeader(header);
  std::string file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  file += text;
  return file;
}

MessageHeader StoredHeaderOf(std::string_view fileBytes) {
  // Short input is zero-filled so that DecodeHeader always gets a full header.
  std::array<std::uint8_t, kMessageHeaderSize> bytes{};
  std::copy_n(fileBytes.begin(), std::min(fileBytes.size(), bytes.size()),
              bytes.begin());
  return DecodeHeader(bytes.data());
}

// Low byte first, so 0x1234 becomes "\x34\x12".
std::string Le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

Packet ParsePacket(std::string_view bytes) {
  Packet packet;
  PacketReader in(bytes);
  if (!in.Has(kPacketHeaderSize)) {
    packet.error = "shorter than a packet header";
    return packet;
  }
  packet.headerBytes = std::string(bytes.substr(0, kPacketHeaderSize));
  packet.header = DecodePacketHeader(in);
  if (packet.header.packetType != 2) {
    packet.error = "packet type is not 2";
    return packet;
  }
  for (;;) {
    std::size_t start = in.position();
    if (!in.Has(2)) {
      packet.error = "no end marker";
      return packet;
    }
    std::uint16_t type = in.Word();
    // A zero type word is the end marker; it is consumed before the trailing-bytes check.
    if (type == 0) break;
    PackedMessage m;
    m.messageType = type;
    if (type != 2) {
      packet.error = "message type " + std::to_string(type) + " at " +
                     std::to_string(start);
      return packet;
    }
    if (!ReadPackedMessage(in, m, packet.error)) return packet;
    // The raw bytes run from the start of the type word to just after the text's NUL.
    m.bytes = std::string(bytes.substr(start, in.position() - start));
    packet.messages.push_back(std::move(m));
  }
  // Messages parsed before the end marker are kept, even though trailing bytes are reported as an
  // error.
  if (in.Has(1)) packet.error = "bytes after the end marker";
  return packet;
}

}  // namespace kelvarin
