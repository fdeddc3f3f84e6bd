// The activity log and the per-message screen and log lines.
//
// Every log line is "05 Jan 14:07:33 Kelvarin " and its text, CR LF ended;
// the file stays open for the run and each line is one write, so each line
// is in the file even if the run stops later. User names are shown up to their first NUL, with
// control characters as "?".
#pragma once

#include <cstdint>
#include <string_view>

#include "config/control_config.h"
#include "config/net_address.h"
#include "config/networks.h"
#include "msgbase/stored_message.h"
#include "platform/platform.h"

namespace kelvarin {

// Adds one dated line to the LOG file, creating it when missing. Control
// characters in the text are written as "?": a line stays one line, whatever
// names it holds.
void WriteLogLine(std::string_view text, const ControlConfig& settings,
                  Platform& platform);

// "Message #007 to John Smith @ 1:2/3.4", with " (ZoneGated)" for a
// zone-gated message (with `networks`, as IsZoneGated judges it on a node in
// several networks), written from column 1 over the progress mark; nothing
// when the destination is empty.
void ShowMessageLine(const StoredMessage& message, std::uint16_t number,
                     const NetAddress& ourAddress,
                     const NetAddress& destination,
                     const ControlConfig& settings, Console& console,
                     const Networks* networks = nullptr);

// " Msg to ..." with PassThru, w/file and w/freq marks, and for mail passing
// through a second line " Msg from ..." or " File from ..."; nothing when
// the destination is empty. The ZoneGated mark as ShowMessageLine's.
void LogMessageLines(const StoredMessage& message, const NetAddress& ourAddress,
                     const NetAddress& destination,
                     const ControlConfig& settings, bool passingThrough,
                     Platform& platform, const Networks* networks = nullptr);

}  // namespace kelvarin
