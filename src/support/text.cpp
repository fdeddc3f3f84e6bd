/*
 * Implements the byte-string helpers with plain loops over characters: ASCII case mapping,
 * padding, trimming, space-separated words, number texts and an edit distance. Only A-Z and a-z
 * count as letters, so bytes 128-255 pass every case mapping untouched. The word functions share
 * one rule, kept by the gap flag in WordCount and WordStart: a word begins at a non-space that
 * follows a space or the start of the scan. ExtractWords finds both ends of its stretch with
 * WordStart, and positions passed between these helpers are 1-based, with 0 meaning none.
 */
#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {
namespace {

constexpr char kSpace = ' ';
// Upper case, so HexText writes "FF", never "ff".
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsLower(char ch) { return ch >= 'a' && ch <= 'z'; }
bool IsUpper(char ch) { return ch >= 'A' && ch <= 'Z'; }

char ToUpper(char ch) {
  return IsLower(ch) ? static_cast<char>(ch - 'a' + 'A') : ch;
}
char ToLower(char ch) {
  return IsUpper(ch) ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Position of the n-th word counted from position `start` (1-based), 0 when
// the text ends first. A start inside a word counts the rest of that word as
// the first word.
std::size_t WordStart(std::size_t start, std::size_t n, std::string_view text) {
  // A start of 0 or past the end finds nothing; since positions are 1-based, the character at
  // `pos` is text[pos - 1].
  if (text.empty() || n == 0 || start == 0 || start > text.size()) return 0;
  // The scan begins in a gap, so a non-space at `start` opens word 1 even in the middle of a word.
  bool in_gap = true;
  std::size_t count = 0;
  for (std::size_t pos = start; pos <= text.size(); ++pos) {
    const char ch = text[pos - 1];
    if (in_gap && ch != kSpace) {
      ++count;
      in_gap = false;
      if (count == n) return pos;
    } else if (!in_gap && ch == kSpace) {
      in_gap = true;
    }
  }
  return 0;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

std::string PadRight(std::string_view text, std::size_t width, char fill) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), fill);
  return result;
}

std::string PadLeft(std::string_view text, std::size_t width, char fill) {
  std::string result(text);
  if (result.size() < width) result.insert(0, width - result.size(), fill);
  return result;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& ch : result) ch = ToUpper(ch);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& ch : result) ch = ToLower(ch);
  return result;
}

std::string ProperCase(std::string_view text) {
  std::string result = LowerCase(text);
  // Only a letter ends the word start: "1st" capitalises its "s".
  bool word_start = true;
  for (char& ch : result) {
    // Only a space sets the flag again, so after "1st" the next word starts at the next space, and
    // a run of spaces only sets it once more.
    if (word_start && IsLower(ch)) {
      ch = ToUpper(ch);
      word_start = false;
    } else if (!word_start && ch == kSpace) {
      word_start = true;
    }
  }
  return result;
}

std::string TrimChar(char mode, char ch, std::string_view text) {
  switch (ToUpper(mode)) {
    case 'L':
      while (!text.empty() && text.front() == ch) text.remove_prefix(1);
      return std::string(text);
    case 'R':
      while (!text.empty() && text.back() == ch) text.remove_suffix(1);
      return std::string(text);
    case 'B':
      while (!text.empty() && text.front() == ch) text.remove_prefix(1);
      while (!text.empty() && text.back() == ch) text.remove_suffix(1);
      return std::string(text);
    case 'A': {
      std::string result;
      result.reserve(text.size());
      for (char c : text) {
        if (c != ch) result.push_back(c);
      }
      return result;
    }
    default:
      return std::string(text);
  }
}

std::size_t LastCharPos(char ch, std::string_view text) {
  // rfind's 0-based index plus one is the 1-based position; npos maps to 0.
  const std::size_t found = text.rfind(ch);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string TabsToSpaces(std::string_view text) {
  std::string result(text);
  for (char& ch : result)
    if (ch == '\t') ch = kSpace;
  return result;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // The result is a view into the argument, so the caller's text must outlive it.
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

std::size_t WordCount(std::string_view text) {
  bool in_gap = true;
  std::size_t count = 0;
  for (char ch : text) {
    if (in_gap && ch != kSpace) {
      ++count;
      in_gap = false;
    } else if (!in_gap && ch == kSpace) {
      in_gap = true;
    }
  }
  return count;
}

std::string ExtractWords(std::size_t first, std::size_t count,
                         std::string_view text) {
  if (text.empty()) return {};
  // p is the 1-based start of word `first`; WordStart from p counts that word as word 1.
  const std::size_t p = WordStart(1, first, text);
  if (p == 0) return {};
  // Word `first + count` marks the end; counting from p, it is word count + 1.
  // Without it the stretch runs to the end of the text. A count so large that
  // count + 1 wraps to 0 finds no word either.
  std::size_t q = WordStart(p, count + 1, text);
  if (q == 0) q = text.size() + 1;
  // q now points just before word `first + count`, or at the last character. With "ab  cd ef",
  // first 2 and count 1: p is 5, q is 8 (the "e"), then 7, and skipping the space leaves 6, giving
  // "cd". With count 0, q equals p and stepping back leaves it below p, so the result is empty.
  --q;
  while (q >= 1 && text[q - 1] == kSpace) --q;
  if (q < p) return {};
  return std::string(text.substr(p - 1, q - p + 1));
}

std::string LongToText(std::int32_t value) { return std::to_string(value); }

std::string HexText(std::uint32_t value) {
  std::string result;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const std::uint32_t digit = (value >> shift) & 0xFU;
    // Leading zero digits are skipped, and for 0 all eight are, leaving the empty text.
    if (digit == 0 && result.empty()) continue;
    result.push_back(kHexDigits[digit]);
  }
  return result;
}

std::int16_t TextToInt(std::string_view text) {
  // The limit is the largest 32-bit integer, so "-2147483648" gives 0 rather than its low bits.
  constexpr std::uint64_t kMaxDecimal = 2147483647;
  constexpr int kMaxHexDigits = 8;

  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == kSpace) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  std::uint32_t value = 0;
  // "$" is looked for only after the optional sign, so "-$10" reads -16 and "$-10" gives 0.
  if (pos < text.size() && text[pos] == '$') {
    ++pos;
    // A lone "$", like a lone sign, gives 0; spaces are skipped only before the sign.
    if (pos == text.size()) return 0;
    int significant = 0;
    for (; pos < text.size(); ++pos) {
      const int digit = HexValue(text[pos]);
      if (digit < 0) return 0;
      // Leading zeros are not counted toward the eight digits: "$000000001" reads 1, "$100000000"
      // gives 0.
      if (value != 0 || digit != 0) ++significant;
      if (significant > kMaxHexDigits) return 0;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
  } else {
    if (pos == text.size()) return 0;
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
      const char ch = text[pos];
      if (ch < '0' || ch > '9') return 0;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(ch - '0');
      // The check after every digit keeps the 64-bit magnitude far from overflow: at most
      // 2147483647 times 10 plus 9.
      if (magnitude > kMaxDecimal) return 0;
    }
    value = static_cast<std::uint32_t>(magnitude);
  }
  // Negation and the cut to 16 bits both work modulo 2^32, so the unsigned
  // value carries the two's-complement bits of the 32-bit result.
  if (negative) value = 0U - value;
  // Only the low 16 bits survive: "70000" gives 70000 - 65536 = 4464, and "-1" and "$FFFF" both
  // give -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFU));
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    // Tab, CR and LF are caught as well; bytes 128-255 pass through unchanged.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: the Levenshtein table, with a swap of two
  // neighbouring characters counted as one edit ("FORWRAD" is one edit
  // from "FORWARD").
  const std::size_t columns = b.size() + 1;
  // The table has (|a| + 1) times (|b| + 1) entries, so its memory grows with the product of the
  // lengths. Row 0 and column 0 hold the cost of inserting or deleting everything.
  std::vector<std::size_t> table((a.size() + 1) * columns);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
    return table[i * columns + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min(
          {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      // For "AB" to "BA" two replacements cost 2; the swap takes at(0, 0) + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
    }
  }
  return at(a.size(), b.size());
}

}  // namespace kelvarin
