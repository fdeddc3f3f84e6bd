#include "report/outbound_status.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "msgbase/message_format.h"
#include "relay/request_queue.h"
#include "routing/file_lists.h"
#include "support/date_reading.h"
#include "support/text.h"

// The walk, on host paths, since the mailer reads the outbound as the host
// names it:
// 1. The OUTBOUND directory holds our zone's routes; each sibling named as
//    it is with a "." and three or four hex digits holds the routes of that
//    zone. Each other network's outbound (DOMAIN) is walked the same way
//    from its default zone, and its routes are grouped under it.
// 2. In each, "NNNNnnnn.<ext>" is a file of node net NNNN, node nnnn (hex);
//    a directory "NNNNnnnn.PNT" holds that node's points as "0000pppp.<ext>".
//    Names are matched in any case: binkd writes them in lower case.
// 3. Each file is read by its extension; other files are not the mailer's.
// 4. The request queue adds what each requester waits for.

namespace kelvarin {

namespace {

using RouteKey = std::tuple<std::size_t, std::uint16_t, std::uint16_t,
                            std::uint16_t, std::uint16_t>;

// What a file in the outbound is to the mailer, by its extension.
enum class FileRole { kPacket, kAttachList, kRequestList, kBusyFlag, kNone };

FileRole RoleOf(const std::string& extension) {
  if (extension.size() != 3) return FileRole::kNone;
  if (extension == "req") return FileRole::kRequestList;
  if (extension == "bsy") return FileRole::kBusyFlag;
  // The flavour letter, then "ut" for a packet or "lo" for an attach list
  // (a normal one is OUT and FLO).
  std::string_view rest = std::string_view(extension).substr(1);
  if (rest == "ut" &&
      std::string_view("ocdhi").find(extension[0]) != std::string_view::npos)
    return FileRole::kPacket;
  if (rest == "lo" &&
      std::string_view("fcdhi").find(extension[0]) != std::string_view::npos)
    return FileRole::kAttachList;
  return FileRole::kNone;
}

// The value of one to eight hex digits in any case; nullopt for anything
// else.
std::optional<std::uint32_t> HexValue(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// "00ea0005.out" as its two 16-bit halves and its extension in lower case.
struct HexName {
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  std::string extension;
};
std::optional<HexName> ReadHexName(const std::string& name) {
  if (name.size() < 10 || name[8] != '.') return std::nullopt;
  std::optional<std::uint32_t> high = HexValue(name.substr(0, 4));
  std::optional<std::uint32_t> low = HexValue(name.substr(4, 4));
  if (!high || !low) return std::nullopt;
  return HexName{static_cast<std::uint16_t>(*high),
                 static_cast<std::uint16_t>(*low), LowerCase(name.substr(9))};
}

// A busy flag is one whatever kind of entry bears its name: a run leaves
// the route alone for it.
bool IsBusyFlag(const HexName& name) { return name.extension == "bsy"; }

std::string ErrorText(int err) {
  return err == kNotRegularFile ? "not a regular file" : std::strerror(err);
}

class Gatherer {
 public:
  Gatherer(const Networks& networks, const ControlConfig& settings,
           Platform& platform)
      : networks_(networks),
        settings_(settings),
        platform_(platform),
        host_(platform.files.host()) {
    status_.ourAddress = networks.addresses().front().address;
    status_.now = platform.clock.Now();
    status_.utcOffsetMinutes = platform.clock.UtcOffsetMinutes(status_.now);
  }

  OutboundStatus Gather() {
    // The networks with an outbound of their own; the others' routes lie
    // in the main one's.
    for (std::size_t i = 0; i < networks_.all().size(); ++i) {
      const Network& network = networks_.all()[i];
      if (!network.declared) continue;
      std::string outbound = TrimChar('R', '\\', network.tree.directory);
      std::optional<std::string> base = platform_.files.HostPath(outbound);
      StatusNetwork shown{network.name,
                          networks_.OurAddressFor(
                              NetAddress{network.tree.defaultZone, 0, 0, 0}),
                          base.value_or(platform_.files.HostName(outbound)),
                          network.tree.defaultZone, base.has_value()};
      networkIndex_[i] = status_.networks.size();
      status_.networks.push_back(std::move(shown));
    }
    status_.outbound = status_.networks.front().outbound;
    for (std::size_t i = 0; i < status_.networks.size(); ++i) {
      StatusNetwork& network = status_.networks[i];
      if (!network.exists) {
        // A network's outbound is made by the first run that packs for
        // it; only the main one must be there.
        if (i == 0) {
          status_.outbound.clear();
          status_.problems.push_back("cannot find the outbound " +
                                     network.outbound);
          return Finish();
        }
        continue;
      }
      network_ = i;
      WalkZoneDirectory(network.outbound, network.defaultZone);
      WalkOtherZones(network.outbound);
    }
    ReadQueue();
    return Finish();
  }

 private:
  OutboundStatus Finish() {
    for (auto& [key, route] : routes_) status_.routes.push_back(route);
    return std::move(status_);
  }

  bool List(const std::string& directory, std::vector<HostEntry>& entries) {
    if (int err = host_.List(directory, entries)) {
      status_.problems.push_back("cannot list " + directory + ": " +
                                 ErrorText(err));
      return false;
    }
    std::sort(
        entries.begin(), entries.end(),
        [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    return true;
  }

  bool Read(const std::string& path, std::string& contents) {
    if (int err = host_.ReadFile(path, contents)) {
      status_.problems.push_back("cannot read " + path + ": " + ErrorText(err));
      return false;
    }
    return true;
  }

  // The route of `address` in the network being walked (`network_`).
  RouteStatus& Route(const NetAddress& address, const std::string& directory) {
    RouteKey key{network_, address.zone, address.net, address.node,
                 address.point};
    auto [at, added] = routes_.try_emplace(key);
    RouteStatus& route = at->second;
    if (added) {
      route.address = address;
      route.network = network_;
      if (address.point != 0) {
        route.kind = RouteKind::kPoint;
      } else if (address.net == address.zone && address.node != 0 &&
                 address.node != address.zone) {
        // Z:Z/D, the gate from zone Z to zone D.
        route.kind = RouteKind::kZoneGate;
      }
    }
    if (route.directory.empty()) route.directory = directory;
    return route;
  }

  // The siblings "<outbound>.NNN" of the outbound, each of zone NNN; not
  // another network's outbound that happens to be named so.
  void WalkOtherZones(const std::string& base) {
    std::string parent = HostParent(base);
    std::string prefix = LowerCase(HostBase(base)) + ".";
    std::vector<HostEntry> entries;
    if (!List(parent, entries)) return;
    for (const HostEntry& entry : entries) {
      if (entry.kind != HostKind::kDirectory) continue;
      if (IsNetworkOutbound(JoinHost(parent, entry.name))) continue;
      std::string name = LowerCase(entry.name);
      if (!name.starts_with(prefix)) continue;
      std::string digits = name.substr(prefix.size());
      std::optional<std::uint32_t> zone = HexValue(digits);
      if ((digits.size() != 3 && digits.size() != 4) || !zone) continue;
      WalkZoneDirectory(JoinHost(parent, entry.name),
                        static_cast<std::uint16_t>(*zone));
    }
  }

  void WalkZoneDirectory(const std::string& directory, std::uint16_t zone) {
    std::vector<HostEntry> entries;
    if (!List(directory, entries)) return;
    for (const HostEntry& entry : entries) {
      std::optional<HexName> name = ReadHexName(entry.name);
      if (!name) continue;
      NetAddress node{zone, name->high, name->low, 0};
      std::string path = JoinHost(directory, entry.name);
      if (entry.kind == HostKind::kDirectory && name->extension == "pnt") {
        WalkPointDirectory(path, node);
      } else if (entry.kind == HostKind::kFile || IsBusyFlag(*name)) {
        ReadRouteFile(path, name->extension, node, directory);
      }
    }
  }

  void WalkPointDirectory(const std::string& directory, NetAddress node) {
    std::vector<HostEntry> entries;
    if (!List(directory, entries)) return;
    for (const HostEntry& entry : entries) {
      std::optional<HexName> name = ReadHexName(entry.name);
      if (!name || name->high != 0 || name->low == 0 ||
          (entry.kind != HostKind::kFile && !IsBusyFlag(*name)))
        continue;
      NetAddress point = node;
      point.point = name->low;
      ReadRouteFile(JoinHost(directory, entry.name), name->extension, point,
                    directory);
    }
  }

  void ReadRouteFile(const std::string& path, const std::string& extension,
                     const NetAddress& address, const std::string& directory) {
    FileRole role = RoleOf(extension);
    if (role == FileRole::kNone) return;
    RouteStatus& route = Route(address, directory);
    if (role == FileRole::kBusyFlag) {
      if (std::optional<StatusBusyFlag> flag = ReadBusyFlag(path))
        route.busyFlags.push_back(std::move(*flag));
      return;
    }
    HostStat stat = host_.Stat(path);
    switch (role) {
      case FileRole::kPacket:
        route.packets.push_back(ReadPacket(path, extension[0], stat));
        break;
      case FileRole::kAttachList:
        route.attachLists.push_back(ReadAttachList(path, extension[0]));
        break;
      case FileRole::kRequestList:
        route.requestLists.push_back(ReadRequestList(path));
        break;
      case FileRole::kBusyFlag:
      case FileRole::kNone:
        break;
    }
  }

  StatusPacket ReadPacket(const std::string& path, char flavour,
                          const HostStat& stat) {
    StatusPacket packet;
    packet.path = path;
    packet.flavour = FlavourName(flavour);
    packet.bytes = stat.size;
    packet.modified = stat.lastWrite;
    packet.waitingSince = stat.lastWrite;
    std::string bytes;
    if (!Read(path, bytes)) {
      packet.readable = false;
      return packet;
    }
    packet.bytes = bytes.size();
    // A message's date is when its author wrote it, which may be years
    // before it reached us: the wait counts from when the packet came to
    // be, or from when its first message was stored here (the date every
    // packet header of ours carries).
    std::optional<LocalTime> headerDate;
    if (stat.created) {
      packet.waitingSince = *stat.created;
      packet.waitingFrom = WaitingFrom::kCreated;
    } else if ((headerDate = PacketHeaderDate(bytes))) {
      packet.waitingSince = *headerDate;
      packet.waitingFrom = WaitingFrom::kPacketHeader;
    }
    std::vector<std::string> dates;
    packet.chain = WalkPacketChain(bytes, dates);
    for (const std::string& text : dates) {
      std::optional<LocalTime> date = ReadMessageDate(text);
      if (date && (!packet.oldestMessage ||
                   SecondsBetween(*date, *packet.oldestMessage) > 0))
        packet.oldestMessage = date;
    }
    return packet;
  }

  StatusAttachList ReadAttachList(const std::string& path, char flavour) {
    StatusAttachList list;
    list.path = path;
    list.flavour = FlavourName(flavour);
    std::string text;
    if (!Read(path, text)) {
      list.readable = false;
      return list;
    }
    for (const std::string& line : QueueLines(text)) {
      std::string listed = TrimChar('B', ' ', line);
      if (listed.empty()) continue;
      ListedFile file;
      if (std::string_view("^#~").find(listed[0]) != std::string_view::npos) {
        file.mark = listed[0];
        listed.erase(0, 1);
      }
      file.path = listed;
      std::optional<HostStat> found = StatListed(listed);
      file.exists = found && found->kind == HostKind::kFile;
      if (file.exists) file.bytes = found->size;
      list.files.push_back(std::move(file));
    }
    return list;
  }

  // A listed file: a host path as Kelvarin and binkd write them, or a DOS
  // name through the drive map, relative to the node directory.
  std::optional<HostStat> StatListed(const std::string& listed) {
    if (listed.starts_with("/")) {
      HostStat stat = host_.Stat(listed);
      if (stat.kind == HostKind::kMissing) return std::nullopt;
      return stat;
    }
    return platform_.files.Stat(listed);
  }

  StatusRequestList ReadRequestList(const std::string& path) {
    StatusRequestList list;
    list.path = path;
    std::string text;
    if (!Read(path, text)) {
      list.readable = false;
      return list;
    }
    for (const std::string& line : QueueLines(text)) {
      if (WordCount(line) == 0) continue;
      RequestedFile file;
      file.name = ExtractWords(1, 1, line);
      file.withPassword = ExtractWords(2, 1, line).starts_with("!");
      list.files.push_back(std::move(file));
    }
    return list;
  }

  // A flag as a run judges it (JudgeBusyFlag): a directory, a link that
  // leads nowhere or another odd entry is a flag too. Nullopt when it is
  // gone since the listing.
  std::optional<StatusBusyFlag> ReadBusyFlag(const std::string& path) {
    std::optional<FoundBusyFlag> found = LookAtBusyFlag(host_, path);
    if (!found) return std::nullopt;
    StatusBusyFlag flag;
    flag.path = path;
    flag.modified = found->entry.lastWrite;
    flag.kind = found->entry.kind;
    flag.link = found->entry.link;
    flag.pid = found->pid;
    flag.verdict = JudgeBusyFlag(*found, status_.now, platform_.process);
    flag.running = flag.verdict == FlagVerdict::kHeld;
    if (flag.running) flag.command = platform_.process.CommandName(*flag.pid);
    return flag;
  }

  bool IsNetworkOutbound(const std::string& path) const {
    for (const StatusNetwork& network : status_.networks)
      if (network.outbound == path) return true;
    return false;
  }

  // Adds each queued line to the route of its requester.
  void ReadQueue() {
    std::optional<std::string> queue = platform_.files.HostPath(kQueueFileName);
    if (!queue) return;
    status_.queueFile = *queue;
    std::string text;
    if (!Read(*queue, text)) return;
    for (const std::string& line : QueueLines(text)) {
      // The relay drops such lines: they wait for nothing.
      if (HasControlCharacter(line) || WordCount(line) < 2) continue;
      NetAddress requester = ParseAddressText(ExtractWords(1, 1, line));
      WaitingRequest request;
      request.file = ExtractWords(2, 1, line);
      request.queuedText = TrimChar('B', ' ', ExtractWords(3, 3, line));
      request.queuedAt = ReadQueueDate(request.queuedText, status_.now);
      request.arrived =
          QueuedFileArrived(request.file, settings_.INBOUND, platform_.files);
      network_ = networkIndex_[networks_.NetworkOf(requester)];
      Route(requester, "").waiting.push_back(std::move(request));
    }
  }

  const Networks& networks_;
  const ControlConfig& settings_;
  Platform& platform_;
  HostFileSystem& host_;
  OutboundStatus status_;
  std::map<RouteKey, RouteStatus> routes_;
  // The index in status_.networks of each network of networks_ (one
  // without an outbound of its own counts as the main one).
  std::map<std::size_t, std::size_t> networkIndex_;
  std::size_t network_ = 0;  // the network being walked
};

// --- The text form -------------------------------------------------------

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The path relative to `directory` when it lies inside it.
std::string Inside(const std::string& path, const std::string& directory) {
  if (!directory.empty() && path.starts_with(directory + "/"))
    return path.substr(directory.size() + 1);
  return path;
}

std::string KindText(const RouteStatus& route) {
  switch (route.kind) {
    case RouteKind::kPoint:
      return "point";
    case RouteKind::kZoneGate:
      return "zone gate to zone " + std::to_string(route.address.node);
    case RouteKind::kNode:
      break;
  }
  return "node";
}

std::string StateText(const PacketChain& chain) {
  switch (chain.state) {
    case PacketState::kSound:
      return "";
    case PacketState::kBroken:
      return ", damaged after its last complete message";
    case PacketState::kCutShort:
      return ", damaged: shorter than a packet header";
    case PacketState::kNoPacketHeader:
      return ", damaged: no packet header";
  }
  return "";
}

std::string MarkText(char mark) {
  switch (mark) {
    case '^':
      return " (deleted once sent)";
    case '#':
      return " (emptied once sent)";
    case '~':
      return " (sent)";
    default:
      return "";
  }
}

// The outbound directory of the route's network.
const std::string& RouteOutbound(const OutboundStatus& status,
                                 const RouteStatus& route) {
  return route.network < status.networks.size()
             ? status.networks[route.network].outbound
             : status.outbound;
}

void AppendRoute(const OutboundStatus& status, const RouteStatus& route,
                 std::string& out) {
  out += "\n" + ShortAddress(route.address) + "  " + KindText(route);
  if (!route.directory.empty())
    out += "  " + Printable(Inside(route.directory,
                                   HostParent(RouteOutbound(status, route))));
  if (std::optional<std::int64_t> wait = RouteWaitSeconds(status, route))
    out += "  waiting " + ShortDuration(*wait);
  out += "\n";
  for (const StatusPacket& packet : route.packets) {
    out +=
        "  " + Printable(HostBase(packet.path)) + "  " + packet.flavour + "  ";
    if (!packet.readable) {
      out += "cannot be read\n";
      continue;
    }
    out += Count(packet.chain.messages, "message", "messages") + ", " +
           Count(packet.bytes, "byte", "bytes") + ", ";
    out += packet.waitingFrom == WaitingFrom::kLastWrite ? "last written "
                                                         : "first packed ";
    out += ShortDuration(AgeSeconds(status, PacketAgeTime(packet))) + " ago" +
           StateText(packet.chain) + "\n";
  }
  for (const StatusAttachList& list : route.attachLists) {
    out += "  " + Printable(HostBase(list.path)) + "  " + list.flavour + "  ";
    if (!list.readable) {
      out += "cannot be read\n";
      continue;
    }
    std::size_t missing = 0;
    for (const ListedFile& file : list.files)
      if (!file.exists && file.mark != '~') ++missing;
    out += Count(list.files.size(), "file", "files");
    if (missing) out += ", " + std::to_string(missing) + " missing";
    out += "\n";
    for (const ListedFile& file : list.files) {
      out += "    " + Printable(file.path);
      if (file.mark == '~') {
        out += MarkText(file.mark);
      } else if (file.exists) {
        out += "  " + Count(file.bytes, "byte", "bytes") + MarkText(file.mark);
      } else {
        out += "  MISSING";
      }
      out += "\n";
    }
  }
  for (const StatusRequestList& list : route.requestLists) {
    out += "  " + Printable(HostBase(list.path)) + "  ";
    if (!list.readable) {
      out += "cannot be read\n";
      continue;
    }
    out += Count(list.files.size(), "request", "requests") + "\n";
    for (const RequestedFile& file : list.files)
      out += "    " + Printable(file.name) +
             (file.withPassword ? "  (with password)" : "") + "\n";
  }
  for (const StatusBusyFlag& flag : route.busyFlags) {
    std::int64_t age = AgeSeconds(status, flag.modified);
    out += "  " + Printable(HostBase(flag.path)) + "  busy for " +
           ShortDuration(age) + ": ";
    if (flag.verdict == FlagVerdict::kNotAFile) {
      out += flag.kind == HostKind::kDirectory ? "a directory"
                                               : "not a regular file";
      out += " (never taken over: the route stays busy until it is removed)";
    } else if (flag.link) {
      out += "a symbolic link";
    } else if (!flag.pid) {
      out += "no process id inside";
    } else if (flag.running) {
      out += (flag.command.empty() ? std::string("process")
                                   : Printable(flag.command)) +
             " " + std::to_string(*flag.pid) + ", running";
    } else {
      out += "process " + std::to_string(*flag.pid) + " is gone";
    }
    // As a run judges it: a flag whose process runs and wrote it is never
    // stale, whatever its age; one nobody can be told to keep is, in time.
    if (flag.verdict == FlagVerdict::kStale)
      out += " (stale: the next run takes it over)";
    out += "\n";
  }
  for (const WaitingRequest& request : route.waiting) {
    out += "  waits for " + Printable(request.file);
    if (request.queuedAt) {
      out += " since " + ShortDuration(AgeSeconds(status, *request.queuedAt));
    } else if (!request.queuedText.empty()) {
      out += ", queued " + Printable(request.queuedText);
    }
    if (request.arrived) out += " (arrived: the next run sends it)";
    out += "\n";
  }
}

}  // namespace

std::string FlavourName(char letter) {
  switch (letter) {
    case 'c':
    case 'C':
      return "crash";
    case 'h':
    case 'H':
      return "hold";
    case 'd':
    case 'D':
      return "direct";
    case 'i':
    case 'I':
      return "immediate";
    default:
      return "normal";
  }
}

OutboundStatus GatherOutboundStatus(const NetAddress& ourAddress,
                                    const ControlConfig& settings,
                                    Platform& platform) {
  return GatherOutboundStatus(
      Networks(ourAddress, {settings.OUTBOUND, ourAddress.zone}), settings,
      platform);
}

OutboundStatus GatherOutboundStatus(const Networks& networks,
                                    const ControlConfig& settings,
                                    Platform& platform) {
  return Gatherer(networks, settings, platform).Gather();
}

std::int64_t AgeSeconds(const OutboundStatus& status, const LocalTime& time) {
  return SecondsBetween(time, status.now);
}

const LocalTime& PacketAgeTime(const StatusPacket& packet) {
  return packet.waitingSince;
}

std::optional<LocalTime> PacketHeaderDate(std::string_view bytes) {
  if (bytes.size() < kPacketHeaderSize) return std::nullopt;
  int field[6];
  for (std::size_t i = 0; i < 6; ++i) {
    field[i] = GetFixed16(reinterpret_cast<const std::uint8_t*>(
        bytes.data() + kPacketYear + 2 * i));
  }
  const LocalTime date{field[0], field[1] + 1, field[2],
                       field[3], field[4],     field[5]};
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  if (date.year < 1980 || date.month > 12 || date.day < 1 ||
      date.day > kDays[date.month - 1] || date.hour > 23 || date.minute > 59 ||
      date.second > 59) {
    return std::nullopt;
  }
  return date;
}

std::optional<std::int64_t> RouteWaitSeconds(const OutboundStatus& status,
                                             const RouteStatus& route) {
  std::optional<std::int64_t> longest;
  auto note = [&](const LocalTime& since) {
    std::int64_t age = AgeSeconds(status, since);
    if (!longest || age > *longest) longest = age;
  };
  for (const StatusPacket& packet : route.packets)
    if (packet.readable) note(PacketAgeTime(packet));
  for (const WaitingRequest& request : route.waiting)
    if (request.queuedAt) note(*request.queuedAt);
  return longest;
}

std::string ShortAddress(const NetAddress& address) {
  std::string text = std::to_string(address.zone) + ":" +
                     std::to_string(address.net) + "/" +
                     std::to_string(address.node);
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}

std::string OutboundStatusText(const OutboundStatus& status) {
  std::string when = IsoDateTime(status.now, std::nullopt);
  when[10] = ' ';  // "2026-12-08 12:34:56" reads better on a screen
  std::string out = "Outbound of " + ShortAddress(status.ourAddress) + ": " +
                    Printable(status.outbound) + ", at " + when + "\n";
  std::size_t packets = 0, messages = 0, files = 0, missing = 0, busy = 0,
              waiting = 0;
  const RouteStatus* longest = nullptr;
  std::int64_t longestWait = 0;
  // With several networks, each network's routes follow its heading.
  const bool headings = status.networks.size() > 1;
  std::size_t headed = 0;
  auto heading = [&](std::size_t upTo) {
    for (; headings && headed < upTo; ++headed) {
      const StatusNetwork& network = status.networks[headed];
      out += "\nNetwork " + Printable(network.name) + ": " +
             ShortAddress(network.address) + ", zone " +
             std::to_string(network.defaultZone) + " in " +
             Printable(network.outbound) +
             (network.exists ? "" : " (not made yet: nothing waits)") + "\n";
    }
  };
  for (const RouteStatus& route : status.routes) {
    heading(route.network + 1);
    AppendRoute(status, route, out);
    std::optional<std::int64_t> wait = RouteWaitSeconds(status, route);
    if (wait && (!longest || *wait > longestWait)) {
      longest = &route;
      longestWait = *wait;
    }
    packets += route.packets.size();
    for (const StatusPacket& packet : route.packets)
      messages += packet.chain.messages;
    for (const StatusAttachList& list : route.attachLists) {
      files += list.files.size();
      for (const ListedFile& file : list.files)
        if (!file.exists && file.mark != '~') ++missing;
    }
    busy += route.busyFlags.size();
    waiting += route.waiting.size();
  }
  heading(status.networks.size());
  for (const std::string& problem : status.problems)
    out += "\n" + Printable(problem);
  out += "\n" + Count(status.routes.size(), "route", "routes") + ", " +
         Count(packets, "packet", "packets") + " (" +
         Count(messages, "message", "messages") + "), " +
         Count(files, "listed file", "listed files");
  if (missing) out += " (" + std::to_string(missing) + " missing)";
  out += ", " + Count(busy, "busy flag", "busy flags") + ", " +
         Count(waiting, "queued request", "queued requests") + "\n";
  if (longest)
    out += "Waiting longest: " + ShortAddress(longest->address) + ", " +
           ShortDuration(longestWait) + "\n";
  return out;
}

}  // namespace kelvarin
