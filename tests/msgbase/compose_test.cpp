/*
 * Tests ComposeMessage, which fills a StoredMessage's header and text for a new message, and
 * AppendText, which adds text after what ComposeMessage wrote. Each test starts from Used(), a
 * record whose every composed field holds earlier data, so any field the function fails to
 * overwrite shows up as a mismatch. Field and NulFilled compare fixed-width char arrays across
 * their whole width, trailing NULs included, so a field that is cut, left unterminated or only
 * partly cleared is caught. The cases cover name and subject trimming and cutting, the
 * two-digit-year date, the header numbers, and the INTL, FMPT and TOPT addressing lines.
 */
#include "msgbase/compose.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace kelvarin {
namespace {

template <std::size_t N>
std::string Field(const std::array<char, N>& field) {
  // Takes all N bytes instead of stopping at the first NUL, so bytes left behind the text take
  // part in the comparison.
  return std::string(field.data(), N);
}

// The expected field: the text followed by NULs to the field's width.
std::string NulFilled(std::string_view text, std::size_t width) {
  std::string field(text);
  // Pads with NULs to the width, e.g. ("Pat", 36) gives 3 letters and 33 NULs; callers pass texts
  // no longer than the width.
  field.resize(width, '\0');
  return field;
}

// Point 0 in the origin means no FMPT line is expected when it is used as the origin.
const NetAddress kOrigin = {1, 2, 3, 0};
// Fields in the order year, month, day, hour, minute, second; this one is expected to give "05 Mar
// 05  08:07:09".
const LocalTime kNow = LocalTime{2005, 3, 5, 8, 7, 9};

// A record holding an earlier message in every field ComposeMessage sets.
StoredMessage Used() {
  StoredMessage message;
  message.header.fromUserName.fill('x');
  message.header.toUserName.fill('x');
  message.header.subject.fill('x');
  message.header.DateTime.fill('x');
  message.header.timesRead = 1;
  message.header.cost = 2;
  message.header.destZone = 3;
  message.header.origZone = 4;
  message.header.destPoint = 5;
  message.header.origPoint = 6;
  message.header.replyTo = 7;
  message.header.Attribute = 0xFFFF;
  message.header.nextReply = 8;
  // A leftover MSGID line in the text would reveal a composer that appends instead of replacing.
  message.text = "\x01MSGID: 9:9/9 1\rold text\r";
  return message;
}

TEST(ComposeMessage, NameAndSubjectFieldsAreTrimmedAndCut) {
  const std::string forty(40, 'n');
  const std::string eighty(80, 's');
  const struct {
    std::string given;
    std::string stored;  // in a 36-byte name field
  } kNames[] = {
      {"Kelvarin on 1:2/3.0", "Kelvarin on 1:2/3.0"},
      {forty, forty.substr(0, 35)},
      {"  Pat User  ", "Pat User"},
      {std::string("\0 Pat \0", 7), "Pat"},
      {" \bPat\b ", "Pat"},
      // Backspaces go after the spaces, so a space behind one stays.
      {"\b Pat", " Pat"},
      {"", ""},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.given);
    StoredMessage message = Used();
    // The same string goes in as both sender and recipient, so both 36-byte name fields are
    // checked against one expectation; e.g. 40 'n's come back as 35, keeping at least one NUL.
    ComposeMessage(c.given, c.given, eighty, kOrigin, kOrigin, kNow, message);
    EXPECT_EQ(Field(message.header.fromUserName), NulFilled(c.stored, 36));
    EXPECT_EQ(Field(message.header.toUserName), NulFilled(c.stored, 36));
    // An 80-character subject is cut to 71, leaving the 72-byte field NUL-terminated.
    EXPECT_EQ(Field(message.header.subject),
              NulFilled(eighty.substr(0, 71), 72));
  }
}

// The year keeps only its last two digits (1991 gives 91, 2000 gives 00), with two spaces before
// the time: 19 characters plus a NUL in a 20-byte field.
TEST(ComposeMessage, DateTimeFieldHasTwoDigitYear) {
  const struct {
    LocalTime now;
    std::string stored;
  } kCases[] = {
      {kNow, "05 Mar 05  08:07:09"},
      {LocalTime{1991, 12, 31, 23, 59, 58}, "31 Dec 91  23:59:58"},
      {LocalTime{2000, 1, 1, 0, 0, 0}, "01 Jan 00  00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    StoredMessage message = Used();
    ComposeMessage("a", "b", "c", kOrigin, kOrigin, c.now, message);
    EXPECT_EQ(Field(message.header.DateTime), NulFilled(c.stored, 20));
  }
}

TEST(ComposeMessage, HeaderNumbersFromAddressesOthersZero) {
  StoredMessage message = Used();
  message.fileName = "C:\\MAIL\\7.MSG";
  message.defaultZone = 1;
  message.isNetmail = false;
  message.packetHeader.fill(0xAA);
  const NetAddress origin = {1, 2, 3, 4};
  const NetAddress destination = {5, 6, 7, 8};
  ComposeMessage("a", "b", "c", origin, destination, kNow, message);

  const MessageHeader& h = message.header;
  EXPECT_EQ(h.origNet, 2);
  EXPECT_EQ(h.origNode, 3);
  EXPECT_EQ(h.destNet, 6);
  EXPECT_EQ(h.destNode, 7);
  // Used() set every one of these nonzero, Attribute even to 0xFFFF, so each must have been
  // cleared.
  for (std::uint16_t zero :
       {h.timesRead, h.cost, h.destZone, h.origZone, h.destPoint, h.origPoint,
        h.replyTo, h.Attribute, h.nextReply}) {
    EXPECT_EQ(zero, 0);
  }
  EXPECT_TRUE(SameAddress(message.origAddress, origin));
  EXPECT_TRUE(SameAddress(message.destAddress, destination));
  EXPECT_EQ(message.fileName, "C:\\MAIL\\7.MSG");
  EXPECT_EQ(message.defaultZone, 1);
  EXPECT_FALSE(message.isNetmail);
  // ComposeMessage leaves the record's file name, zone, netmail flag and packet header alone; one
  // packet byte stands for the whole header.
  EXPECT_EQ(message.packetHeader[kPacketYear], 0xAA);
}

// INTL is written as destination then origin when the zones differ, FMPT for a nonzero origin
// point, TOPT for a nonzero destination point, in that order; the literal is split after \x01 so
// the hex escape does not swallow the F of FMPT.
TEST(ComposeMessage, TextHoldsOnlyTheAddressingLines) {
  const struct {
    NetAddress origin;
    NetAddress destination;
    std::string text;
  } kCases[] = {
      {kOrigin, {1, 2, 3, 4}, "\x01TOPT 4\r"},
      {kOrigin, {2, 5, 6, 0}, "\x01INTL 2:5/6 1:2/3\r"},
      {kOrigin, {1, 4, 5, 0}, ""},
      {{1, 2, 3, 7},
       {2, 5, 6, 8},
       "\x01INTL 2:5/6 1:2/3\r\x01"
       "FMPT 7\r\x01TOPT 8\r"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    StoredMessage message = Used();
    ComposeMessage("a", "b", "c", c.origin, c.destination, kNow, message);
    // Equality with the expected text also proves the old MSGID line is gone.
    EXPECT_EQ(message.text, c.text);
  }
}

TEST(AppendText, AddsBehindTheAddressingLines) {
  StoredMessage message = Used();
  ComposeMessage("a", "b", "c", kOrigin, {1, 2, 3, 4}, kNow, message);
  AppendText("Hello\r", message);
  // The explicit length is needed because a string_view built from the literal "\0" alone would be
  // empty.
  AppendText(std::string_view("\0", 1), message);
  // 15 bytes: 8 for "\x01TOPT 4\r", 6 for "Hello\r" and the final NUL.
  EXPECT_EQ(message.text, std::string("\x01TOPT 4\rHello\r\0", 15));
}

}  // namespace
}  // namespace kelvarin
