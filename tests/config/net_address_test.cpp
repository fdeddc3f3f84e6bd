/*
 * Tests the FTN address helpers. FormatAddress writes zone:net/node.point as unsigned numbers.
 * ParseAddressText reads each field from the text between the first ':', '/' and '.'.
 * ParseOurAddress fills in zone 1 and point 0, and CompleteAddressText fills the missing parts of
 * a relative address from defaults. The remaining cases cover the empty, same-address and point-of
 * comparisons.
 */
#include "config/net_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin {
namespace {

void ExpectAddress(const NetAddress& actual, const NetAddress& expected) {
  EXPECT_EQ(actual.zone, expected.zone);
  EXPECT_EQ(actual.net, expected.net);
  EXPECT_EQ(actual.node, expected.node);
  EXPECT_EQ(actual.point, expected.point);
}

TEST(FormatAddress, WritesAllFourFieldsUnsigned) {
  EXPECT_EQ(FormatAddress({1, 234, 5, 0}), "1:234/5.0");
  EXPECT_EQ(FormatAddress({1, 234, 5, 6}), "1:234/5.6");
  EXPECT_EQ(FormatAddress({0, 0, 0, 0}), "0:0/0.0");
  EXPECT_EQ(FormatAddress({65535, 65535, 65535, 65535}),
            "65535:65535/65535.65535");
}

// Numbers wrap to 16 bits, so -1 gives 65535 and 65536 gives 0. A field is cut to five characters
// first: 99999999 becomes 99999, which wraps to 34463. Trailing text after the point gives 0, and
// without a '.' the node is 0. Leading blanks are allowed, and a '$' prefix reads hex, so $FF
// gives 255.
TEST(ParseAddressText, ReadsFieldsByFirstSeparatorPositions) {
  struct Case {
    std::string text;
    NetAddress expected;
  };
  const Case cases[] = {
      {"1:234/5.6", {1, 234, 5, 6}},
      {"2:345/6.0", {2, 345, 6, 0}},
      {"1:-1/5.0", {1, 65535, 5, 0}},
      {"1:65535/65536.0", {1, 65535, 0, 0}},
      {"1:234/5.99999999", {1, 234, 5, 34463}},
      {"1:234/5.123456", {1, 234, 5, 12345}},
      {"1:234/5.6 extra", {1, 234, 5, 0}},
      {"1:234/5.6 ", {1, 234, 5, 0}},
      {"234/5.6", {0, 234, 5, 6}},
      {"1:234/ABC.0", {1, 234, 0, 0}},
      {"1:234/5.", {1, 234, 5, 0}},
      {"1:234/5", {1, 234, 0, 0}},
      {"1::234/5.0", {1, 0, 5, 0}},
      {"", {0, 0, 0, 0}},
      {"HOLD", {0, 0, 0, 0}},
      {" 1: 234/ 5. 6", {1, 234, 5, 6}},
      {"$A:$10/$FF.$1", {10, 16, 255, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectAddress(ParseAddressText(c.text), c.expected);
  }
}

// With no '/', as in "5", net and node stay 0.
TEST(ParseOurAddress, DefaultsZoneOneAndPointZero) {
  struct Case {
    std::string value;
    NetAddress expected;
  };
  const Case cases[] = {
      {"1:234/5", {1, 234, 5, 0}}, {"234/5", {1, 234, 5, 0}},
      {"2:345/6", {2, 345, 6, 0}}, {"1:234/5.6", {1, 234, 5, 6}},
      {"234/5.6", {1, 234, 5, 6}}, {"5", {1, 0, 0, 0}},
      {"", {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectAddress(ParseOurAddress(c.value), c.expected);
  }
}

// A text with a zone but no node, such as 2:345, completes to an empty string. HOLD and END are
// kept only when upper-case; other words are taken as the node text, giving 1:234/hold.0.
TEST(CompleteAddressText, FillsMissingPartsFromDefaults) {
  const NetAddress defaults{1, 234, 5, 0};
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"2:345/6.7", "2:345/6.7"},
      {"2:345/6", "2:345/6.0"},
      {"345/6", "1:345/6.0"},
      {"345/6.7", "1:345/6.7"},
      {"6.7", "1:234/6.7"},
      {".7", "1:234/5.7"},
      {"6", "1:234/6.0"},
      {"2:345", ""},
      {"2:345.1", ""},
      {"HOLD", "HOLD"},
      {"END", "END"},
      {"hold", "1:234/hold.0"},
      {"End", "1:234/End.0"},
      {"ABC", "1:234/ABC.0"},
      {"", "1:234/.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompleteAddressText(c.text, defaults), c.expected);
  }
}

TEST(CompleteAddressText, WritesDefaultsUnsigned) {
  // A defaults value of 65535 must be written as 65535, not -1.
  const NetAddress defaults{65535, 65535, 65535, 0};
  EXPECT_EQ(CompleteAddressText(".1", defaults), "65535:65535/65535.1");
}

TEST(AddressTests, CompareFields) {
  EXPECT_TRUE(IsEmptyAddress({0, 0, 0, 0}));
  // The zone is ignored: only net, node and point make an address non-empty.
  EXPECT_TRUE(IsEmptyAddress({3, 0, 0, 0}));
  EXPECT_FALSE(IsEmptyAddress({0, 0, 0, 1}));
  EXPECT_FALSE(IsEmptyAddress({0, 0, 1, 0}));
  EXPECT_FALSE(IsEmptyAddress({0, 1, 0, 0}));

  EXPECT_TRUE(SameAddress({1, 234, 5, 6}, {1, 234, 5, 6}));
  EXPECT_FALSE(SameAddress({1, 234, 5, 6}, {2, 234, 5, 6}));
  EXPECT_FALSE(SameAddress({1, 234, 5, 6}, {1, 235, 5, 6}));
  EXPECT_FALSE(SameAddress({1, 234, 5, 6}, {1, 234, 6, 6}));
  EXPECT_FALSE(SameAddress({1, 234, 5, 6}, {1, 234, 5, 7}));
}

// The first address must have a non-zero point and the same zone, net and node as the second; the
// second address's point does not matter.
TEST(IsPointOf, NeedsSameNodeAndNonZeroPoint) {
  struct Case {
    NetAddress a;
    NetAddress b;
    bool expected;
  };
  const Case cases[] = {
      {{1, 234, 5, 6}, {1, 234, 5, 0}, true},
      {{1, 234, 5, 6}, {1, 234, 5, 9}, true},
      {{1, 234, 5, 6}, {1, 234, 5, 6}, true},
      {{1, 234, 5, 0}, {1, 234, 5, 0}, false},
      {{1, 234, 6, 1}, {1, 234, 5, 0}, false},
      {{1, 235, 5, 1}, {1, 234, 5, 0}, false},
      {{2, 234, 5, 1}, {1, 234, 5, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatAddress(c.a) + " of " + FormatAddress(c.b));
    EXPECT_EQ(IsPointOf(c.a, c.b), c.expected);
  }
}

}  // namespace
}  // namespace kelvarin
