#include "testutil/crashmail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config/net_address.h"
#include "testutil/binary_runner.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrashmail = "/usr/bin/crashmail";

// The Local attribute bit, which crashmail clears on import.
constexpr std::uint16_t kLocal = 0x0100;

// crashmail reads a text in pieces of 10000 bytes; a text longer than that
// may lose the CR it otherwise puts at the end of an unfinished last line.
constexpr std::size_t kCrashmailTextPiece = 10000;

// The number of an "N.msg" file name, 0 for other names.
unsigned MessageNumber(const fs::path& file) {
  std::string stem = file.stem().string();
  if (file.extension() != ".msg" || stem.empty() ||
      !std::all_of(stem.begin(), stem.end(),
                   [](char ch) { return ch >= '0' && ch <= '9'; }))
    return 0;
  return static_cast<unsigned>(std::stoul(stem));
}

// The .msg files of an area directory, by number.
std::vector<fs::path> MessageFiles(const fs::path& directory) {
  std::vector<std::pair<unsigned, fs::path>> numbered;
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(directory, ignored)) {
    if (unsigned number = MessageNumber(entry.path()))
      numbered.emplace_back(number, entry.path());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> files;
  for (auto& [number, path] : numbered) files.push_back(std::move(path));
  return files;
}

// The tags of the areas crashmail added, by directory: it writes an
// `AREA "<tag>" <aka> MSG "<directory>"` line into its prefs for each, and
// names the directory after the tag in a form of its own ("." becomes "_").
std::map<std::string, std::string> AddedAreaTags(const std::string& root) {
  std::map<std::string, std::string> tags;
  std::istringstream prefs(ReadFileBytes(root + "/crashmail.prefs"));
  for (std::string line; std::getline(prefs, line);) {
    if (!line.starts_with("AREA \"")) continue;
    std::size_t tagEnd = line.find('"', 6);
    std::size_t pathEnd = line.rfind('"');
    std::size_t pathStart = line.rfind('"', pathEnd - 1);
    if (tagEnd == std::string::npos || pathStart <= tagEnd) continue;
    tags[line.substr(pathStart + 1, pathEnd - pathStart - 1)] =
        line.substr(6, tagEnd - 6);
  }
  return tags;
}

// The areas of the system: {area tag, directory}, echo areas by tag.
std::vector<std::pair<std::string, fs::path>> Areas(const std::string& root) {
  std::vector<std::pair<std::string, fs::path>> areas = {
      {"NETMAIL", root + "/netmail"}, {"BAD", root + "/bad"}};
  std::map<std::string, std::string> tags = AddedAreaTags(root);
  std::vector<std::pair<std::string, fs::path>> echo;
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(root + "/echo", ignored)) {
    if (!entry.is_directory()) continue;
    auto tag = tags.find(entry.path().string());
    echo.emplace_back(
        tag == tags.end() ? entry.path().filename().string() : tag->second,
        entry.path());
  }
  std::sort(echo.begin(), echo.end());
  areas.insert(areas.end(), echo.begin(), echo.end());
  return areas;
}

std::set<std::string> AllMessageFiles(const std::string& root) {
  std::set<std::string> files;
  for (const auto& [name, directory] : Areas(root)) {
    for (const fs::path& file : MessageFiles(directory))
      files.insert(file.string());
  }
  return files;
}

std::string Upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// The bytes of a text in a readable form: printable ASCII as it is, the
// rest as \r, \n or \xNN; cut after `limit` characters.
std::string Visible(std::string_view text, std::size_t limit = 120) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == limit) {
      out += "\"... (" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// Where two texts first differ, with a little of each from there.
std::string TextDifference(std::string_view packed, std::string_view tossed) {
  std::size_t at = 0;
  while (at < packed.size() && at < tossed.size() && packed[at] == tossed[at])
    ++at;
  std::size_t from = at < 20 ? 0 : at - 20;
  return "from byte " + std::to_string(at) + " of " +
         std::to_string(packed.size()) + "/" + std::to_string(tossed.size()) +
         ": expected ..." + Visible(packed.substr(from), 60) + ", tossed ..." +
         Visible(tossed.substr(from), 60);
}

// The lines of a text, each without its CR; a last line without a CR too.
std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A number of decimal digits at the front of `text`, taken off it; 0 when
// there is none.
std::uint16_t TakeNumber(std::string_view& text) {
  unsigned value = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = value * 10 + static_cast<unsigned>(text.front() - '0');
    text.remove_prefix(1);
  }
  return static_cast<std::uint16_t>(value);
}

// "zone:net/node" with an optional ".point".
NetAddress ParseFullAddress(std::string_view text) {
  NetAddress a;
  a.zone = TakeNumber(text);
  if (text.starts_with(':')) text.remove_prefix(1);
  a.net = TakeNumber(text);
  if (text.starts_with('/')) text.remove_prefix(1);
  a.node = TakeNumber(text);
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    a.point = TakeNumber(text);
  }
  return a;
}

// The addresses a packed netmail message carries: INTL gives both zones
// (and net/node, which must agree with the packed header), FMPT and TOPT
// the points; without INTL the zones are those of the packet header.
struct CarriedAddresses {
  NetAddress orig;
  NetAddress dest;
  bool hasIntl = false;
  NetAddress intlOrig;
  NetAddress intlDest;
};

CarriedAddresses AddressesOf(const PacketHeaderFields& packet,
                             const PackedMessage& packed) {
  CarriedAddresses a;
  a.orig = {packet.origZone, packed.origNet, packed.origNode, 0};
  a.dest = {packet.destZone, packed.destNet, packed.destNode, 0};
  for (std::string_view line : TextLines(packed.text)) {
    if (line.starts_with("\x01INTL ")) {
      std::string_view rest = line.substr(6);
      std::size_t blank = rest.find(' ');
      a.hasIntl = true;
      a.intlDest = ParseFullAddress(rest.substr(0, blank));
      a.intlOrig = ParseFullAddress(
          blank == std::string_view::npos ? "" : rest.substr(blank + 1));
      a.orig.zone = a.intlOrig.zone;
      a.dest.zone = a.intlDest.zone;
    } else if (line.starts_with("\x01"
                                "FMPT ")) {
      std::string_view value = line.substr(6);
      a.orig.point = TakeNumber(value);
    } else if (line.starts_with("\x01TOPT ")) {
      std::string_view value = line.substr(6);
      a.dest.point = TakeNumber(value);
    }
  }
  return a;
}

bool IsEchomail(const PackedMessage& packed) {
  return packed.text.starts_with("AREA:");
}

// The tag of an echomail message's AREA line.
std::string AreaTag(const PackedMessage& packed) {
  return std::string(TextLines(packed.text).front().substr(5));
}

// The net/node entries of PATH lines, each written out in full ("234/9"):
// an entry of a node alone belongs to the net before it.
std::vector<std::string> PathEntries(const std::vector<std::string>& lines) {
  std::vector<std::string> entries;
  std::string net;
  for (const std::string& line : lines) {
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      std::size_t slash = word.find('/');
      if (slash != std::string::npos) {
        net = word.substr(0, slash);
        word.erase(0, slash + 1);
      }
      entries.push_back(net + "/" + word);
    }
  }
  return entries;
}

// A stored echomail text taken apart: the PATH lines crashmail gathers at
// the end, and the rest.
struct EchoText {
  std::string body;
  std::vector<std::string> pathLines;  // without their CRs
};

bool IsPathLine(std::string_view line) { return line.starts_with("\x01PATH:"); }

// The packed echomail text as crashmail stores it, before it adds itself to
// the PATH: without the AREA line and the SEEN-BY lines (we do not ask it to
// keep them), the PATH lines taken out of their places.
EchoText PackedEchoText(std::string_view text) {
  EchoText echo;
  std::size_t areaEnd = text.find('\r');
  text.remove_prefix(areaEnd == std::string_view::npos ? text.size()
                                                       : areaEnd + 1);
  while (!text.empty()) {
    std::size_t end = text.find('\r');
    std::string_view line =
        text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (line.starts_with("SEEN-BY:")) continue;
    if (IsPathLine(line)) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      echo.pathLines.emplace_back(line);
    } else {
      echo.body += line;
    }
  }
  return echo;
}

// The tossed echomail text (without its final NUL): the PATH lines are the
// whole lines at its end from the first "\x01PATH:" on that has only PATH
// lines behind it; the body may end without a CR before them.
EchoText TossedEchoText(std::string_view text) {
  for (std::size_t at = text.find("\x01PATH:"); at != std::string_view::npos;
       at = text.find("\x01PATH:", at + 1)) {
    EchoText echo;
    bool allPath = true;
    for (std::string_view line : TextLines(text.substr(at))) {
      allPath = allPath && IsPathLine(line);
      echo.pathLines.emplace_back(line);
    }
    if (allPath && text.ends_with('\r')) {
      echo.body = text.substr(0, at);
      return echo;
    }
  }
  return {std::string(text), {}};
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// A text as crashmail stores it: the bytes as they are (kludges, LF, soft
// CR, any 8-bit byte), a CR at the end of an unfinished last line, and the
// NUL that ends a stored text.
std::string StoredForm(std::string text) {
  if (!text.empty() && text.back() != '\r') text += '\r';
  return text + '\0';
}

// Whether `tossed` is the stored form of `text`. The one liberty: a packed
// text longer than crashmail's pieces of 10000 bytes may keep its
// unfinished last line without the CR.
bool SameStoredText(const std::string& text, std::string_view tossed,
                    std::size_t packedSize) {
  return tossed == StoredForm(text) ||
         (packedSize > kCrashmailTextPiece && !text.ends_with('\r') &&
          tossed == text + '\0');
}

// How crashmail's copy of the text differs from the packed text.
// Echomail loses its AREA line and SEEN-BY lines; its PATH lines move to
// the end, where crashmail adds its own net/node (in a line of its own when
// the last is long) unless it is a point or the last entry already.
Problems TextDifferences(const PacketHeaderFields& packet,
                         const PackedMessage& packed,
                         const TossedMessage& tossed) {
  if (!IsEchomail(packed)) {
    if (SameStoredText(packed.text, tossed.text, packed.text.size())) return {};
    return {"text " + TextDifference(StoredForm(packed.text), tossed.text)};
  }
  EchoText expected = PackedEchoText(packed.text);
  std::vector<std::string> path = PathEntries(expected.pathLines);
  std::string us =
      std::to_string(packet.destNet) + "/" + std::to_string(packet.destNode);
  if (packet.destPoint == 0 && (path.empty() || path.back() != us))
    path.push_back(us);

  std::string_view stored = tossed.text;
  if (stored.ends_with('\0')) stored.remove_suffix(1);
  EchoText got = TossedEchoText(stored);
  Problems problems;
  if (path.empty()) {
    if (!got.pathLines.empty() ||
        !SameStoredText(expected.body, tossed.text, packed.text.size()))
      problems.push_back(
          "text " + TextDifference(StoredForm(expected.body), tossed.text));
  } else if (got.body != expected.body) {
    problems.push_back("text before the PATH " +
                       TextDifference(expected.body, got.body));
  }
  if (PathEntries(got.pathLines) != path)
    problems.push_back("PATH: expected " + Visible(Joined(path)) + ", tossed " +
                       Visible(Joined(PathEntries(got.pathLines))));
  return problems;
}

}  // namespace

bool HaveCrashmail() { return ::access(kCrashmail, X_OK) == 0; }

CrashmailSystem::CrashmailSystem(const std::string& aka) : aka_(aka) {
  for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad", "echo"})
    dir_.MakeDirectory(d);
}

void CrashmailSystem::AddNode(const std::string& address,
                              const std::string& packetPassword) {
  nodeLines_.push_back("NODE " + address + " \"\" \"" + packetPassword +
                       "\" AUTOADD\n");
}

std::string CrashmailSystem::inbound() const { return directory() + "/in"; }

void CrashmailSystem::WritePrefs() const {
  const std::string& d = directory();
  std::string zone = aka_.substr(0, aka_.find(':'));
  // crashmail wants absolute paths and a statistics file. LOGLEVEL 5 logs
  // all but its debugging lines.
  auto path = [&d](const char* name) {
    return " \"" + d + "/" + name + "\"\n";
  };
  std::string prefs = "SYSOP \"Sysop\"\n";
  prefs += "LOGFILE" + path("crashmail.log");
  prefs += "LOGLEVEL 5\n";
  prefs += "DUPEFILE \"" + d + "/dupes\" 200\n";
  prefs += "DUPEMODE IGNORE\n";
  prefs += "DEFAULTZONE " + zone + "\n";
  prefs += "INBOUND" + path("in");
  prefs += "OUTBOUND" + path("out");
  prefs += "TEMPDIR" + path("tmp");
  prefs += "CREATEPKTDIR" + path("tmp");
  prefs += "PACKETDIR" + path("pkt");
  prefs += "STATSFILE" + path("stats");
  prefs += "NOROUTE\nIMPORTEMPTYNETMAIL\nCHECKPKTDEST\n";
  prefs += "AKA " + aka_ + "\nDOMAIN \"FidoNet\"\n";
  for (const std::string& line : nodeLines_) prefs += line;
  prefs += "NETMAIL \"NETMAIL\" " + aka_ + " MSG" + path("netmail");
  prefs += "AREA \"BAD\" " + aka_ + " MSG" + path("bad");
  // The template of the echo areas crashmail adds.
  prefs += "AREA \"DEFAULT\" " + aka_ + " MSG" + path("echo/%a");
  dir_.Write("crashmail.prefs", prefs);
}

TossResult CrashmailSystem::Toss(int timeoutSeconds) {
  // crashmail rewrites its prefs when it adds an area, so they are written
  // afresh only for a change of nodes; an area lost that way is added again.
  if (!prefsWritten_ || prefsNodes_ != nodeLines_.size()) {
    WritePrefs();
    prefsWritten_ = true;
    prefsNodes_ = nodeLines_.size();
  }
  const std::string& d = directory();
  std::set<std::string> before = AllMessageFiles(d);

  BinaryResult run =
      RunBinary({.directory = d,
                 .arguments = {"toss", "settings", d + "/crashmail.prefs"},
                 .program = kCrashmail,
                 .timeoutSeconds = timeoutSeconds});
  TossResult result;
  result.exitCode = run.exitCode;
  result.output = run.out + run.err;

  std::string log = ReadFileBytes(d + "/crashmail.log");
  std::istringstream added(log.substr(std::min(logSize_, log.size())));
  logSize_ = log.size();
  for (std::string line; std::getline(added, line);) {
    if (line.starts_with("!")) result.errors.push_back(line);
    result.log.push_back(std::move(line));
  }

  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(inbound(), ignored)) {
    if (entry.path().extension() == ".bad")
      result.badFiles.push_back(entry.path().filename().string());
  }
  std::sort(result.badFiles.begin(), result.badFiles.end());

  for (const auto& [area, directory] : Areas(d)) {
    for (const fs::path& file : MessageFiles(directory)) {
      if (before.contains(file.string())) continue;
      std::string bytes = ReadFileBytes(file.string());
      TossedMessage m{area, file.string(), StoredHeaderOf(bytes),
                      bytes.size() > kMessageHeaderSize
                          ? bytes.substr(kMessageHeaderSize)
                          : std::string()};
      std::vector<TossedMessage>& list = area == "NETMAIL" ? result.netmail
                                         : area == "BAD"   ? result.bad
                                                           : result.echomail;
      list.push_back(std::move(m));
    }
  }
  return result;
}

TossResult CrashmailSystem::TossPacket(const std::string& packetFile,
                                       int timeoutSeconds) {
  std::string name;
  do {
    char text[16];
    std::snprintf(text, sizeof text, "%08u.pkt", nextPacket_++);
    name = inbound() + "/" + text;
  } while (fs::exists(name));
  fs::copy_file(packetFile, name);
  return Toss(timeoutSeconds);
}

Problems TossedDifferences(const PacketHeaderFields& packet,
                           const PackedMessage& packed,
                           const TossedMessage& tossed) {
  Problems problems;
  const MessageHeader& h = tossed.header;
  auto text = [&](const char* field, const std::string& expected,
                  const std::string& got) {
    if (expected != got)
      problems.push_back(std::string(field) + ": packed " + Visible(expected) +
                         ", tossed " + Visible(got));
  };
  auto number = [&](const char* field, unsigned expected, unsigned got) {
    if (expected != got)
      problems.push_back(std::string(field) + ": expected " +
                         std::to_string(expected) + ", tossed " +
                         std::to_string(got));
  };
  text("fromUserName", packed.fromUserName, FieldText(h.fromUserName));
  text("toUserName", packed.toUserName, FieldText(h.toUserName));
  text("subject", packed.subject, FieldText(h.subject));
  text("DateTime", packed.dateTime, FieldText(h.DateTime));
  // crashmail sets Sent on import and clears Local; it keeps every other
  // bit, the cost too.
  number("Attribute",
         static_cast<std::uint16_t>((packed.attribute | kSent) & ~kLocal),
         h.Attribute);
  number("cost", packed.cost, h.cost);
  number("timesRead", 0, h.timesRead);
  number("replyTo", 0, h.replyTo);
  number("nextReply", 0, h.nextReply);

  if (IsEchomail(packed)) {
    // crashmail keeps no address of echomail in its .msg header.
    for (auto [field, value] : {std::pair{"origZone", h.origZone},
                                {"origNet", h.origNet},
                                {"origNode", h.origNode},
                                {"origPoint", h.origPoint},
                                {"destZone", h.destZone},
                                {"destNet", h.destNet},
                                {"destNode", h.destNode},
                                {"destPoint", h.destPoint}})
      number(field, 0, value);
    if (Upper(AreaTag(packed)) != Upper(tossed.area))
      problems.push_back("area: packed " + Visible(AreaTag(packed)) +
                         ", tossed " + Visible(tossed.area));
  } else {
    CarriedAddresses a = AddressesOf(packet, packed);
    if (a.hasIntl && (a.intlOrig.net != packed.origNet ||
                      a.intlOrig.node != packed.origNode ||
                      a.intlDest.net != packed.destNet ||
                      a.intlDest.node != packed.destNode))
      problems.push_back("INTL " + FormatAddress(a.intlDest) + " " +
                         FormatAddress(a.intlOrig) +
                         " disagrees with the packed header's net/node " +
                         std::to_string(packed.destNet) + "/" +
                         std::to_string(packed.destNode) + " " +
                         std::to_string(packed.origNet) + "/" +
                         std::to_string(packed.origNode));
    NetAddress origTossed{h.origZone, h.origNet, h.origNode, h.origPoint};
    NetAddress destTossed{h.destZone, h.destNet, h.destNode, h.destPoint};
    text("from address", FormatAddress(a.orig), FormatAddress(origTossed));
    text("to address", FormatAddress(a.dest), FormatAddress(destTossed));
  }

  for (std::string& p : TextDifferences(packet, packed, tossed))
    problems.push_back(std::move(p));
  return problems;
}

Problems CrashmailTossProblems(const std::string& packetFile) {
  Packet packet = ParsePacket(ReadFileBytes(packetFile));
  if (!packet.error.empty()) return {"our reader: " + packet.error};
  const PacketHeaderFields& h = packet.header;
  Problems problems;
  if (h.origZone != h.origZone2 || h.destZone != h.destZone2)
    problems.push_back("the two copies of the zones differ");

  NetAddress dest{h.destZone, h.destNet, h.destNode, h.destPoint};
  NetAddress orig{h.origZone, h.origNet, h.origNode, h.origPoint};
  CrashmailSystem system(FormatAddress(dest));
  system.AddNode(FormatAddress(orig),
                 std::string(h.password.c_str()));  // up to its NUL
  TossResult toss = system.TossPacket(packetFile);
  if (toss.exitCode != 0)
    problems.push_back("crashmail exit code " + std::to_string(toss.exitCode) +
                       ": " + toss.output);
  for (const std::string& line : toss.errors)
    problems.push_back("crashmail: " + line);
  for (const std::string& file : toss.badFiles)
    problems.push_back("bad packet left: " + file);
  for (const TossedMessage& m : toss.bad)
    problems.push_back("bad message: " + Visible(m.text));

  // Netmail in packet order; echomail area by area, each in packet order.
  std::vector<const PackedMessage*> netmail;
  std::map<std::string, std::vector<const PackedMessage*>> echo;
  for (const PackedMessage& m : packet.messages) {
    if (IsEchomail(m)) {
      echo[Upper(AreaTag(m))].push_back(&m);
    } else {
      netmail.push_back(&m);
    }
  }
  std::map<std::string, std::vector<const TossedMessage*>> tossedEcho;
  for (const TossedMessage& m : toss.echomail)
    tossedEcho[Upper(m.area)].push_back(&m);
  std::vector<const TossedMessage*> tossedNetmail;
  for (const TossedMessage& m : toss.netmail) tossedNetmail.push_back(&m);

  auto compare = [&](const std::string& area,
                     const std::vector<const PackedMessage*>& packed,
                     const std::vector<const TossedMessage*>& tossed) {
    if (packed.size() != tossed.size())
      problems.push_back(area + ": " + std::to_string(packed.size()) +
                         " messages packed, " + std::to_string(tossed.size()) +
                         " tossed");
    for (std::size_t i = 0; i < std::min(packed.size(), tossed.size()); ++i) {
      for (const std::string& p : TossedDifferences(h, *packed[i], *tossed[i]))
        problems.push_back(area + " message " + std::to_string(i + 1) + " " +
                           Visible(packed[i]->subject) + ", " + p);
    }
  };
  compare("NETMAIL", netmail, tossedNetmail);
  for (const auto& [area, packed] : echo)
    compare(area, packed, tossedEcho[area]);
  for (const auto& [area, tossed] : tossedEcho) {
    if (!echo.contains(area))
      problems.push_back(area + ": " + std::to_string(tossed.size()) +
                         " messages tossed, none packed");
  }
  return problems;
}

std::vector<std::string> PacketFiles(const std::string& directory) {
  std::vector<std::string> packets;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           directory, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string extension = Upper(it->path().extension().string());
    if ((extension == ".OUT" || extension == ".CUT" || extension == ".HUT") &&
        it->symlink_status().type() == fs::file_type::regular)
      packets.push_back(it->path().string());
  }
  std::sort(packets.begin(), packets.end());
  return packets;
}

void ExpectCrashmailTossesPackets(const std::string& directory) {
  if (!HaveCrashmail()) return;
  for (const std::string& packet : PacketFiles(directory)) {
    EXPECT_EQ(CrashmailTossProblems(packet), Problems{})
        << "packet " << packet.substr(directory.size() + 1);
  }
}

}  // namespace kelvarin
