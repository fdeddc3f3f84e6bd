#include "routing/packet_writer.h"

#include <algorithm>

#include "msgbase/control_lines.h"
#include "platform/io_stop.h"
#include "routing/file_lists.h"
#include "routing/routing_rules.h"
#include "support/file_exists.h"
#include "support/text.h"

namespace kelvarin {

namespace {

std::string Hex(std::uint16_t value, std::size_t width) {
  return PadLeft(HexText(value), width, '0');
}

// A header string field as a packet carries it: its bytes through the first
// NUL, at least that NUL. A field stored full without one loses its last
// character to the NUL, since an unterminated string breaks the packet.
template <std::size_t N>
void AppendField(const std::array<char, N>& field, std::string& out) {
  const char* end = std::find(field.begin(), field.end(), '\0');
  std::size_t length = std::min<std::size_t>(end - field.begin(), N - 1);
  out.append(field.data(), length);
  out += '\0';
}

// The subject of a file attach or request: the file names without their
// directories (request passwords "!..." as they are), each followed by a
// blank, then the NUL, all within the 72 bytes of the field.
void AppendFileSubject(const std::array<char, 72>& subject, std::string& out) {
  const char* end = std::find(subject.begin(), subject.end(), '\0');
  std::string text(subject.data(), end - subject.begin());
  text = TrimChar('B', ' ', TrimChar('B', '\0', text));
  std::string names;
  for (std::size_t i = 1, n = WordCount(text); i <= n; ++i) {
    std::string word = ExtractWords(i, 1, text);
    if (word.starts_with("!")) {
      names += word;
    } else {
      FileSpec fileSpec = SplitFileName(word);
      names += fileSpec.name + fileSpec.extension;
    }
    names += ' ';
  }
  if (names.size() > 71) names.resize(71);
  out += names;
  out += '\0';
}

// The directory of the packet for `route`, created as needed, ending in "\".
std::string PacketDirectory(const NetAddress& route, std::uint16_t ourZone,
                            std::string_view outbound, DosFileSystem& files) {
  std::string directory(outbound);
  if (route.zone != ourZone) {
    directory = TrimChar('R', '\\', directory);
    std::size_t lastSlash = directory.find_last_of('\\');
    std::size_t lastPart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    std::size_t dot = directory.rfind('.');
    if (dot != std::string::npos && dot >= lastPart &&
        directory.size() - dot - 1 == 3) {
      directory.resize(dot + 1);
    } else {
      directory += '.';
    }
    directory += Hex(route.zone, 3);
    if (!FileExists(directory, files)) files.MakeDirectory(directory);
    directory += '\\';
  }
  if (route.point != 0) {
    directory += Hex(route.net, 4) + Hex(route.node, 4) + ".PNT\\";
  }
  directory = TrimChar('R', '\\', directory);
  if (!FileExists(directory, files)) files.MakeDirectory(directory);
  return directory + '\\';
}

// Appends `data` where the old end marker stood, or starts a new packet with
// `header` in front of it. On failure the packet is put back as it was (a
// packet this call created is removed) and the stop goes on.
void WritePacket(const std::string& path, std::string_view header,
                 std::string_view data, DosFileSystem& files) {
  std::optional<HostStat> stat = files.Stat(path);
  bool isFile = stat && stat->kind == HostKind::kFile;
  // A file shorter than the end marker holds no message: start afresh.
  bool append = isFile && stat->size >= 2;
  std::uint64_t offset = append ? stat->size - 2 : 0;
  std::string before = isFile ? files.ReadAt(path, offset, 2) : std::string();

  std::string packet;
  if (!append) {
    packet.assign(header);
    packet += data;
    data = packet;
  }
  try {
    files.WriteAt(path, offset, data,
                  append ? OpenMode::kExisting : OpenMode::kReplace);
  } catch (const IoStop&) {
    try {
      if (isFile) {
        files.Truncate(path, offset);
        files.WriteAt(path, offset, before, OpenMode::kExisting);
      } else if (!stat) {
        files.Remove(path);
      }
    } catch (const IoStop&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

}  // namespace

std::string_view Flavour(const StoredMessage& message) {
  if (IsCrash(message)) return "CUT";
  if (IsHoldForPickup(message)) return "HUT";
  return "OUT";
}

std::string PackedMessageBytes(StoredMessage& message) {
  std::string out(reinterpret_cast<const char*>(message.packedHeader.data()),
                  message.packedHeader.size());
  AppendField(message.header.DateTime, out);
  AppendField(message.header.toUserName, out);
  AppendField(message.header.fromUserName, out);
  if (IsFileAttached(message) || IsFileRequest(message)) {
    AppendFileSubject(message.header.subject, out);
  } else {
    AppendField(message.header.subject, out);
  }

  std::string& text = message.text;
  if (!message.isNetmail) {
    // Echomail is packed as stored, up to the NUL that ends a stored text:
    // what stands behind it is padding, and a NUL inside a packed text would
    // end it early for every reader.
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul + 1);
  }
  if (!message.viaLine.empty()) {
    // The Via line starts a line of its own.
    std::size_t n = text.size();
    if (n >= 2 && text[n - 1] == '\0' &&
        (text[n - 2] == '\r' || text[n - 2] == '\x8d')) {
      text.pop_back();
    } else if (n >= 1 && text[n - 1] == '\0') {
      text[n - 1] = '\r';
    } else {
      text += '\r';
    }
    out += text;
    out += message.viaLine;
  } else {
    out += text;
  }
  if (out.back() != '\0') out += '\0';
  return out;
}

std::string PackMessage(const NetAddress& destination, NetAddress route,
                        std::string_view outbound, std::string_view inbound,
                        bool passingThrough, bool fileFwdKill,
                        StoredMessage& message, DosFileSystem& files) {
  std::string_view flavour = Flavour(message);
  bool attach = IsFileAttached(message);
  bool request = IsFileRequest(message);
  if (attach || request) ReplaceSubjectSeparators(message);

  message.destAddress = destination;
  PreparePacketHeaders(message);
  if (route.point == ZoneGateMarker) {
    std::uint8_t* p = message.packetHeader.data();
    PutFixed16(p + kPacketDestZone, route.zone);
    PutFixed16(p + kPacketDestZone2, route.zone);
    PutFixed16(p + kPacketDestNet, route.net);
    PutFixed16(p + kPacketDestNode, route.node);
    PutFixed16(p + kPacketDestPoint, 0);
    route.point = 0;
  }
  if (message.isNetmail) RebuildControlLines(message);

  std::string path =
      PacketDirectory(route, message.defaultZone, outbound, files);
  if (route.point != 0) {
    path += "0000" + Hex(route.point, 4);
  } else {
    path += Hex(route.net, 4) + Hex(route.node, 4);
  }
  path += '.';
  path += flavour;

  std::string data = PackedMessageBytes(message);
  data.append(2, '\0');  // the end marker
  WritePacket(path,
              std::string_view(
                  reinterpret_cast<const char*>(message.packetHeader.data()),
                  message.packetHeader.size()),
              data, files);

  if (attach) {
    WriteAttachList(path, inbound, passingThrough, fileFwdKill, message, files);
  } else if (request) {
    WriteRequestList(path, message, files);
  }
  return path;
}

}  // namespace kelvarin
