/*
 * Checks the text helpers for padding, case, trimming, word handling, number writing and reading,
 * and edit distance, mostly through tables of cases. Several tests work at exactly kMaxText
 * characters, 255 as the asserts on the built texts show. That checks that counting, searching and
 * extraction keep working at the full length.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvarin {
namespace {

// A 255-character text of 128 one-letter words "a" with single spaces.
std::string DenseWordText() {
  std::string text;
  for (int i = 0; i < 127; ++i) text += "a ";
  return text + "a";
}

// Width is a minimum: a longer text comes back whole.
TEST(Padding, AddsFillUpToWidthAndNeverShortens) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(PadLeft("1234", 4, '0'), "1234");
  EXPECT_EQ(PadRight("", 4, ' '), "    ");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("ab", 0, '.'), "ab");
  EXPECT_EQ(PadLeft("", 0, '0'), "");
}

// Bytes above 127 and the punctuation next to the letter ranges stay as they are.
TEST(CaseMapping, ChangesAsciiLettersOnly) {
  const std::string high = "\x80\xC4\xE4\xFF";
  EXPECT_EQ(UpperCase("abz AZ 09[`{@" + high), "ABZ AZ 09[`{@" + high);
  EXPECT_EQ(LowerCase("ABZ az 09[`{@" + high), "abz az 09[`{@" + high);
}

// A letter is raised when it is the first letter after a space or the start, and any later letter
// is lowered. So 1st gives 1St, a hyphen starts no word, and tab is not a separator.
TEST(ProperCase, CapitalisesFirstLetterOfEachWord) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"JOHN SMITH", "John Smith"},   {"mary-ann", "Mary-ann"},
      {"1st floor", "1St Floor"},     {"  dr.  who", "  Dr.  Who"},
      {"o'BRIEN", "O'brien"},         {"", ""},
      {"\xE4x \x80y", "\xE4X \x80Y"}, {"a\tb c", "A\tb C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProperCase(c.text), c.expected);
  }
}

// The mode letter, in either case, picks where to trim: B both ends, L the start, R the end, A
// every occurrence. Any other letter leaves the text unchanged. Any character can be trimmed, NUL
// included.
TEST(TrimChar, RemovesWhereTheModeSays) {
  struct Case {
    char mode;
    char ch;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {'B', ' ', "   ", ""},
      {'B', ' ', "  a b  ", "a b"},
      {'b', ' ', "  a b  ", "a b"},
      {'L', ' ', "  a b  ", "a b  "},
      {'l', ' ', "  a b  ", "a b  "},
      {'R', ' ', "  a b  ", "  a b"},
      {'R', '\\', "C:\\MAIL\\\\", "C:\\MAIL"},
      {'r', '\\', "\\\\", ""},
      {'A', 'x', "xxaxbxx", "ab"},
      {'a', ' ', " a  b ", "ab"},
      {'B', '\b', "\b\bab\b", "ab"},
      {'B', '\0', std::string("\0ab\0\0", 5), "ab"},
      {'X', ' ', "  a  ", "  a  "},
      {'1', ' ', "  a  ", "  a  "},
      {'L', ' ', "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.mode) + " [" + c.text + "]");
    EXPECT_EQ(TrimChar(c.mode, c.ch, c.text), c.expected);
  }
}

TEST(TrimChar, LongTextWithoutTheCharacterIsUnchanged) {
  const std::string text(kMaxText, 'a');
  EXPECT_EQ(TrimChar('A', 'b', text), text);
}

// Positions count from 1 and 0 means not found, so the last of 255 characters is at 255.
TEST(LastCharPos, FindsLastOccurrence) {
  EXPECT_EQ(LastCharPos('\\', "C:\\MAIL\\OUT"), 8u);
  EXPECT_EQ(LastCharPos('.', "NODOT"), 0u);
  EXPECT_EQ(LastCharPos('.', ""), 0u);
  EXPECT_EQ(LastCharPos('a', "a"), 1u);
  std::string text(kMaxText, 'x');
  text.back() = '.';
  EXPECT_EQ(LastCharPos('.', text), 255u);
  EXPECT_EQ(LastCharPos('x', text), 254u);
}

// Only spaces separate words, and runs of them count once; tab, backspace and NUL are word
// characters.
TEST(WordCount, OnlySpacesSeparate) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  const Case cases[] = {
      {"", 0},       {"    ", 0},
      {" a  b ", 2}, {"a\tb", 1},
      {"a\bb", 1},   {std::string("a\0b", 3), 1},
      {"one", 1},    {"one  two   three four", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(WordCount(c.text), c.expected);
  }
  EXPECT_EQ(WordCount(DenseWordText()), 128u);
}

// Words are numbered from 1, and the stretch keeps the spacing between them as written. A first of
// 0, a count of 0 or a first past the last word gives empty text. A count beyond the end stops at
// the last word.
TEST(ExtractWords, ReturnsStretchWithInnerSpacing) {
  struct Case {
    std::size_t first;
    std::size_t count;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {2, 2, "one  two   three four", "two   three"},
      {1, 1, "one  two   three four", "one"},
      {4, 1, "one  two   three four", "four"},
      {2, 3, "one  two   three four", "two   three four"},
      {2, 255, "one  two   three four", "two   three four"},
      {3, 5, "a b c  ", "c"},
      {1, 1, "  lead", "lead"},
      {1, 2, "  a   b   ", "a   b"},
      {4, 1, "a b c", ""},
      {0, 1, "a b c", ""},
      {1, 0, "a b c", ""},
      {2, 0, "a b c", ""},
      {1, 1, "", ""},
      {1, 1, "    ", ""},
      {1, 1, "a\tb c", "a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.count) +
                 " [" + c.text + "]");
    EXPECT_EQ(ExtractWords(c.first, c.count, c.text), c.expected);
  }
}

TEST(ExtractWords, HandlesFullLengthText) {
  const std::string dense = DenseWordText();
  ASSERT_EQ(dense.size(), kMaxText);
  EXPECT_EQ(ExtractWords(1, 1, dense), "a");
  EXPECT_EQ(ExtractWords(2, 2, dense), "a a");
  EXPECT_EQ(ExtractWords(128, 1, dense), "a");
  // 127 one-letter words with single spaces make 253 characters.
  EXPECT_EQ(ExtractWords(1, 127, dense), dense.substr(0, 253));
  EXPECT_EQ(ExtractWords(1, 128, dense), dense);
  EXPECT_EQ(ExtractWords(2, 255, dense), dense.substr(2));
  EXPECT_EQ(ExtractWords(129, 1, dense), "");

  // Words at both ends of a full-length text, with wide gaps between.
  const std::string sparse = PadRight("first  second", 251, ' ') + "last";
  ASSERT_EQ(sparse.size(), kMaxText);
  EXPECT_EQ(ExtractWords(3, 1, sparse), "last");
  EXPECT_EQ(ExtractWords(2, 255, sparse), sparse.substr(7));
  EXPECT_EQ(ExtractWords(4, 1, sparse), "");

  // Trailing spaces up to the full length are dropped from the stretch.
  const std::string padded = PadRight("x y", kMaxText, ' ');
  EXPECT_EQ(ExtractWords(2, 255, padded), "y");
  EXPECT_EQ(ExtractWords(1, 2, padded), "x y");
  EXPECT_EQ(ExtractWords(3, 1, padded), "");
}

// The whole 32-bit range is written, down to INT32_MIN.
TEST(LongToText, WritesSignedDecimal) {
  EXPECT_EQ(LongToText(-5), "-5");
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(2147483647), "2147483647");
  EXPECT_EQ(LongToText(INT32_MIN), "-2147483648");
}

// Zero gives empty text rather than 0.
TEST(HexText, WritesUpperCaseWithoutLeadingZeros) {
  EXPECT_EQ(HexText(0), "");
  EXPECT_EQ(HexText(291), "123");
  EXPECT_EQ(HexText(0xABC), "ABC");
  EXPECT_EQ(HexText(65535), "FFFF");
  EXPECT_EQ(HexText(0x10000000), "10000000");
  EXPECT_EQ(HexText(0xFFFFFFFF), "FFFFFFFF");
}

// Leading spaces are skipped, nothing may follow the number, and $ marks hex. The result is the
// low 16 bits as a signed value, so 65537 gives 1 and 2147483647 gives -1. Decimal past 2147483647
// or hex past eight significant digits gives 0, and leading zeros never count.
TEST(TextToInt, ReadsWholeNumberTexts) {
  struct Case {
    std::string text;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"12", 12},
      {"   12", 12},
      {"12 ", 0},
      {"1a", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"   ", 0},
      {"$", 0},
      {"-$", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"-$1F", -31},
      {"+$10", 16},
      {"$G", 0},
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"1 2", 0},
      {"\t12", 0},
      {"--1", 0},
      {"$ 1", 0},
      {"- 1", 0},
      {"1$2", 0},
      {"65535", -1},
      {"-1", -1},
      {"65536", 0},
      {"65537", 1},
      {"32768", -32768},
      {"2147483647", -1},
      {"-2147483647", 1},
      {"2147483648", 0},
      {"99999999999", 0},
      {"000000000002147483647", -1},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$0000000012345678", 0x5678},
      {"$100000000", 0},
      {"$123456789", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(TextToInt(c.text), c.expected);
  }
}

// Inserting, deleting or replacing a letter, or swapping two neighbours, costs 1 each, and case
// counts, so abc to ABC is 3. Each pair is checked in both orders.
TEST(EditDistance, CountsInsertsDeletesReplacesAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"OUTBOUND", "OUTBOUND", 0},
      {"OUTBOUD", "OUTBOUND", 1},
      {"FORWRAD", "FORWARD", 1},
      {"PASWORD", "PASSWORD", 1},
      {"MIAL", "MAIL", 1},
      {"LOGS", "LOG", 1},
      {"", "MODE", 4},
      {"MODE", "", 4},
      {"ZONGATES", "ZONEGATE", 2},
      {"END", "MODE", 3},
      {"abc", "ABC", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace kelvarin
