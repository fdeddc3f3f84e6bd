// What the run tells an observer about its work, message by message: the
// dry run shows it. A normal run has no observer and pays one null test
// per event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/net_address.h"
#include "msgbase/stored_message.h"
#include "routing/routing_rules.h"

namespace kelvarin {

struct RunState;

class PassObserver {
 public:
  // What went into a packet, or found its route busy.
  enum class Packing { kMessage, kNotice };

  virtual ~PassObserver() = default;
  // The request queue was relayed (its arrived files got their messages,
  // the lines still waiting were written back).
  virtual void QueueRelayed(const RunState& state) = 0;
  // Message `number` was loaded and is about to be routed.
  virtual void Loaded(std::uint16_t number, const RunState& state) = 0;
  // Message `number` could not be loaded: `where` names the file and why.
  virtual void Skipped(std::uint16_t number, const std::string& where) = 0;
  // Another program holds the busy flag of `route`. A notice is then kept
  // for the next run as message `keptAs` (none when no number was free).
  virtual void RouteBusy(Packing what, const NetAddress& route,
                         std::optional<std::uint16_t> keptAs) = 0;
  // `packed` went into the packet of `route` at `packet` (a DOS path).
  virtual void Packed(Packing what, const StoredMessage& packed,
                      const Route& route, const std::string& packet,
                      const RunState& state) = 0;
  // The loaded message is done with (marked, or left as it is).
  virtual void Finished(std::uint16_t number, const RunState& state) = 0;
};

}  // namespace kelvarin
