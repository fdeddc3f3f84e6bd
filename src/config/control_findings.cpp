/*
 * Checks full address texts and words the remark on an address that lies outside our zone and net,
 * for the control check's findings.
 */
#include "config/control_findings.h"

#include <string>

namespace kelvarin {

bool IsAddressText(std::string_view text) {
  constexpr std::string_view kSeparators = ":/.";
  for (std::size_t part = 0; part < 4; ++part) {
    std::size_t digits = 0;
    unsigned long value = 0;
    // At most five digits are read per part, so "123456" stops at 12345 and fails the 65535 limit.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' &&
           digits < 5) {
      value = value * 10 + static_cast<unsigned long>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 65535) return false;
    text.remove_prefix(digits);
    // After the fourth number nothing may follow: "2:250/1.0" passes, while "2:250/1" fails for
    // lack of '.'.
    if (part == 3) return text.empty();
    if (text.empty() || text[0] != kSeparators[part]) return false;
    text.remove_prefix(1);
  }
  return false;
}

std::optional<std::string> ForeignNetRemark(const NetAddress& address,
                                            const NetAddress& ourAddress) {
  auto number = [](std::uint16_t n) { return std::to_string(n); };
  std::string where;
  // The zone is compared first, so an address in another zone is named by its zone alone, whatever
  // its net.
  if (address.zone != ourAddress.zone) {
    where = "zone " + number(address.zone);
  } else if (address.net != ourAddress.net) {
    where = "net " + number(address.zone) + ":" + number(address.net);
  } else {
    return std::nullopt;
  }
  return FormatAddress(address) + " is in " + where +
         ", which no ADDRESS names";
}

}  // namespace kelvarin
