#include "report/address_notice.h"

#include <string>

#include "msgbase/compose.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

template <std::size_t N>
std::string Shown(const std::array<char, N>& field) {
  return ProperCase(TrimChar('B', '\0', std::string_view(field.data(), N)));
}

}  // namespace

void ComposeAddressChangeNotice(StoredMessage& message,
                                const NetAddress& ourAddress,
                                const NetAddress& senderAddress,
                                const NetAddress& wrongAddress,
                                const NetAddress& rightAddress,
                                const LocalTime& now) {
  std::string fromName =
      std::string(ProgramName) + " on " + FormatAddress(ourAddress);
  // Read everything needed from the misaddressed message before composing
  // overwrites it.
  std::string senderName = Shown(message.header.fromUserName);
  std::string addresseeName = Shown(message.header.toUserName);
  std::string date = Shown(message.header.DateTime);
  std::string toName(message.header.fromUserName.data(),
                     message.header.fromUserName.size());

  ComposeMessage(fromName, toName, "Address Change FYI", ourAddress,
                 senderAddress, now, message);
  AppendText("Dear " + senderName + ",\r\r", message);
  AppendText("In a Netmail message to " + addresseeName + " on " + date + ",\r",
             message);
  AppendText("you improperly addresed your message to " +
                 FormatAddress(wrongAddress) + ".\r",
             message);
  AppendText(addresseeName + " can be reached at " +
                 FormatAddress(rightAddress) + ".\r",
             message);
  AppendText("Please make a note of this for future reference.\r", message);
  PreparePacketHeaders(message);
}

}  // namespace kelvarin
