#include "msgbase/control_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvarin {
namespace {

// Message text written in caret notation: "^A" is the byte 0x01 and "^@" a
// NUL; "\r" is the carriage return.
std::string Caret(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() &&
        (text[i + 1] == 'A' || text[i + 1] == '@')) {
      bytes.push_back(text[i + 1] == 'A' ? '\x01' : '\0');
      ++i;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

// Readable form of a text for failure messages.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    if (ch == '\x01') {
      text += "^A";
    } else if (ch == '\0') {
      text += "^@";
    } else if (ch == '\r') {
      text += "\\r";
    } else {
      text.push_back(ch);
    }
  }
  return text;
}

std::string Address(const NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
         std::to_string(a.node) + "." + std::to_string(a.point);
}

// A message from 5/10 to 6/20 in the header, with zones and points in the
// header fields that must not be read, and our zone 3.
StoredMessage Loaded(const std::string& text) {
  StoredMessage message;
  message.header.origNet = 5;
  message.header.origNode = 10;
  message.header.destNet = 6;
  message.header.destNode = 20;
  message.header.origZone = 9;
  message.header.destZone = 9;
  message.header.origPoint = 9;
  message.header.destPoint = 9;
  message.defaultZone = 3;
  message.text = text;
  return message;
}

TEST(ParseControlLines, AddressesFromHeaderAndControlLines) {
  const std::string longAddress =
      "^AMSGID: " + std::string(300, '4') + ":5/10 1\r";
  const struct {
    std::string text;
    std::string orig;
    std::string dest;
  } kCases[] = {
      {"^AMSGID: 2:5/10 1a2b3c4d\r^AINTL 1:6/20 2:5/10\rHi\r^@", "2:5/10.0",
       "1:6/20.0"},
      {"Hi\r^@", "3:5/10.0", "3:6/20.0"},
      {"", "3:5/10.0", "3:6/20.0"},
      // The origin zone comes from MSGID only, never from INTL.
      {"^AINTL 1:6/20 2:5/10\r", "3:5/10.0", "1:6/20.0"},
      {"^AMSGID: 5/10 abc\r", "3:5/10.0", "3:6/20.0"},
      {"^AMSGID: 0:5/10 abc\r^AINTL 0:6/20 0:5/10\r", "3:5/10.0", "3:6/20.0"},
      // The MSGID address runs to the next space, across line ends.
      {"^AMSGID: 4:5/10\r", "4:5/10.0", "3:6/20.0"},
      // ... but at most 255 characters are collected, so no ":" is seen.
      {longAddress, "3:5/10.0", "3:6/20.0"},
      {"^AFMPT 7\r", "3:5/10.7", "3:6/20.0"},
      {"^AFMPT x\r", "3:5/10.0", "3:6/20.0"},
      {"^AFMPT 7x\r^ATOPT 12\r", "3:5/10.7", "3:6/20.12"},
      {"^ATOPT 1\r^ATOPT 2\r", "3:5/10.0", "3:6/20.2"},
      {"^ATOPT 5", "3:5/10.0", "3:6/20.5"},
      {"^ATOPT", "3:5/10.0", "3:6/20.0"},
      {"^ATOP", "3:5/10.0", "3:6/20.0"},
      // Keywords are compared with exact case.
      {"^Atopt 4\r^Aintl 1:6/20 2:5/10\r^Amsgid: 2:5/10 1\r", "3:5/10.0",
       "3:6/20.0"},
      // A 0x01 counts inside another control line and inside a body line.
      {"^APID: ^ATOPT 9\rHi ^AFMPT 4\r", "3:5/10.4", "3:6/20.9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Visible(Caret(c.text)));
    StoredMessage message = Loaded(Caret(c.text));
    ParseControlLines(message);
    EXPECT_EQ(Address(message.origAddress), c.orig);
    EXPECT_EQ(Address(message.destAddress), c.dest);
  }
}

TEST(ParseControlLines, ClearsOnlyThePacketPassword) {
  StoredMessage message = Loaded("Hi\r");
  message.packetHeader.fill(0xAA);
  ParseControlLines(message);
  for (std::size_t i = 0; i < kPacketHeaderSize; ++i) {
    const bool password =
        i >= kPacketPassword && i < kPacketPassword + kPacketPasswordSize;
    EXPECT_EQ(message.packetHeader[i], password ? 0 : 0xAA) << "offset " << i;
  }
}

TEST(IsNetmailText, FalseOnlyForTextStartingWithArea) {
  const struct {
    std::string text;
    bool netmail;
  } kCases[] = {
      {"AREA:FIDONEWS\r", false}, {"AREA:", false}, {"Area:FIDONEWS\r", true},
      {" AREA:X", true},          {"AREA", true},   {"", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    StoredMessage message;
    message.text = c.text;
    EXPECT_EQ(IsNetmailText(message), c.netmail);
  }
}

TEST(RebuildControlLines, OrdersLinesAndWritesFreshAddressing) {
  const NetAddress zone1 = {1, 4, 5, 0};
  const NetAddress zone2 = {2, 4, 5, 0};
  const NetAddress point6 = {1, 2, 3, 6};
  const NetAddress node = {1, 2, 3, 0};
  const std::string longLine = "^APID: " + std::string(300, 'x') + "\r";
  const struct {
    std::string text;
    NetAddress orig;
    NetAddress dest;
    std::string expected;
  } kCases[] = {
      {"^APID: X\rHello\r^AVia a\r^AINTL 1:2/3 1:4/5\r^@", zone1, point6,
       "^ATOPT 6\r^APID: X\rHello\r^AVia a\r^@"},
      {"^APID: X\rHello\r^AVia a\r^AINTL 1:2/3 1:4/5\r^@", zone2, node,
       "^AINTL 1:2/3 2:4/5\r^APID: X\rHello\r^AVia a\r^@"},
      {"^APID: X\r^AMSGID: 2:4/5 1\rHello\r^AMSGID: 2:4/5 2\r",
       {2, 4, 5, 7},
       point6,
       "^AMSGID: 2:4/5 1\r^AMSGID: 2:4/5 2\r^AINTL 1:2/3 2:4/5\r^AFMPT 7\r"
       "^ATOPT 6\r^APID: X\rHello\r"
       "^@"},
      // Old addressing lines go even when no new ones are called for.
      {"^AFMPT 3\r^ATOPT 4\r^AINTL 1:1/1 2:2/2\rX\r^@", zone1, node, "X\r^@"},
      // Via is found in any case, PATH and the other keywords in exact case.
      {"^AvIa b\r^Apath 1\r^Atopt 2\r^APATH 2\rBody\r^AVIA c\r", zone1, node,
       "^Apath 1\r^Atopt 2\rBody\r^AvIa b\r^APATH 2\r^AVIA c\r^@"},
      // A 0x01 in a body line takes the rest of the line with it.
      {"Hi ^AFLAGS X\rBye\r^@", zone1, node, "^AFLAGS X\rHi Bye\r^@"},
      // A 0x01 inside a control line belongs to that line.
      {"^APID ^AX\rB\r", zone1, node, "^APID ^AX\rB\r^@"},
      {"Body\r^AVia x", zone1, node, "Body\r^AVia x\r^@"},
      {longLine + "Body\r", zone1, node, longLine + "Body\r^@"},
      // NULs go everywhere; only the final one is written.
      {"^APID:^@ X\rHe^@llo\r^@^@", zone1, node, "^APID: X\rHello\r^@"},
      {"^A\r^AMSGID\r", zone1, node, "^A\r^AMSGID\r^@"},
      {"", zone1, node, "^@"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Visible(Caret(c.text)));
    StoredMessage message;
    message.text = Caret(c.text);
    message.origAddress = c.orig;
    message.destAddress = c.dest;
    RebuildControlLines(message);
    EXPECT_EQ(Visible(message.text), Visible(Caret(c.expected)));
  }
}

TEST(RebuildControlLines, ReusesWorkBuffersBetweenMessages) {
  StoredMessage message;
  message.text = Caret("^APID: long\r^AVia long\r" + std::string(500, 'x'));
  RebuildControlLines(message);
  message.text = Caret("^APATH 1\rHi\r");
  message.origAddress = {2, 1, 1, 0};
  message.destAddress = {1, 1, 1, 0};
  RebuildControlLines(message);
  EXPECT_EQ(Visible(message.text),
            Visible(Caret("^AINTL 1:1/1 2:1/1\rHi\r^APATH 1\r^@")));
}

}  // namespace
}  // namespace kelvarin
