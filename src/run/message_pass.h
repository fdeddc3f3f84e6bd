// The pass over one stored message.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "run/run_state.h"

namespace kelvarin {

// Loads message `number` from the MAIL directory, decides whether and where
// it goes, marks, shows and logs it, packs it into its outbound packet,
// writes its header back or deletes it, and sends the sender an address
// change notice when NAMES moved the message. Sets exitCode to 4 when the
// message was packed. File errors stop the run (IoStop).
void ProcessMessage(std::uint16_t number, RunState& state, Platform& platform);

// The Via line of mail passing through: ^AVia Kelvarin v1.50 <our address>,
// <weekday date time> and "UTC" when the hour offset is not 0.
std::string ViaText(const NetAddress& ourAddress, const LocalTime& now,
                    std::int8_t utcOffsetHours);

}  // namespace kelvarin
