#include "config/net_address.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

namespace kelvarin {
namespace {

constexpr std::size_t kMaxPointChars = 5;

// 1-based position of the first `ch`, 0 when absent.
std::size_t FirstPos(char ch, std::string_view text) {
  const std::size_t found = text.find(ch);
  return found == std::string_view::npos ? 0 : found + 1;
}

// Characters `from` to `to` (1-based, inclusive); empty when the range runs
// backwards or starts beyond the end, cut at the end of the text.
std::string_view Range(std::string_view text, std::size_t from,
                       std::size_t to) {
  if (from == 0 || to < from || from > text.size()) return {};
  return text.substr(from - 1, to - from + 1);
}

// Numbers keep their low 16 bits, so "-1" and "65535" give the same field.
std::uint16_t Field(std::string_view text) {
  return static_cast<std::uint16_t>(TextToInt(text));
}

std::string Number(std::uint16_t value) { return LongToText(value); }

// Appends the number in decimal.
void AppendNumber(std::uint16_t value, std::string& out) {
  char digits[5];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string FormatAddress(const NetAddress& address) {
  std::string text;
  text.reserve(23);
  AppendNumber(address.zone, text);
  text += ':';
  AppendNumber(address.net, text);
  text += '/';
  AppendNumber(address.node, text);
  text += '.';
  AppendNumber(address.point, text);
  return text;
}

NetAddress ParseAddressText(std::string_view text) {
  const std::size_t c = FirstPos(':', text);
  const std::size_t l = FirstPos('/', text);
  const std::size_t d = FirstPos('.', text);
  // A missing separator has position 0, so its ranges may start at 1: the
  // fields are read purely by position, whatever order the separators have.
  NetAddress address;
  if (c >= 2) address.zone = Field(Range(text, 1, c - 1));
  if (l >= 2) address.net = Field(Range(text, c + 1, l - 1));
  if (d >= 2) address.node = Field(Range(text, l + 1, d - 1));
  address.point = Field(Range(text, d + 1, d + kMaxPointChars));
  return address;
}

NetAddress ParseOurAddress(std::string_view value) {
  std::string text(value);
  if (text.find(':') == std::string::npos) text.insert(0, "1:");
  if (text.find('.') == std::string::npos) text += ".0";
  return ParseAddressText(text);
}

AddressAndNetwork SplitNetwork(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string CompleteAddressText(std::string_view text,
                                const NetAddress& defaults) {
  if (text == "HOLD" || text == "END") return std::string(text);
  const std::size_t c = FirstPos(':', text);
  const std::size_t l = FirstPos('/', text);
  const std::size_t d = FirstPos('.', text);
  const std::string s(text);
  const std::string zone = Number(defaults.zone) + ":";
  const std::string zone_net = zone + Number(defaults.net) + "/";
  if (c > 0) {
    if (l == 0) return {};  // A zone and net without a node.
    return d > 0 ? s : s + ".0";
  }
  if (l > 0) return d > 0 ? zone + s : zone + s + ".0";
  if (d > 1) return zone_net + s;
  if (d == 1) return zone_net + Number(defaults.node) + s;
  return zone_net + s + ".0";
}

bool IsEmptyAddress(const NetAddress& address) {
  return address.net == 0 && address.node == 0 && address.point == 0;
}

bool SameAddress(const NetAddress& a, const NetAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node &&
         a.point == b.point;
}

bool IsPointOf(const NetAddress& a, const NetAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point != 0;
}

}  // namespace kelvarin
