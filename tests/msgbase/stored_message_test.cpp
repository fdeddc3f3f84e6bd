/*
 * Tests the stored message layer: the fixed 190-byte header image produced by EncodeHeader and
 * read by DecodeHeader, the packet and packed headers built by PreparePacketHeaders, the attribute
 * bits, SetViaLine, and loading, writing and deleting message files through DosFileSystem over a
 * fake host. LoadMessage returns a reason string for a file it passes over and throws IoStop for
 * failures that end the run. Files are loaded before the header or text is changed and written
 * back, so the file tests follow that order.
 */
#include "msgbase/stored_message.h"

#include <gtest/gtest.h>

#include "platform/dos/io_stop.h"
#include "testutil/fake_host_fs.h"
#include "testutil/message_files.h"

namespace kelvarin {

namespace {

// Each 16-bit number has distinct high and low bytes, so the encoding shows both byte order and
// field position, e.g. timesRead 0x0102 appears as 02 01.
MessageHeader SampleHeader() {
  MessageHeader h;
  SetField(h.fromUserName, "Jane Doe");
  SetField(h.toUserName, "Pat User");
  SetField(h.subject, "Hello");
  SetField(h.DateTime, "05 Jan 93  14:07:33");
  h.timesRead = 0x0102;
  h.destNode = 5;
  h.origNode = 1;
  h.cost = 0x0304;
  h.origNet = 300;
  h.destNet = 234;
  h.destZone = 0x0506;
  h.origZone = 0x0708;
  h.destPoint = 0x090A;
  h.origPoint = 0x0B0C;
  h.replyTo = 0x0D0E;
  h.Attribute = 0x0891;
  h.nextReply = 0xFFEE;
  return h;
}

std::string Bytes(const std::uint8_t* data, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

TEST(MessageHeader, LayoutByteByByte) {
  std::array<std::uint8_t, kMessageHeaderSize> bytes =
      EncodeHeader(SampleHeader());
  std::string b = Bytes(bytes.data(), bytes.size());
  // Names at 0 and 36 take 36 bytes each, the subject at 72 takes 72, the date at 144 takes 20,
  // then thirteen little-endian words fill 164 to 189: timesRead, destNode, origNode, cost,
  // origNet (300 as 2c 01), destNet, destZone, origZone, destPoint, origPoint, replyTo, Attribute
  // and nextReply.
  EXPECT_EQ(b.substr(0, 36), std::string("Jane Doe") + std::string(28, '\0'));
  EXPECT_EQ(b.substr(36, 8), "Pat User");
  EXPECT_EQ(b.substr(72, 6), std::string("Hello\0", 6));
  EXPECT_EQ(b.substr(144, 20), std::string("05 Jan 93  14:07:33\0", 20));
  EXPECT_EQ(
      b.substr(164),
      std::string("\x02\x01\x05\x00\x01\x00\x04\x03\x2c\x01\xea\x00"
                  "\x06\x05\x08\x07\x0a\x09\x0c\x0b\x0e\x0d\x91\x08\xee\xff",
                  26));
  MessageHeader back = DecodeHeader(bytes.data());
  // Decoding and encoding again must reproduce every byte.
  EXPECT_EQ(EncodeHeader(back), bytes);
}

TEST(PreparePacketHeaders, ImagesByteByByte) {
  StoredMessage m;
  m.header = SampleHeader();
  m.origAddress = {1, 300, 1, 0};
  m.destAddress = {1, 234, 5, 6};
  m.packetHeader.fill(0xAA);  // date and password must stay untouched
  PreparePacketHeaders(m);
  std::string p = Bytes(m.packetHeader.data(), m.packetHeader.size());
  // The first four bytes carry origNode 1 and destNode 5, little-endian.
  EXPECT_EQ(p.substr(0, 4), std::string("\x01\x00\x05\x00", 4));
  // Bytes 4 to 15 keep the 0xAA fill: the date is written separately by DatePacketHeader.
  EXPECT_EQ(p.substr(4, 12), std::string(12, '\xaa'));
  EXPECT_EQ(p.substr(16, 10),
            std::string("\x00\x00\x02\x00\x2c\x01\xea\x00\xfe\x01", 10));
  // Bytes 26 to 33 also keep their fill.
  EXPECT_EQ(p.substr(26, 8), std::string(8, '\xaa'));
  EXPECT_EQ(p.substr(34),
            std::string("\x01\x00\x01\x00\x00\x00\x00\x01\x00\x32\x01\x00"
                        "\x01\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00",
                        24));
  // A leading word 2, then the sample's origNode, destNode, origNet, destNet, Attribute and cost,
  // each little-endian.
  EXPECT_EQ(
      Bytes(m.packedHeader.data(), m.packedHeader.size()),
      std::string("\x02\x00\x01\x00\x05\x00\x2c\x01\xea\x00\x91\x08\x04\x03",
                  14));
}

TEST(Attributes, SetClearAndTestSingleBits) {
  StoredMessage m;
  m.header.Attribute = 0x0002;
  // Setting ORs the mask in (0x0002 | 0x0091 = 0x0093); clearing removes only the bits of the
  // mask, giving back 0x0091.
  SetAttribute(0x0091, true, m);
  EXPECT_EQ(m.header.Attribute, 0x0093);
  SetAttribute(0x0002, false, m);
  EXPECT_EQ(m.header.Attribute, 0x0091);

  struct Case {
    bool (*test)(const StoredMessage&);
    std::uint16_t bit;
  } cases[] = {{IsCrash, 0x0002},         {IsReceived, 0x0004},
               {IsSent, 0x0008},          {IsFileAttached, 0x0010},
               {IsInTransit, 0x0020},     {IsKillSent, 0x0080},
               {IsHoldForPickup, 0x0200}, {IsFileRequest, 0x0800}};
  // Each test is checked with every bit set and with only its own bit cleared, so it must depend
  // on that one bit.
  for (const Case& c : cases) {
    m.header.Attribute = 0xFFFF;
    EXPECT_TRUE(c.test(m)) << c.bit;
    m.header.Attribute = static_cast<std::uint16_t>(0xFFFF & ~c.bit);
    EXPECT_FALSE(c.test(m)) << c.bit;
  }
}

TEST(SetViaLine, AddsCarriageReturnAndNulOrClears) {
  StoredMessage m;
  // A CR and a NUL are added behind the given text; an empty text leaves viaLine empty, with
  // nothing added.
  SetViaLine("\x01Via x", m);
  EXPECT_EQ(m.viaLine, std::string("\x01Via x\r\0", 8));
  SetViaLine("", m);
  EXPECT_EQ(m.viaLine, "");
}

class StoredMessageFileTest : public ::testing::Test {
 protected:
  StoredMessageFileTest() { host_.AddDirectory("/mail"); }

  std::string HeaderBytes() {
    std::array<std::uint8_t, kMessageHeaderSize> h =
        EncodeHeader(SampleHeader());
    return Bytes(h.data(), h.size());
  }

  FakeHostFileSystem host_;
  // Declared after host_, so the reference it keeps is taken from an already built host.
  DosFileSystem files_{host_, DriveMap()};
  StoredMessage message_;
};

TEST_F(StoredMessageFileTest, LoadsHeaderWholeTextAndFileDate) {
  std::string text = "\x01MSGID: 2:5/10 1a2b\rHello\r" +
                     std::string(20000, 'x') + std::string(1, '\0');
  host_.AddFile("/mail/12.msg", HeaderBytes() + text,
                LocalTime{1991, 1, 5, 14, 7, 33});
  message_.defaultZone = 1;
  // The upper-case DOS name reaches the lower-case host file, and fileName keeps the name exactly
  // as passed.
  LoadMessage("C:\\MAIL\\12.MSG", message_, files_);
  DatePacketHeader(message_);
  EXPECT_EQ(message_.fileName, "C:\\MAIL\\12.MSG");
  EXPECT_EQ(message_.text, text);
  // The text does not start with "AREA:", so the message counts as netmail; the origin zone 2
  // comes from the MSGID line and the destination zone from defaultZone.
  EXPECT_TRUE(message_.isNetmail);
  EXPECT_EQ(FormatAddress(message_.origAddress), "2:300/1.0");
  EXPECT_EQ(FormatAddress(message_.destAddress), "1:234/5.0");
  // Year in full, month from 0, even seconds.
  EXPECT_EQ(
      Bytes(&message_.packetHeader[4], 12),
      std::string("\xc7\x07\x00\x00\x05\x00\x0e\x00\x07\x00\x20\x00", 12));
}

TEST_F(StoredMessageFileTest, HeaderOnlyFileAndEchomail) {
  host_.AddFile("/mail/1.msg", HeaderBytes());
  LoadMessage("/mail/1.msg", message_, files_);
  EXPECT_EQ(message_.text.size(), 0u);
  EXPECT_TRUE(message_.isNetmail);
  host_.AddFile("/mail/2.msg", HeaderBytes() + "AREA:FIDO\r");
  LoadMessage("/mail/2.msg", message_, files_);
  // A text starting with "AREA:" marks the message as echomail.
  EXPECT_FALSE(message_.isNetmail);
}

TEST_F(StoredMessageFileTest,
       FilesThatAreNoMessagesOrUnreadableAreSkippedAndMissingOneStops) {
  // 189 bytes is one short of a header.
  host_.AddFile("/mail/3.msg", std::string(189, 'x'));
  host_.AddFile("/mail/5.msg", HeaderBytes());
  host_.AddDirectory("/mail/6.msg");
  EXPECT_EQ(LoadMessage("/mail/3.msg", message_, files_),
            "shorter than a message header");
  // A file passed over is left as it was.
  EXPECT_EQ(host_.Contents("/mail/3.msg"), std::string(189, 'x'));
  EXPECT_EQ(LoadMessage("/mail/6.msg", message_, files_), "Is a directory");
  try {
    // A missing file stops the run with code 2 instead of being passed over.
    LoadMessage("/mail/4.msg", message_, files_);
    ADD_FAILURE();
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 2);
  }
  // A message this user may not open for update (it could not be written
  // back) or that the disk cannot give is not loaded: it is passed over
  // with why. No descriptors left would fail every message alike: that
  // stops the run.
  host_.FailOn("Open", "/mail/5.msg", EACCES);
  EXPECT_EQ(LoadMessage("/mail/5.msg", message_, files_),
            "cannot be opened: Permission denied");
  host_.FailOn("Open", "/mail/5.msg", EIO);
  EXPECT_EQ(LoadMessage("/mail/5.msg", message_, files_),
            "cannot be opened: Input/output error");
  host_.FailOn("ReadFile", "/mail/5.msg", EIO);
  EXPECT_EQ(LoadMessage("/mail/5.msg", message_, files_),
            "cannot be read: Input/output error");
  EXPECT_EQ(host_.Contents("/mail/5.msg"), HeaderBytes());
  host_.FailOn("Open", "/mail/5.msg", EMFILE);
  try {
    LoadMessage("/mail/5.msg", message_, files_);
    ADD_FAILURE();
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 100);
  }
}

TEST_F(StoredMessageFileTest, WriteWithoutTextChangesOnlyTheHeader) {
  std::string text = "Body stays\r";
  host_.AddFile("/mail/5.msg", HeaderBytes() + text);
  LoadMessage("/mail/5.msg", message_, files_);
  SetAttribute(kSent | kInTransit, true, message_);
  message_.text = "changed in memory";
  // With false only the header is rewritten; the text in memory is not written and the body on
  // disk stays as loaded.
  WriteMessage(false, message_, files_);
  std::string after = host_.Contents("/mail/5.msg");
  EXPECT_EQ(after.substr(kMessageHeaderSize), text);
  EXPECT_EQ(DecodeHeader(reinterpret_cast<const std::uint8_t*>(after.data()))
                .Attribute,
            0x0891 | kSent | kInTransit);

  message_.fileName = "/mail/124.MSG";
  // With true the header and the text in memory are written to the new name, which the host holds
  // in lower case.
  WriteMessage(true, message_, files_);
  EXPECT_EQ(host_.Contents("/mail/124.msg").substr(kMessageHeaderSize),
            "changed in memory");
  DeleteMessage(message_, files_);
  EXPECT_FALSE(host_.Exists("/mail/124.msg"));
}

}  // namespace kelvarin
