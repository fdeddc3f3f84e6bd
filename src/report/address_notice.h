// The "Address Change FYI" message to a sender who used an outdated address.
#pragma once

#include "config/net_address.h"
#include "msgbase/stored_message.h"
#include "platform/host/clock.h"

namespace kelvarin {

// Turns the misaddressed message into the notice, from Kelvarin on our
// address to the sender, dated `now`, and prepares its packet images.
void ComposeAddressChangeNotice(StoredMessage& message,
                                const NetAddress& ourAddress,
                                const NetAddress& senderAddress,
                                const NetAddress& wrongAddress,
                                const NetAddress& rightAddress,
                                const LocalTime& now);

}  // namespace kelvarin
