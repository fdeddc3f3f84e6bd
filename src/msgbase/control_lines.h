// Control lines of a message text: the 0x01 lines that carry zones and
// points (INTL, FMPT, TOPT, MSGID) and the path (PATH, Via).
#pragma once

#include "msgbase/stored_message.h"

namespace kelvarin {

// Sets origAddress and destAddress from the header's nets and nodes and the
// zones and points of the MSGID, INTL, FMPT and TOPT lines (a missing zone is
// defaultZone; with zonesInIntl the INTL line's origin zone comes before
// that), and clears the packet password.
void ParseControlLines(StoredMessage& message);

// False exactly when the text begins with "AREA:" (echomail).
bool IsNetmailText(const StoredMessage& message);

// Rewrites the text for forwarding: MSGID lines first, then the INTL, FMPT
// and TOPT lines the current addresses call for (INTL when the zones differ,
// or with zonesInIntl when the destination's zone is not defaultZone), the
// other control lines, the body, the PATH and Via lines, and one NUL. Old INTL,
// FMPT and TOPT lines are dropped, and so are NUL bytes. Lines are kept whole,
// however long.
void RebuildControlLines(StoredMessage& message);

}  // namespace kelvarin
