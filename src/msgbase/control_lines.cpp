#include "msgbase/control_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

namespace kelvarin {
namespace {

constexpr char kControlMark = '\x01';
constexpr char kReturn = '\r';
constexpr char kNul = '\0';

// Room for the INTL, FMPT and TOPT lines a rebuild may add:
// "^AINTL 65535:65535/65535 65535:65535/65535" CR and two "^AFMPT 65535" CR.
constexpr std::size_t kAddressLinesRoom = 42 + 2 * 12;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// True when `word` stands in the text at `pos`, wholly before its end.
bool HasAt(std::string_view text, std::size_t pos, std::string_view word) {
  return pos <= text.size() && text.substr(pos, word.size()) == word;
}

// The characters from `start` up to, not including, the first one for which
// `stop` holds, or up to the end of the text; at most 255 characters.
template <typename Stop>
std::string_view Collect(std::string_view text, std::size_t start, Stop stop) {
  if (start >= text.size()) return {};
  const std::size_t limit = std::min(text.size(), start + kMaxText);
  std::size_t end = start;
  while (end < limit && !stop(text[end])) ++end;
  return text.substr(start, end - start);
}

std::uint16_t Number(std::string_view digits) {
  return static_cast<std::uint16_t>(TextToInt(digits));
}

// The number after "TOPT" or "FMPT" at `mark` (the 0x01 byte): the keyword,
// one separator of any kind, then the digits.
std::uint16_t PointAfter(std::string_view text, std::size_t mark) {
  return Number(Collect(text, mark + 6, [](char ch) { return !IsDigit(ch); }));
}

// The zone of the MSGID address at `mark`: the text before the first ":" of
// the address, 0 when the address has no ":".
std::uint16_t MsgidZone(std::string_view text, std::size_t mark) {
  const std::string_view address =
      Collect(text, mark + 8, [](char ch) { return ch == ' '; });
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return 0;
  return Number(address.substr(0, colon));
}

// The destination zone of the INTL line at `mark`.
std::uint16_t IntlZone(std::string_view text, std::size_t mark) {
  return Number(Collect(text, mark + 6, [](char ch) { return ch == ':'; }));
}

// The origin zone of the INTL line at `mark`: the zone of its second
// address, 0 when it has none.
std::uint16_t IntlOriginZone(std::string_view text, std::size_t mark) {
  std::string_view line =
      Collect(text, mark + 6, [](char ch) { return ch == kReturn; });
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  line.remove_prefix(space);
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
  const std::size_t colon = line.substr(0, line.find(' ')).find(':');
  if (colon == std::string_view::npos) return 0;
  return Number(line.substr(0, colon));
}

// Where a rebuild puts a stored control line.
enum class LinePlace {
  kMsgid,    // first of all
  kDropped,  // INTL, FMPT and TOPT: replaced by fresh lines
  kTop,      // among the control lines above the body
  kBottom,   // PATH and Via, after the body
};

// `line` is a control line without its CR, its first byte the 0x01.
LinePlace PlaceOf(std::string_view line) {
  const std::string_view keyword = line.substr(1);
  if (keyword.starts_with("MSGID:")) return LinePlace::kMsgid;
  if (keyword.starts_with("INTL") || keyword.starts_with("FMPT") ||
      keyword.starts_with("TOPT")) {
    return LinePlace::kDropped;
  }
  if (keyword.starts_with("PATH")) return LinePlace::kBottom;
  if (keyword.size() >= 3 && UpperCase(keyword.substr(0, 3)) == "VIA") {
    return LinePlace::kBottom;
  }
  return LinePlace::kTop;
}

// Appends, in stored order, the lines of `lines` (each ending in CR) that
// belong at `place`, with their CRs.
void AppendLines(std::string_view lines, LinePlace place, std::string& out) {
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find(kReturn, start);
    const std::string_view line = lines.substr(start, end - start);
    if (PlaceOf(line) == place) {
      out.append(line);
      out.push_back(kReturn);
    }
    start = end + 1;
  }
}

void AppendNumber(std::uint16_t value, std::string& out) {
  out.append(LongToText(static_cast<std::int32_t>(value)));
}

void AppendNetNode(const NetAddress& address, std::string& out) {
  AppendNumber(address.net, out);
  out.push_back('/');
  AppendNumber(address.node, out);
}

void AppendPointLine(std::string_view keyword, std::uint16_t point,
                     std::string& out) {
  out.push_back(kControlMark);
  out.append(keyword);
  AppendNumber(point, out);
  out.push_back(kReturn);
}

// Appends `part` to `out` without its NUL bytes.
void AppendWithoutNuls(std::string_view part, std::string& out) {
  for (;;) {
    std::size_t nul = part.find(kNul);
    if (nul == std::string_view::npos) {
      out.append(part);
      return;
    }
    out.append(part.substr(0, nul));
    part.remove_prefix(nul + 1);
  }
}

}  // namespace

void ParseControlLines(StoredMessage& message) {
  const MessageHeader& header = message.header;
  NetAddress& orig = message.origAddress;
  NetAddress& dest = message.destAddress;
  orig = NetAddress{0, header.origNet, header.origNode, 0};
  dest = NetAddress{0, header.destNet, header.destNode, 0};

  // Every 0x01 byte counts, also one inside another control line or in the
  // middle of a body line.
  const std::string_view text = message.text;
  std::uint16_t intlOrigin = 0;
  for (std::size_t mark = text.find(kControlMark);
       mark != std::string_view::npos;
       mark = text.find(kControlMark, mark + 1)) {
    if (HasAt(text, mark + 1, "TOPT")) {
      dest.point = PointAfter(text, mark);
    } else if (HasAt(text, mark + 1, "MSGID:")) {
      orig.zone = MsgidZone(text, mark);
    } else if (HasAt(text, mark + 1, "INTL")) {
      dest.zone = IntlZone(text, mark);
      intlOrigin = IntlOriginZone(text, mark);
    } else if (HasAt(text, mark + 1, "FMPT")) {
      orig.point = PointAfter(text, mark);
    }
  }

  if (orig.zone == 0 && message.zonesInIntl) orig.zone = intlOrigin;
  if (orig.zone == 0) orig.zone = message.defaultZone;
  if (dest.zone == 0) dest.zone = message.defaultZone;
  std::fill_n(message.packetHeader.begin() + kPacketPassword,
              kPacketPasswordSize, std::uint8_t{0});
}

bool IsNetmailText(const StoredMessage& message) {
  return !message.text.starts_with("AREA:");
}

void RebuildControlLines(StoredMessage& message) {
  // Split the text into control lines and body, dropping every NUL. Each
  // stored control line ends in a CR, also the one that ran to the end of
  // the text without one, so the stored lines are whole however long.
  std::string& body = message.bodyStore;
  std::string& lines = message.controlStore;
  body.clear();
  lines.clear();
  const std::string_view text = message.text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Body up to the next control mark, then that control line up to its
    // CR; both are copied in runs between NULs.
    const std::size_t mark =
        std::min(text.find(kControlMark, pos), text.size());
    AppendWithoutNuls(text.substr(pos, mark - pos), body);
    if (mark == text.size()) break;
    const std::size_t end = std::min(text.find(kReturn, mark), text.size());
    AppendWithoutNuls(text.substr(mark, end - mark), lines);
    lines.push_back(kReturn);
    pos = end + 1;
  }

  // The text is no longer needed: write the new one over it, which keeps its
  // capacity.
  std::string& out = message.text;
  const NetAddress& orig = message.origAddress;
  const NetAddress& dest = message.destAddress;
  out.clear();
  out.reserve(lines.size() + body.size() + kAddressLinesRoom + 1);

  AppendLines(lines, LinePlace::kMsgid, out);
  if (orig.zone != dest.zone ||
      (message.zonesInIntl && dest.zone != message.defaultZone)) {
    out.push_back(kControlMark);
    out.append("INTL ");
    AppendNumber(dest.zone, out);
    out.push_back(':');
    AppendNetNode(dest, out);
    out.push_back(' ');
    AppendNumber(orig.zone, out);
    out.push_back(':');
    AppendNetNode(orig, out);
    out.push_back(kReturn);
  }
  if (orig.point != 0) AppendPointLine("FMPT ", orig.point, out);
  if (dest.point != 0) AppendPointLine("TOPT ", dest.point, out);
  AppendLines(lines, LinePlace::kTop, out);
  out.append(body);
  AppendLines(lines, LinePlace::kBottom, out);
  out.push_back(kNul);
}

}  // namespace kelvarin
