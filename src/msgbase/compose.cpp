#include "msgbase/compose.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "msgbase/control_lines.h"
#include "support/date_time.h"
#include "support/text.h"

namespace kelvarin {
namespace {

// Fills a header text field: the text without NULs, then spaces, then
// backspaces at either end, cut to N - 1 characters and NUL-filled, so the
// field always ends in a NUL. (The 19-character date leaves the last of the
// 20 DateTime bytes to the padding NUL in any case.)
template <std::size_t N>
void SetField(std::string_view text, std::array<char, N>& field) {
  std::string value = TrimChar('B', '\0', text);
  value = TrimChar('B', ' ', value);
  value = TrimChar('B', '\b', value);
  value = PadRight(value, N, '\0');
  value[N - 1] = '\0';
  std::copy_n(value.begin(), N, field.begin());
}

// "05 Mar 05  08:07:09": day and month, the two-digit year, two spaces and
// the time.
std::string MessageDateText(const LocalTime& now) {
  const std::string stamp = DateTimeText(now, false, 0);
  return stamp.substr(0, 6) + " " +
         PadLeft(LongToText(now.year % 100), 2, '0') + "  " +
         stamp.substr(7, 8);
}

}  // namespace

void ComposeMessage(std::string_view fromName, std::string_view toName,
                    std::string_view subject, const NetAddress& origin,
                    const NetAddress& destination, const LocalTime& now,
                    StoredMessage& message) {
  // A composed message has no file of its own until it is written.
  message.file.reset();
  MessageHeader& header = message.header;
  SetField(fromName, header.fromUserName);
  SetField(toName, header.toUserName);
  SetField(subject, header.subject);
  SetField(MessageDateText(now), header.DateTime);

  // Zones and points travel in the control lines only.
  header.timesRead = 0;
  header.destNode = destination.node;
  header.origNode = origin.node;
  header.cost = 0;
  header.origNet = origin.net;
  header.destNet = destination.net;
  header.destZone = 0;
  header.origZone = 0;
  header.destPoint = 0;
  header.origPoint = 0;
  header.replyTo = 0;
  header.Attribute = 0;
  header.nextReply = 0;

  message.origAddress = origin;
  message.destAddress = destination;

  // The rebuild of an empty text writes just the addressing lines and a NUL;
  // the NUL goes again so that the appended text follows the lines directly.
  message.text.clear();
  RebuildControlLines(message);
  message.text.pop_back();
}

void AppendText(std::string_view text, StoredMessage& message) {
  message.text.append(text);
}

}  // namespace kelvarin
