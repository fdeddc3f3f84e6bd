/*
 * Rewrites a misaddressed message in place as an "Address Change FYI" notice to its sender.
 * Everything it quotes is read from the old header before ComposeMessage overwrites that header.
 * The body is then appended line by line, and the packet images are prepared last.
 */
#include "report/address_notice.h"

#include <string>

#include "msgbase/compose.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// A header field's bytes up to the first NUL: what follows is padding.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  // The view spans all N bytes. When no NUL is found, find gives npos and substr keeps the whole
  // field.
  std::string_view text(field.data(), N);
  return std::string(text.substr(0, text.find('\0')));
}

template <std::size_t N>
std::string Shown(const std::array<char, N>& field) {
  return ProperCase(FieldText(field));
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
  // The To field keeps the sender's name as stored, while the greeting uses the proper-cased form.
  std::string toName = FieldText(message.header.fromUserName);

  ComposeMessage(fromName, toName, "Address Change FYI", ourAddress,
                 senderAddress, now, message);
  // Body lines end in a bare CR, and "\r\r" leaves a blank line after the greeting.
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
  // This runs only after the full text has been appended, so the packet images carry the finished
  // notice.
  PreparePacketHeaders(message);
}

}  // namespace kelvarin
