// Text helpers: padding, case, trimming, words and number texts.
//
// Texts are byte strings; every byte is a character and only "A"-"Z" and
// "a"-"z" are letters. Words are separated by spaces (code 32) alone: tabs,
// backspaces and NULs are word characters. Positions are 1-based, 0 = none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin {

// The longest text the program keeps in one string field or line.
inline constexpr std::size_t kMaxText = 255;

// The text with `fill` appended (PadRight) or prepended (PadLeft) until it is
// at least `width` characters long; a longer text is returned unchanged.
std::string PadRight(std::string_view text, std::size_t width, char fill);
std::string PadLeft(std::string_view text, std::size_t width, char fill);

// ASCII case mappings; codes 128-255 are never changed.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Lower case with the first letter of each space-separated word upper-cased
// ("1st floor" gives "1St Floor", "mary-ann" gives "Mary-ann").
std::string ProperCase(std::string_view text);

// Removes `ch` from the text: mode "L" leading, "R" trailing, "B" both ends,
// "A" everywhere; the mode letter may be lower case. Any other mode returns
// the text unchanged.
std::string TrimChar(char mode, char ch, std::string_view text);

// 1-based position of the last `ch` in the text, 0 when there is none.
std::size_t LastCharPos(char ch, std::string_view text);

// The text with each tab turned into a space: for files whose words a tab
// separates as a space does (the control file and the password file), read
// by the word helpers here, for which a tab is a word character.
std::string TabsToSpaces(std::string_view text);

// The text without the UTF-8 byte order mark (EF BB BF) that some editors
// put at the start of a file.
std::string_view WithoutByteOrderMark(std::string_view text);

// Number of space-separated words.
std::size_t WordCount(std::string_view text);

// The stretch of the text from the first character of word `first` to the
// last character of word `first + count - 1` (or of the last word), with the
// spacing between the words kept. Empty when `first` or `count` is 0 or the
// text has no word `first`.
std::string ExtractWords(std::size_t first, std::size_t count,
                         std::string_view text);

// Decimal digits, "-" in front of a negative value.
std::string LongToText(std::int32_t value);

// Upper-case hexadecimal without leading zeros; the empty text for 0.
std::string HexText(std::uint32_t value);

// The low 16 bits of the number the text holds: leading spaces, an optional
// sign, then decimal digits or "$" and hexadecimal digits, and nothing else.
// 0 for the empty text and for any text that is not such a number in full.
std::int16_t TextToInt(std::string_view text);

// The text with each control character (below 0x20, or 0x7F) shown as "?",
// so that a name holding CR LF cannot start a line of its own.
std::string Printable(std::string_view text);

// How many single-character edits (insert, delete, replace, or swap two
// neighbours) turn `a` into `b`; letters are compared as they are.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace kelvarin
