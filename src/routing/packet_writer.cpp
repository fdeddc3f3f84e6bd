#include "routing/packet_writer.h"

#include <algorithm>
#include <cerrno>

#include "msgbase/control_lines.h"
#include "platform/dos/file_exists.h"
#include "platform/dos/io_stop.h"
#include "routing/file_lists.h"
#include "routing/routing_rules.h"
#include "support/crc32.h"
#include "support/date_reading.h"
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

// Bytes written into a packet after which its writeback is started.
constexpr std::uint64_t kWritebackBytes = 1 << 20;
// Bytes gathered for one packet that are written at once, and the memory
// all gathering buffers may hold before everything gathered is written.
constexpr std::size_t kPacketGatherBytes = 256 << 10;
constexpr std::uint64_t kAllGatherBytes = 4 << 20;

// The memory a packet's gathering buffer holds beyond an empty one's: none
// for a packet just opened or whose buffer was let go.
std::uint64_t Held(const OpenPacket& packet) {
  return packet.pending.capacity() - std::string().capacity();
}

// Writes the bytes gathered for the packet at `path`; with `keepBuffer` its
// buffer keeps its room for what comes next, else it is let go. When the
// write fails, the first change whose bytes were gathered there is noted as
// the first not written, and the stop goes on.
void FlushPacket(const std::string& path, OpenPacket& packet,
                 OpenPackets& packets, bool keepBuffer = false) {
  if (packet.pending.empty()) return;
  try {
    // The undo records of the batch go to disk, together, before the
    // first of its bytes does.
    if (packets.journal) packets.journal->Flush();
    packet.file.WriteAt(packet.pendingAt, packet.pending);
  } catch (const IoStop&) {
    std::size_t first = 0;  // all of them when none is found
    for (std::size_t i = 0; i < packets.changes.size(); ++i) {
      const OutboundChange& change = packets.changes[i];
      if (change.path == path && change.offset >= packet.pendingAt) {
        first = i;
        break;
      }
    }
    packets.unwrittenFrom =
        std::min(first, packets.unwrittenFrom.value_or(first));
    throw;
  }
  // A large batch is written out as it grows, so that its commit does not
  // wait for all of it at once.
  packet.unflushed += packet.pending.size();
  packets.gatherHeld -= Held(packet);
  if (keepBuffer) {
    packet.pending.clear();
  } else {
    std::string().swap(packet.pending);
  }
  packets.gatherHeld += Held(packet);
  if (packet.unflushed >= kWritebackBytes) {
    packet.file.StartWriteback();
    packet.unflushed = 0;
  }
}

// The directory of the packet for `route`, ending in "\"; with `files`,
// the directories are created as needed.
std::string PacketDirectory(const NetAddress& route, std::uint16_t ourZone,
                            std::string_view outbound, DosFileSystem* files) {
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
    if (files && !FileExists(directory, *files))
      files->MakeDirectory(directory);
    directory += '\\';
  }
  if (route.point != 0) {
    // A network's outbound is made when it is first needed, as binkd
    // makes it; the main outbound always exists.
    if (files && route.zone == ourZone) {
      std::string base = TrimChar('R', '\\', directory);
      if (!FileExists(base, *files)) files->MakeDirectory(base);
    }
    directory += Hex(route.net, 4) + Hex(route.node, 4) + ".PNT\\";
  }
  directory = TrimChar('R', '\\', directory);
  if (files && !FileExists(directory, *files)) files->MakeDirectory(directory);
  return directory + '\\';
}

// The number that tells the routes of the outbound directory `outbound`
// from those of another (each network has its own).
std::uint16_t OutboundNumber(std::string_view outbound, OpenPackets& packets) {
  auto known = packets.outbounds.find(outbound);
  if (known != packets.outbounds.end()) return known->second;
  const auto number = static_cast<std::uint16_t>(packets.outbounds.size());
  packets.outbounds.emplace(std::string(outbound), number);
  return number;
}

// The entry that holds the busy flag name `flag` (a DOS path): as the name
// resolves, or in upper or lower case, as mailers write theirs; a link that
// leads nowhere counts too.
std::optional<FoundBusyFlag> FindFlag(const std::string& flag,
                                      DosFileSystem& files) {
  const std::string hostFlag = files.WritePath(flag);
  const std::string directory = HostParent(hostFlag);
  const std::string base = HostBase(hostFlag);
  for (const std::string& path :
       {hostFlag, JoinHost(directory, UpperCase(base)),
        JoinHost(directory, LowerCase(base))}) {
    if (std::optional<FoundBusyFlag> found = LookAtBusyFlag(files.host(), path))
      return found;
  }
  return std::nullopt;
}

// Removes a stale flag: the entry itself, a link never followed. One gone
// since it was judged is just as well.
void RemoveStaleFlag(const std::string& hostPath, DosFileSystem& files) {
  int err = files.host().Remove(hostPath);
  if (err != 0 && err != ENOENT)
    StopOnHostError(err, IoAction::kDelete, hostPath);
  files.RemovedOnHost(hostPath);
}

// A free name beside the packet `path` for a packet set aside: its
// extension becomes BAD, or B01 to B99 when that is taken.
std::string SetAsideName(const std::string& path, DosFileSystem& files) {
  std::string base = path.substr(0, path.size() - 3);
  std::string name = base + "BAD";
  for (int i = 1; i <= 99 && FileExists(name, files); ++i) {
    name = base + "B" + PadLeft(LongToText(i), 2, '0');
  }
  return name;
}

// Closes the packet used least recently. Its writes become durable with the
// next sync, through its file system, rather than with a sync of their own.
void CloseLeastRecentlyUsed(OpenPackets& packets) {
  auto oldest = std::min_element(packets.byPath.begin(), packets.byPath.end(),
                                 [](const auto& a, const auto& b) {
                                   return a.second.lastUse < b.second.lastUse;
                                 });
  OpenPacket& packet = oldest->second;
  FlushPacket(oldest->first, packet, packets);
  if (packet.written) packets.closedUnsynced.push_back(packet.file.hostPath());
  packet.file.Close();
  packets.gatherHeld -= Held(packet);
  packets.byPath.erase(oldest);
}

// The packet at `path`, opened (and its directories created) by the first
// message for it in this run.
OpenPacket& PacketFor(const std::string& path, const NetAddress& route,
                      std::uint16_t ourZone, std::string_view outbound,
                      OpenPackets& packets, DosFileSystem& files) {
  auto open = packets.byPath.find(path);
  if (open != packets.byPath.end()) {
    open->second.lastUse = ++packets.useClock;
    return open->second;
  }
  if (packets.byPath.size() >= std::max<std::size_t>(1, packets.capacity))
    CloseLeastRecentlyUsed(packets);
  PacketDirectory(route, ourZone, outbound, &files);
  OpenPacket packet;
  packet.lastUse = ++packets.useClock;
  packet.file = files.Open(path, OpenMode::kCreate);
  // A packet this open created is empty: there is nothing to read, so
  // nothing can fail and leave it behind empty.
  if (packet.file.created()) {
    return packets.byPath.emplace(path, std::move(packet)).first->second;
  }
  std::string bytes;
  packet.file.ReadAll(bytes, packet.file.Stat().size);
  packet.size = bytes.size();
  PacketChain chain = WalkPacketChain(bytes);
  // A file shorter than the end marker holds nothing: it is started afresh.
  if (packet.size < 2 || chain.state == PacketState::kSound) {
    packet.tail = bytes.substr(packet.size >= 2 ? packet.size - 2 : 0);
    return packets.byPath.emplace(path, std::move(packet)).first->second;
  }
  std::string aside = SetAsideName(path, files);
  PacketSetAside report{files.HostName(path), "", chain, 0};
  if (chain.state != PacketState::kBroken) {
    // No packet header to keep: the file is kept under a name the mailer
    // does not send, and a new packet is started.
    packet.file.Close();
    files.Rename(path, aside);
    report.aside = files.HostName(aside);
    report.bytesSetAside = packet.size;
    packet.file = files.Open(path, OpenMode::kCreate);
    packet.size = 0;
    packet.tail.clear();
  } else {
    // A message appended behind a cut message, a NUL run or bytes that are
    // no message would be lost to every reader: the packet is cut back to
    // its complete messages and ended. What it loses is kept aside first,
    // so a stop in between loses nothing; the next run repairs again.
    std::string_view removed = std::string_view(bytes).substr(chain.end);
    if (!removed.empty()) {
      try {
        files.WriteAt(aside, 0, removed, OpenMode::kReplace);
      } catch (const IoStop&) {
        try {
          if (files.Stat(aside)) files.Remove(aside);
        } catch (const IoStop&) {
          // The failed write is the stop to report.
        }
        throw;
      }
      report.aside = files.HostName(aside);
      report.bytesSetAside = removed.size();
    }
    packet.file.WriteAt(chain.end, std::string(2, '\0'));
    if (packet.size > chain.end + 2) packet.file.Truncate(chain.end + 2);
    packet.size = chain.end + 2;
    packet.tail.assign(2, '\0');
  }
  packets.setAside.push_back(std::move(report));
  return packets.byPath.emplace(path, std::move(packet)).first->second;
}

// Puts a packet or list back as it stood before `change`: a file the change
// created is removed, any other is cut back and gets its old end again.
// Failures are passed over: the stop that led here is the one reported.
void PutBack(const OutboundChange& change, OpenPackets& packets,
             DosFileSystem& files) {
  try {
    auto open = packets.byPath.find(change.path);
    if (open != packets.byPath.end()) {
      // What was gathered from the change on is dropped.
      OpenPacket& packet = open->second;
      packets.gatherHeld -= Held(packet);
      if (change.offset > packet.pendingAt && !packet.pending.empty()) {
        packet.pending.resize(change.offset - packet.pendingAt);
        packet.pending += change.before;
      } else {
        packet.pending.clear();
      }
      packets.gatherHeld += Held(packet);
    }
    if (change.created) {
      if (open != packets.byPath.end()) {
        packets.gatherHeld -= Held(open->second);
        packets.byPath.erase(open);
      }
      if (files.Stat(change.path)) files.Remove(change.path);
    } else if (open != packets.byPath.end()) {
      OpenPacket& packet = open->second;
      if (packet.pending.empty()) {
        // The change reached the file (or a failed write left part of it
        // there): the file is cut back.
        packet.file.Truncate(change.offset);
        packet.file.WriteAt(change.offset, change.before);
      }
      packet.size = change.offset + change.before.size();
      packet.tail = change.before;
      packet.written = true;
    } else {
      // A list, or a packet closed since to make room for others.
      files.Truncate(change.path, change.offset);
      if (!change.before.empty())
        files.WriteAt(change.path, change.offset, change.before,
                      OpenMode::kExisting);
    }
  } catch (const IoStop&) {
    // Passed over, as said; the run must not count on this file.
    packets.putBackFailed = true;
  }
}

// Gathers `data` (ending in the end marker) for where the old end marker
// stands, or to start a new packet with `header` in front of it. Gathered
// bytes beyond a bound are written at once (FlushPacket).
void WritePacket(const std::string& path, OpenPacket& packet,
                 std::string_view header, std::string_view data,
                 OpenPackets& packets, DosFileSystem& files) {
  // A file shorter than the end marker holds no message: start afresh.
  bool append = packet.size >= 2;
  std::uint64_t offset = append ? packet.size - 2 : 0;
  std::string fresh;
  if (!append) {
    fresh.assign(header);
    fresh += data;
    data = fresh;
  }
  // What the change writes for good: its end marker makes way for the
  // next message.
  NoteChange(
      {path, packet.file.created() && packet.size == 0, offset, packet.tail},
      packets, files, &packet.file, data.substr(0, data.size() - 2));
  packet.written = true;
  // Bytes already gathered go first when these would take them past the
  // bound; a packet that gathers much gets room for all it may gather.
  if (!packet.pending.empty() &&
      packet.pending.size() - (packet.size - offset) + data.size() >
          kPacketGatherBytes) {
    FlushPacket(path, packet, packets, true);
  }
  packets.gatherHeld -= Held(packet);
  if (packet.pending.size() + data.size() > kPacketGatherBytes / 8)
    packet.pending.reserve(kPacketGatherBytes);
  if (packet.pending.empty()) packet.pendingAt = offset;
  packet.pending.resize(offset - packet.pendingAt);
  packet.pending += data;
  packets.gatherHeld += Held(packet);
  packet.size = offset + data.size();
  packet.tail = data.substr(data.size() - 2);
  if (packets.gatherHeld >= kAllGatherBytes) FlushPackets(packets);
}

}  // namespace

void ClosePackets(OpenPackets& packets) {
  // Every packet is closed, also when an earlier close fails; the first
  // failure is the one reported.
  std::optional<IoStop> failure;
  for (auto& [path, packet] : packets.byPath) {
    try {
      FlushPacket(path, packet, packets);
      if (packet.written) packet.file.Sync();
      packet.written = false;
      packet.file.Close();
    } catch (const IoStop& stop) {
      if (!failure) failure = stop;
    }
  }
  packets.byPath.clear();
  packets.gatherHeld = 0;
  if (failure) throw *failure;
}

BusyFlag::~BusyFlag() {
  if (files_ == nullptr) return;
  try {
    files_->Remove(path_);
  } catch (...) {
    // Nothing more to do (a file error, or out of memory): a flag left
    // behind goes stale in time.
  }
}

bool ReserveRoute(const Route& packetRoute, std::uint16_t ourZone,
                  std::string_view outbound, const Clock& clock,
                  const Process& process, OpenPackets& packets,
                  DosFileSystem& files) {
  return ReserveRoute(packetRoute, OutboundTree{std::string(outbound), ourZone},
                      clock, process, packets, files);
}

bool ReserveRoute(const Route& packetRoute, const OutboundTree& tree,
                  const Clock& clock, const Process& process,
                  OpenPackets& packets, DosFileSystem& files) {
  const NetAddress& route = packetRoute.address;
  const std::string_view outbound = tree.directory;
  const std::uint16_t ourZone = tree.defaultZone;
  const OpenPackets::RouteKey key{route.zone,
                                  route.net,
                                  route.node,
                                  route.point,
                                  ourZone,
                                  0,
                                  OutboundNumber(outbound, packets)};
  if (packets.reservedRoutes.contains(key)) return true;
  if (packets.busyRoutes.contains(key)) return false;
  std::string flag = PacketDirectory(route, ourZone, outbound, nullptr);
  flag += route.point != 0 ? "0000" + Hex(route.point, 4)
                           : Hex(route.net, 4) + Hex(route.node, 4);
  flag += ".BSY";
  if (packets.busyFlags.contains(flag)) {
    packets.reservedRoutes.insert(key);
    return true;
  }
  PacketDirectory(route, ourZone, outbound, &files);
  std::string hostFlag = files.WritePath(flag);
  if (packets.journal) packets.journal->BusyFlag(hostFlag, packets.processId);
  // The flag comes into being with the process id in it, after its journal
  // record is on disk: a run stopped at any point leaves either no flag or
  // one the next run finds in the journal. The flag itself is not synced:
  // one a power cut left without its line is removed by the next run too.
  std::string line = LongToText(packets.processId) + "\n";
  int err = files.TryCreateExclusive(flag, line, false);
  if (err == ENOENT) {
    // The mailer removed the empty point directory since it was listed:
    // look again and make it anew.
    files.DropListings();
    PacketDirectory(route, ourZone, outbound, &files);
    err = files.TryCreateExclusive(flag, line, false);
  }
  if (err == EEXIST) {
    // A flag gone since the try leaves the name free for one more.
    if (std::optional<FoundBusyFlag> found = FindFlag(flag, files)) {
      FlagVerdict verdict = JudgeBusyFlag(*found, clock.Now(), process);
      if (verdict == FlagVerdict::kNotAFile) {
        packets.oddFlags.push_back(
            {route, found->path, found->entry.kind == HostKind::kDirectory});
      }
      if (verdict != FlagVerdict::kStale) {
        packets.busyRoutes.insert(key);
        return false;
      }
      RemoveStaleFlag(found->path, files);
    }
    err = files.TryCreateExclusive(flag, line, false);
    if (err == EEXIST) {
      packets.busyRoutes.insert(key);
      return false;
    }
  }
  if (err) StopOnHostError(err, IoAction::kCreate, files.HostName(flag));
  BusyFlag held(files, flag);
  packets.busyFlags.emplace(flag, std::move(held));
  packets.reservedRoutes.insert(key);
  return true;
}

void ReleaseRoutes(OpenPackets& packets) {
  packets.busyFlags.clear();
  packets.reservedRoutes.clear();
  packets.busyRoutes.clear();
}

void KeepRoutesBusy(OpenPackets& packets) {
  for (auto& [path, flag] : packets.busyFlags) flag.Keep();
  packets.busyFlags.clear();
  packets.reservedRoutes.clear();
  packets.busyRoutes.clear();
}

void NoteChange(OutboundChange change, OpenPackets& packets,
                DosFileSystem& files, DosFile* open, std::string_view expect) {
  if (packets.journal && packets.touched.insert(change.path).second) {
    // What tells the file from another that takes its name later: itself,
    // the bytes before the change, and what the change writes there.
    ChangeCheck check;
    check.expect = expect;
    std::optional<HostStat> stat;
    if (open != nullptr) {
      stat = open->Stat();
    } else if (!change.created) {
      stat = files.Stat(change.path);
    }
    const std::string hostPath = files.WritePath(change.path);
    if (stat) {
      check.device = stat->device;
      check.inode = stat->inode;
      check.windowLength = std::min(change.offset, kChangeWindowBytes);
      if (check.windowLength > 0) {
        std::string window;
        if (int err = files.host().ReadAt(hostPath,
                                          change.offset - check.windowLength,
                                          check.windowLength, window)) {
          StopOnHostError(err, IoAction::kRead, hostPath);
        }
        check.windowCrc = Crc32(window);
      }
    }
    packets.journal->BeforeChange(hostPath, change.created, change.offset,
                                  change.before, check);
  }
  packets.changes.push_back(std::move(change));
}

void NoteCreate(const std::string& path, std::string_view contents,
                OpenPackets& packets, DosFileSystem& files) {
  if (packets.journal && packets.touched.insert(path).second) {
    packets.journal->BeforeCreate(files.WritePath(path), contents);
    packets.journal->Flush();
  }
  packets.changes.push_back({path, true, 0, ""});
}

void FlushPackets(OpenPackets& packets) {
  for (auto& [path, packet] : packets.byPath)
    FlushPacket(path, packet, packets);
}

void SyncPackets(OpenPackets& packets, DosFileSystem& files) {
  FlushPackets(packets);
  for (auto& [path, packet] : packets.byPath) {
    if (!packet.written) continue;
    packet.file.Sync();
    packet.written = false;
  }
  files.SyncClosedFiles(packets.closedUnsynced);
}

std::vector<std::string> UnsyncedPacketDirectories(const OpenPackets& packets) {
  std::vector<std::string> directories;
  for (const auto& [path, packet] : packets.byPath) {
    if (packet.written)
      directories.push_back(HostParent(packet.file.hostPath()));
  }
  for (const std::string& path : packets.closedUnsynced)
    directories.push_back(HostParent(path));
  return directories;
}

void MarkPacketsSynced(OpenPackets& packets) {
  for (auto& [path, packet] : packets.byPath) packet.written = false;
  packets.closedUnsynced.clear();
}

void FinishMessage(OpenPackets& packets) {
  packets.messageStart = packets.changes.size();
}

void ForgetChanges(OpenPackets& packets) {
  packets.changes.clear();
  packets.messageStart = 0;
}

bool UndoMessage(OpenPackets& packets, DosFileSystem& files) {
  return TakeBackChanges(packets.messageStart, packets, files);
}

bool TakeBackChanges(std::size_t from, OpenPackets& packets,
                     DosFileSystem& files) {
  while (packets.changes.size() > from) {
    PutBack(packets.changes.back(), packets, files);
    packets.changes.pop_back();
  }
  // A packet opened (and so created) for a message that stopped before
  // its first change was noted holds nothing: it goes too.
  for (auto open = packets.byPath.begin(); open != packets.byPath.end();) {
    OpenPacket& packet = open->second;
    if (!packet.file.created() || packet.size != 0 || !packet.pending.empty()) {
      ++open;
      continue;
    }
    try {
      packet.file.Close();
      if (files.Stat(open->first)) files.Remove(open->first);
    } catch (const IoStop&) {
      packets.putBackFailed = true;
    }
    open = packets.byPath.erase(open);
  }
  packets.messageStart = std::min(packets.messageStart, from);
  return !packets.putBackFailed;
}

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

std::string PackMessage(const NetAddress& destination, const Route& packetRoute,
                        const NetAddress& ourAddress, std::string_view outbound,
                        std::string_view inbound, bool passingThrough,
                        bool fileFwdKill, StoredMessage& message,
                        OpenPackets& packets, DosFileSystem& files) {
  return PackMessage(destination, packetRoute, ourAddress,
                     OutboundTree{std::string(outbound), message.defaultZone},
                     inbound, passingThrough, fileFwdKill, message, packets,
                     files);
}

std::string PackMessage(const NetAddress& destination, const Route& packetRoute,
                        const NetAddress& ourAddress, const OutboundTree& tree,
                        std::string_view inbound, bool passingThrough,
                        bool fileFwdKill, StoredMessage& message,
                        OpenPackets& packets, DosFileSystem& files) {
  const NetAddress& route = packetRoute.address;
  const std::string_view outbound = tree.directory;
  const std::uint16_t ourZone = tree.defaultZone;
  std::string_view flavour = Flavour(message);
  bool attach = IsFileAttached(message);
  bool request = IsFileRequest(message);
  if (attach || request) ReplaceSubjectSeparators(message);

  message.destAddress = destination;
  PreparePacketHeaders(message);
  // The header describes the hop: our node made the packet, and the route
  // (node, point or zone gate) receives it, whichever message opens it. The
  // packed message keeps its own addresses.
  SetPacketAddresses(ourAddress, route, message);
  if (message.isNetmail) RebuildControlLines(message);

  const OpenPackets::RouteKey key{route.zone,
                                  route.net,
                                  route.node,
                                  route.point,
                                  ourZone,
                                  flavour[0],
                                  OutboundNumber(outbound, packets)};
  auto known = packets.pathOfRoute.find(key);
  if (known == packets.pathOfRoute.end()) {
    std::string name = PacketDirectory(route, ourZone, outbound, nullptr);
    if (route.point != 0) {
      name += "0000" + Hex(route.point, 4);
    } else {
      name += Hex(route.net, 4) + Hex(route.node, 4);
    }
    name += '.';
    name += flavour;
    known = packets.pathOfRoute.emplace(key, std::move(name)).first;
  }
  const std::string& path = known->second;

  std::string data = PackedMessageBytes(message);
  data.append(2, '\0');  // the end marker
  OpenPacket& packet =
      PacketFor(path, route, ourZone, outbound, packets, files);
  // Only the header of a new packet carries the date.
  if (packet.size < 2) DatePacketHeader(message);
  WritePacket(path, packet,
              std::string_view(
                  reinterpret_cast<const char*>(message.packetHeader.data()),
                  message.packetHeader.size()),
              data, packets, files);

  if (attach || request) {
    // Noted before the append, so that a list cut by a failed append is put
    // back too.
    std::string list = attach ? AttachListPath(path) : RequestListPath(path);
    std::vector<std::string> lines =
        attach ? AttachListLines(inbound, passingThrough, fileFwdKill, message,
                                 files)
               : RequestListLines(message);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::optional<std::uint64_t> size = files.PrepareAppend(list);
    NoteChange({list, !size, size.value_or(0), ""}, packets, files, nullptr,
               text);
    // A list is written at once: its undo record goes to disk first.
    if (packets.journal) packets.journal->Flush();
    files.AppendLines(list, lines);
  }
  return path;
}

}  // namespace kelvarin
