// The per-message pass, in this order:
//  1. show the progress mark "#007" at the cursor;
//  2. load the message, our zone standing in for zones it does not give; a
//     file that is no message (not a regular file, shorter than a header)
//     is named on the screen and in the log and left alone;
//  3. leave it alone unless Kelvarin handles it (ShouldProcess);
//  4. resolve the destination through NAMES and compute the route;
//  5. netmail: apply SETBIT/STRIPBIT, show and log it, set the Via line for
//     mail passing through, pack it unless it is held, mark it InTransit and
//     Sent, write the header back, queue the file requests of our points,
//     kill it when due, and send an address change notice when NAMES moved
//     it and NOTIFY asks for one (kept as a new message for the next run
//     when its route is busy);
//     echomail ("AREA:"): pack it to its address unchanged, delete it, and
//     end the run with 4 as for netmail;
//  6. return the cursor to column 1.
#include "run/message_pass.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "config/net_address.h"
#include "relay/request_queue.h"
#include "report/activity_log.h"
#include "report/address_notice.h"
#include "routing/packet_writer.h"
#include "routing/routing_rules.h"
#include "support/crc32.h"
#include "support/date_time.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// What became of a damaged packet, for the screen and the log.
std::string SetAsideText(const PacketSetAside& found) {
  std::string text = "Packet " + found.packet;
  switch (found.chain.state) {
    case PacketState::kCutShort:
      return text + " was cut short, set aside as " + found.aside;
    case PacketState::kNoPacketHeader:
      return text + " has no type-2 packet header, set aside as " + found.aside;
    case PacketState::kSound:
    case PacketState::kBroken:
      break;
  }
  std::size_t kept = found.chain.messages;
  text +=
      " repaired: " + std::to_string(kept) +
      (kept == 1 ? " complete message kept, " : " complete messages kept, ");
  if (found.aside.empty()) return text + "end marker added";
  return text + std::to_string(found.bytesSetAside) +
         (found.bytesSetAside == 1 ? " byte" : " bytes") + " set aside as " +
         found.aside;
}

// Shows and logs the damaged packets that packing found, each once.
void ReportPacketsSetAside(RunState& state, Platform& platform) {
  std::vector<PacketSetAside> found;
  found.swap(state.openPackets.setAside);
  for (const PacketSetAside& packet : found) {
    std::string text = SetAsideText(packet);
    platform.console.ToColumnOne();
    platform.console.WriteLine(text);
    WriteLogLine(" " + text, state.settings, platform);
    state.batch.lasting.push_back(" " + text);
  }
}

// Shows and logs the busy flags found to be no file, each once: no run
// takes them over, so the sysop has to.
void ReportOddFlags(RunState& state, Platform& platform) {
  std::vector<OddBusyFlag> found;
  found.swap(state.openPackets.oddFlags);
  for (const OddBusyFlag& flag : found) {
    std::string text =
        "Busy flag " + flag.path +
        (flag.directory ? " is a directory: " : " is not a regular file: ") +
        FormatAddress(flag.route) + " stays busy until it is removed";
    platform.console.ToColumnOne();
    platform.console.WriteLine(text);
    WriteLogLine(" " + text, state.settings, platform);
  }
}

// Takes the busy flag of `route` in its network's outbound; false when
// another program holds it.
bool TakeRoute(const Route& route, RunState& state, Platform& platform) {
  bool free =
      ReserveRoute(route, state.networks.TreeOf(route.address), platform.clock,
                   platform.process, state.openPackets, platform.files);
  if (!free) ReportOddFlags(state, platform);
  return free;
}

// Takes the busy flag of the route; when another program holds it, says so
// on the screen and in the log and gives false: the message waits, as it
// is, for the next run.
bool RouteFree(std::uint16_t number, const Route& route, RunState& state,
               Platform& platform) {
  if (TakeRoute(route, state, platform)) return true;
  if (state.observer) {
    state.observer->RouteBusy(PassObserver::Packing::kMessage, route.address,
                              std::nullopt);
  }
  std::string text =
      FormatAddress(route.address) + " is busy, left for the next run";
  platform.console.ToColumnOne();
  platform.console.WriteLine("Message #" + PadLeft(LongToText(number), 3, '0') +
                             " to " + text);
  WriteLogLine(" Msg #" + LongToText(number) + " to " + text, state.settings,
               platform);
  return false;
}

// Our addresses for one message. On a node in one network both are
// ADDRESS.
struct Ours {
  // Ours in the network the message was written to (its destination as
  // addressed): whether it is for us, passes through, and which NAMES
  // entries it finds.
  NetAddress written;
  // Ours in the network of its destination after NAMES: the origin of its
  // packet, its Via line, and our node whose points it may go to.
  NetAddress hop;
};

// Whether the sender gets an address change notice.
bool NoticeDue(const NetAddress& destination, const NetAddress& addressedTo,
               const NetAddress& senderAddress, const NetAddress& ourAddress,
               const RunState& state) {
  const std::string& notify = state.settings.NOTIFY;
  if (SameAddress(destination, addressedTo) ||
      SameAddress(ourAddress, senderAddress) || IsEmptyAddress(destination) ||
      notify == "None") {
    return false;
  }
  return notify == "All" ||
         (notify == "OurNet" && senderAddress.zone == destination.zone &&
          senderAddress.net == destination.net);
}

// Stores a notice whose route is busy as a new message in the mail
// directory, under the next free number, to go with the next run, which
// routes it as any other message (it gives our address as its origin, so
// it brings no notice of its own) and deletes it once packed. The file is
// part of the message in hand: the journal names it before it is created,
// so a stop before the commit takes it back with the message it answers,
// and it is on disk before that message is marked. Returns its number;
// nullopt when every number is taken.
std::optional<std::uint16_t> KeepNoticeForNextRun(StoredMessage& notice,
                                                  RunState& state,
                                                  Platform& platform) {
  const ControlConfig& settings = state.settings;
  std::optional<std::uint16_t> number =
      NextFreeNumber(state.messageNumbers, settings.MAIL, platform.files);
  if (!number) return std::nullopt;
  SetAttribute(kPrivate | kKillSent, true, notice);
  notice.fileName = settings.MAIL + LongToText(*number) + ".MSG";
  std::array<std::uint8_t, kMessageHeaderSize> header =
      EncodeHeader(notice.header);
  std::string bytes(header.begin(), header.end());
  bytes += notice.text;
  // A stored text ends in a NUL.
  if (bytes.back() != '\0') bytes += '\0';
  NoteCreate(notice.fileName, bytes, state.openPackets, platform.files);
  // Created, never written over: the number was free when it was chosen.
  DosFile file = platform.files.Open(notice.fileName, OpenMode::kCreateNew);
  file.WriteAt(0, bytes);
  file.Sync();
  file.Close();
  return number;
}

// Packs the address change notice for the sender of the loaded message and
// returns its log line. The notice is packed together with the message it
// answers, before that message's header is written back: a stop in between
// takes both back and the rerun sends both, so a notice is never lost to a
// message that was killed or marked sent. A notice whose route is busy is
// kept in the mail directory for the next run (KeepNoticeForNextRun). Its
// log line is written after the message's own.
std::string PackAddressChangeNotice(const NetAddress& senderAddress,
                                    const NetAddress& addressedTo,
                                    const NetAddress& destination,
                                    bool passingThrough, RunState& state,
                                    Platform& platform) {
  StoredMessage& message = state.currentMessage;
  const ControlConfig& settings = state.settings;
  // The notice comes from our address in the sender's network.
  const NetAddress& ourAddress = state.networks.OurAddressFor(senderAddress);
  // The point rule looks at the misaddressed message, the zone gate at the
  // notice.
  Route route{senderAddress};
  if (!RouteToPoint(message, ourAddress, senderAddress, settings))
    route.address.point = 0;
  StoredMessage notice;
  notice.header = message.header;
  // The notice's packet is dated as the message it answers.
  DatePacketHeader(message);
  notice.packetHeader = message.packetHeader;
  notice.packetDated = true;
  notice.defaultZone = message.defaultZone;
  notice.zonesInIntl = message.zonesInIntl;
  ComposeAddressChangeNotice(notice, ourAddress, senderAddress, addressedTo,
                             destination, platform.clock.Now());

  std::string line =
      " FYI sent to " +
      TrimChar('B', '\0',
               std::string_view(notice.header.toUserName.data(), 36)) +
      " @ " + FormatAddress(senderAddress);
  if (IsZoneGated(notice, ourAddress, senderAddress, settings,
                  state.networks)) {
    route = ZoneGateRoute(notice);
    line += " (ZoneGated)";
  }
  if (!TakeRoute(route, state, platform)) {
    std::optional<std::uint16_t> kept =
        KeepNoticeForNextRun(notice, state, platform);
    if (state.observer) {
      state.observer->RouteBusy(PassObserver::Packing::kNotice, route.address,
                                kept);
    }
    if (!kept) {
      return " FYI to " + FormatAddress(senderAddress) +
             " not sent: its route is busy";
    }
    return " FYI to " + FormatAddress(senderAddress) + " kept as Msg #" +
           LongToText(*kept) + " for the next run: its route is busy";
  }
  SetAttribute(kPrivate, true, notice);
  SetViaLine("", notice);
  SetPacketPassword(notice, state.passwordTable, route.address);
  std::string packet = PackMessage(
      senderAddress, route, ourAddress, state.networks.TreeOf(route.address),
      settings.INBOUND, passingThrough, settings.fileFwdKill, notice,
      state.openPackets, platform.files);
  if (state.observer) {
    state.observer->Packed(PassObserver::Packing::kNotice, notice, route,
                           packet, state);
  }
  ReportPacketsSetAside(state, platform);
  return line;
}

// An address change notice due to the sender of a message.
struct DueNotice {
  NetAddress senderAddress;
  NetAddress addressedTo;
};

// Handles a loaded netmail message and the notice due to its sender; a
// message whose route is busy is left as it is.
void ProcessNetmail(std::uint16_t number, const NetAddress& destination,
                    const Route& route, const Ours& ours,
                    const std::optional<DueNotice>& notice, RunState& state,
                    Platform& platform) {
  StoredMessage& message = state.currentMessage;
  const ControlConfig& settings = state.settings;

  SetAttribute(settings.setBitMask, true, message);
  SetAttribute(settings.stripBitMask, false, message);
  // The route is taken before anything is written, so mail for a busy
  // route stays in the mail directory untouched.
  if (!IsEmptyAddress(destination) &&
      !RouteFree(number, route, state, platform))
    return;
  bool passingThrough = IsPassingThrough(message, ours.written);
  ShowMessageLine(message, number, ours.hop, destination, settings,
                  platform.console, &state.networks);
  LogMessageLines(message, ours.hop, destination, settings, passingThrough,
                  platform, &state.networks);
  SetViaLine(passingThrough
                 ? ViaText(ours.hop, platform.clock.Now(), state.utcOffsetHours)
                 : std::string(),
             message);

  if (!IsEmptyAddress(destination)) {
    SetPacketPassword(message, state.passwordTable, route.address);
    std::string packet = PackMessage(
        destination, route, ours.hop, state.networks.TreeOf(route.address),
        settings.INBOUND, passingThrough, settings.fileFwdKill, message,
        state.openPackets, platform.files);
    if (state.observer) {
      state.observer->Packed(PassObserver::Packing::kMessage, message, route,
                             packet, state);
    }
    ReportPacketsSetAside(state, platform);
    state.exitCode = kExitMailPacked;
  }
  // Only requests of our own points are queued, in whichever network they
  // are our points. The relay sends a queued file
  // to its requester as soon as it is in INBOUND, so a remote system whose
  // request merely passes through could otherwise name a file the node awaits
  // there and have it sent to itself (and, with FILEFWD Kill, deleted here).
  // The queue lines are part of the message: queued before its header is
  // written back, and taken back with its packet and lists by a stop before
  // then, so a rerun queues them once.
  if (IsFileRequest(message) && passingThrough &&
      IsPointOf(message.origAddress,
                state.networks.OurAddressFor(message.origAddress))) {
    std::optional<std::uint64_t> size =
        platform.files.PrepareAppend(kQueueFileName);
    NoteChange({std::string(kQueueFileName), !size, size.value_or(0), ""},
               state.openPackets, platform.files);
    if (state.journal) state.journal->Flush();
    QueueFileRequests(message, message.origAddress, platform);
  }
  std::string noticeLine;
  if (notice) {
    noticeLine =
        PackAddressChangeNotice(notice->senderAddress, notice->addressedTo,
                                destination, passingThrough, state, platform);
  }
  if (passingThrough) SetAttribute(kInTransit, true, message);
  if (!IsEmptyAddress(destination)) SetAttribute(kSent, true, message);

  // FORWARD Kill deletes mail that went on its way. A held message has not:
  // deleting it would lose it, so it stays for as long as NAMES holds it.
  // The message is finished once marked: the header is written back, or the
  // file deleted, at the commit, after its packet is on disk.
  bool forwarded = !IsEmptyAddress(destination);
  bool kill = (IsKillSent(message) && IsSent(message)) ||
              (IsInTransit(message) && settings.forwardKill && forwarded);
  MarkMessage(message, kill, state);
  FinishMessage(state.openPackets);
  if (kill) WriteLogLine(" Msg Killed", settings, platform);
  if (notice) WriteLogLine(noticeLine, settings, platform);
}

// Routes a loaded message as ShouldProcess and the rules say, with our
// address in the network it was written to.
void RouteMessage(std::uint16_t number, RunState& state, Platform& platform) {
  StoredMessage& message = state.currentMessage;
  const ControlConfig& settings = state.settings;
  const Networks& networks = state.networks;
  const std::size_t ourIndex = networks.AddressIndexFor(message.destAddress);
  const NameTable& namesTable = networks.NamesFor(ourIndex, state.namesTable);
  Ours ours;
  ours.written = networks.addresses()[ourIndex].address;
  if (!ShouldProcess(message, ours.written, namesTable, message.isNetmail))
    return;
  NetAddress senderAddress = GetOrigAddress(message);
  NetAddress addressedTo = GetDestAddress(message);
  NetAddress destination =
      ResolveDestination(message, ours.written, namesTable, message.isNetmail);
  ours.hop = networks.OurAddressFor(destination);
  Route route =
      ComputeRoute(message, ours.hop, destination, settings, networks);

  if (message.isNetmail) {
    std::optional<DueNotice> notice;
    if (NoticeDue(destination, addressedTo, senderAddress, ours.written, state))
      notice = DueNotice{senderAddress, addressedTo};
    ProcessNetmail(number, destination, route, ours, notice, state, platform);
  } else if (RouteFree(number, Route{destination}, state, platform)) {
    SetViaLine("", message);
    SetAttribute(kPrivate, false, message);
    // The password belongs to the packet, whichever message opens it.
    SetPacketPassword(message, state.passwordTable, destination);
    std::string packet = PackMessage(
        destination, Route{destination}, ours.hop, networks.TreeOf(destination),
        settings.INBOUND, IsPassingThrough(message, ours.written),
        settings.fileFwdKill, message, state.openPackets, platform.files);
    if (state.observer) {
      state.observer->Packed(PassObserver::Packing::kMessage, message,
                             Route{destination}, packet, state);
    }
    ReportPacketsSetAside(state, platform);
    // Packed echomail is mail for the mailer too: the mail script must
    // learn that something waits to be sent.
    state.exitCode = kExitMailPacked;
    MarkMessage(message, true, state);
    FinishMessage(state.openPackets);
  }
}

}  // namespace

std::string ViaText(const NetAddress& ourAddress, const LocalTime& now,
                    std::int8_t utcOffsetHours) {
  std::string via = "\x01Via ";
  via += NameAndVersion;
  via += " " + FormatAddress(ourAddress) + ", " +
         DateTimeText(now, true, utcOffsetHours);
  if (utcOffsetHours != 0) via += "UTC";
  return via;
}

void ProcessMessage(std::uint16_t number, RunState& state, Platform& platform) {
  StoredMessage& message = state.currentMessage;
  const ControlConfig& settings = state.settings;
  platform.console.Write("#" + PadLeft(LongToText(number), 3, '0'));
  state.batch.linesBegin = platform.files.LinesMark();

  message.defaultZone = state.ourAddress.zone;
  std::string path = settings.MAIL + LongToText(number) + ".MSG";
  if (std::optional<std::string> failure =
          LoadMessage(path, message, platform.files)) {
    // One bad file must not hold up the mail behind it: it is named and
    // left as it is.
    std::string where = platform.files.HostName(path) + ": " + *failure;
    platform.console.ToColumnOne();
    platform.console.WriteLine("Message #" +
                               PadLeft(LongToText(number), 3, '0') +
                               " skipped, " + where);
    WriteLogLine(" Skipped " + where, settings, platform);
    if (state.observer) state.observer->Skipped(number, where);
    return;
  }
  if (state.observer) state.observer->Loaded(number, state);
  if (state.journal && message.file) {
    state.journal->Loading(message.file->hostPath(), message.loadedSize,
                           kMessageHeaderSize, Crc32(message.loadedHeader));
  }
  // A message is one unit: a stop before it is finished puts back what it
  // changed in packets and lists, so the next run packs it exactly once.
  try {
    RouteMessage(number, state, platform);
  } catch (const IoStop&) {
    // What could not be put back is left to the next run's recovery, which
    // takes back the whole batch from the journal. A failed write of bytes
    // gathered for a packet takes back the messages they belong to too.
    if (state.openPackets.unwrittenFrom) {
      TakeBackUnwritten(state, platform);
    } else if (!UndoMessage(state.openPackets, platform.files) &&
               state.journal) {
      state.journal->Abandon();
    }
    // A packet repaired before the stop stays repaired: the line says so.
    try {
      ReportPacketsSetAside(state, platform);
    } catch (const IoStop&) {
      // The stop that led here is the one to report.
    }
    throw;
  }
  FinishMessage(state.openPackets);
  if (state.observer) state.observer->Finished(number, state);
  platform.console.ToColumnOne();
}

}  // namespace kelvarin
