// Messages Kelvarin writes itself: file-request replies and address change
// notices.
#pragma once

#include <string_view>

#include "config/net_address.h"
#include "msgbase/stored_message.h"
#include "platform/host/clock.h"

namespace kelvarin {

// Overwrites the header, the addresses and the text of the message with a
// new message dated `now`: names and subject trimmed and cut to fit their
// fields, numbers from the addresses, attributes 0, and a text holding only
// the INTL, FMPT and TOPT lines the addresses call for (no NUL yet).
// fileName, viaLine, defaultZone, isNetmail and the packet images are left
// alone.
void ComposeMessage(std::string_view fromName, std::string_view toName,
                    std::string_view subject, const NetAddress& origin,
                    const NetAddress& destination, const LocalTime& now,
                    StoredMessage& message);

// Appends the characters to the text; callers end lines with CR and the
// last piece with a NUL.
void AppendText(std::string_view text, StoredMessage& message);

}  // namespace kelvarin
