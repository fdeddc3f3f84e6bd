/*
 * Turns a gathered OutboundStatus into indented JSON text. A Writer holds the status, so every
 * conversion formats times with the status's UTC offset and counts ages back from its `now`.
 * OutboundStatusJson builds the top object, then one object per network and per route, and each
 * Route call nests that route's packets, attach lists, request lists, busy flags and waiting
 * requests. Keys keep their insertion order because ordered_json is used. Most absent values are
 * written as null, but an unreadable packet and a missing listed file leave their keys out
 * instead.
 */
#include "report/status_json.h"

#include <nlohmann/json.hpp>

#include "routing/found_busy_flag.h"
#include "support/date_reading.h"

namespace kelvarin {

namespace {

using Json = nlohmann::ordered_json;

// A JSON array of `items`, each made by `convert`.
template <typename Items, typename Convert>
Json ArrayOf(const Items& items, Convert convert) {
  // Starting from an explicit array makes an empty input give [] rather than null.
  Json array = Json::array();
  for (const auto& item : items) array.push_back(convert(item));
  return array;
}

struct Writer {
  // Held by reference, so a Writer must not outlive the status it was built on.
  const OutboundStatus& status;

  std::string Time(const LocalTime& time) const {
    // Every time shares the offset of `now`, which may be absent.
    return IsoDateTime(time, status.utcOffsetMinutes);
  }
  std::int64_t Age(const LocalTime& time) const {
    return AgeSeconds(status, time);
  }

  Json Address(const NetAddress& address) const {
    return {{"text", ShortAddress(address)},
            {"zone", address.zone},
            {"net", address.net},
            {"node", address.node},
            {"point", address.point}};
  }

  Json Packet(const StatusPacket& packet) const {
    Json json = {{"path", packet.path},
                 {"flavour", packet.flavour},
                 {"bytes", packet.bytes},
                 {"modified", Time(packet.modified)},
                 {"readable", packet.readable}};
    // The chain, state and ages come from reading the packet, so an unreadable one stops at its
    // file facts.
    if (!packet.readable) return json;
    // Indexed by the state's enum value, so this order must match PacketChain's state order.
    static constexpr const char* kStates[] = {"sound", "broken", "cut-short",
                                              "no-packet-header"};
    json["messages"] = packet.chain.messages;
    json["state"] = kStates[static_cast<int>(packet.chain.state)];
    json["oldestMessage"] = packet.oldestMessage
                                ? Json(Time(*packet.oldestMessage))
                                : Json(nullptr);
    // Same order as WaitingFrom: kCreated, kPacketHeader, kLastWrite.
    static constexpr const char* kFrom[] = {"created", "packet-header",
                                            "last-write"};
    json["waitingSince"] = Time(packet.waitingSince);
    json["waitingFrom"] = kFrom[static_cast<int>(packet.waitingFrom)];
    // Counted from waitingSince, so a packet whose mail began to wait 3600 seconds before `now`
    // shows 3600.
    json["ageSeconds"] = Age(PacketAgeTime(packet));
    return json;
  }

  Json AttachList(const StatusAttachList& list) const {
    Json files = Json::array();
    for (const ListedFile& file : list.files) {
      // A mark of 0, or any character other than these three, reads as "keep".
      const char* action = file.mark == '^'   ? "delete"
                           : file.mark == '#' ? "truncate"
                           : file.mark == '~' ? "sent"
                                              : "keep";
      Json entry = {{"path", file.path},
                    {"afterSending", action},
                    {"exists", file.exists}};
      // A missing file has no size, so the key is left out rather than written as 0.
      if (file.exists) entry["bytes"] = file.bytes;
      files.push_back(std::move(entry));
    }
    return {{"path", list.path},
            {"flavour", list.flavour},
            {"readable", list.readable},
            {"files", std::move(files)}};
  }

  Json RequestList(const StatusRequestList& list) const {
    Json files = Json::array();
    for (const RequestedFile& file : list.files)
      files.push_back({{"name", file.name}, {"password", file.withPassword}});
    return {{"path", list.path},
            {"readable", list.readable},
            {"requests", std::move(files)}};
  }

  Json BusyFlag(const StatusBusyFlag& flag) const {
    std::int64_t age = Age(flag.modified);
    Json json = {
        {"path", flag.path},
        {"modified", Time(flag.modified)},
        {"ageSeconds", age},
        {"pid", flag.pid ? Json(*flag.pid) : Json(nullptr)},
        {"running", flag.running},
        {"command", flag.command.empty() ? Json(nullptr) : Json(flag.command)}};
    // The link test comes first because a link's kind is kOther and would otherwise show as
    // "other".
    json["kind"] = flag.link                           ? "link"
                   : flag.kind == HostKind::kFile      ? "file"
                   : flag.kind == HostKind::kDirectory ? "directory"
                                                       : "other";
    // Only kStale counts as stale; every other verdict gives false.
    json["stale"] = flag.verdict == FlagVerdict::kStale;
    return json;
  }

  Json Waiting(const WaitingRequest& request) const {
    // When the date text does not read, both "queued" and "ageSeconds" are null, and "queuedText"
    // still shows the line as queued.
    return {{"file", request.file},
            {"queued",
             request.queuedAt ? Json(Time(*request.queuedAt)) : Json(nullptr)},
            {"queuedText", request.queuedText},
            {"ageSeconds",
             request.queuedAt ? Json(Age(*request.queuedAt)) : Json(nullptr)},
            {"arrived", request.arrived}};
  }

  Json Route(const RouteStatus& route) const {
    static constexpr const char* kKinds[] = {"node", "point", "zonegate"};
    Json json = {
        {"address", Address(route.address)},
        {"network", route.network < status.networks.size()
                        ? Json(status.networks[route.network].name)
                        : Json(nullptr)},
        {"kind", kKinds[static_cast<int>(route.kind)]},
        {"directory",
         route.directory.empty() ? Json(nullptr) : Json(route.directory)}};
    // Null when the route has neither a packet nor a queued request.
    std::optional<std::int64_t> wait = RouteWaitSeconds(status, route);
    json["waitingSeconds"] = wait ? Json(*wait) : Json(nullptr);
    json["packets"] =
        ArrayOf(route.packets, [&](const auto& p) { return Packet(p); });
    json["attachLists"] = ArrayOf(
        route.attachLists, [&](const auto& list) { return AttachList(list); });
    json["requestLists"] = ArrayOf(route.requestLists, [&](const auto& list) {
      return RequestList(list);
    });
    json["busyFlags"] = ArrayOf(
        route.busyFlags, [&](const auto& flag) { return BusyFlag(flag); });
    json["waitingRequests"] = ArrayOf(
        route.waiting, [&](const auto& request) { return Waiting(request); });
    return json;
  }
};

}  // namespace

std::string OutboundStatusJson(const OutboundStatus& status) {
  Writer writer{status};
  Json json = {
      {"now", writer.Time(status.now)},
      {"address", writer.Address(status.ourAddress)},
      {"outbound", status.outbound},
      {"queueFile",
       status.queueFile.empty() ? Json(nullptr) : Json(status.queueFile)}};
  // The routes come grouped by network, each naming its own.
  json["networks"] =
      ArrayOf(status.networks, [&](const StatusNetwork& network) {
        return Json{{"name", network.name},
                    {"address", writer.Address(network.address)},
                    {"outbound", network.outbound},
                    {"defaultZone", network.defaultZone},
                    {"exists", network.exists}};
      });
  json["routes"] = ArrayOf(status.routes, [&](const RouteStatus& route) {
    return writer.Route(route);
  });
  json["problems"] = status.problems;
  // Indent of two spaces, non-ASCII left unescaped, and invalid UTF-8 in paths or names replaced
  // with U+FFFD instead of throwing; the trailing newline ends the output cleanly on a terminal.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelvarin
