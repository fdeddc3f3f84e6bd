/*
 * Checks that WalkPacketChain follows a packet's header and packed messages, reporting a state,
 * the count of complete messages and the offset just past the last complete one. Helpers build a
 * 58-byte header and packed messages field by field, and a table of byte strings gives the
 * expected result of each. Only a header followed by complete messages and a two-NUL end marker is
 * kSound. A cut message, a NUL run, a bad type word, an overlong field or bytes after the marker
 * give kBroken, with the count and end taken before the damage. A second test checks the overload
 * that collects the DateTime of each complete message.
 */
#include "routing/packet_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/message_files.h"

namespace kelvarin {

namespace {

// A packet header of type 2; the other fields do not matter to the walk.
std::string Header() {
  // Every byte but the type stays NUL, so the test relies on the type byte alone; the "NULs only"
  // case shows that a zero there is not taken as a header.
  std::string header(58, '\0');
  header[18] = 2;
  return header;
}

// A packed message with the given strings, each written with its NUL.
std::string Packed(const std::string& to = "Ann Other",
                   const std::string& dateTime = "01 Dec 26  09:10:20",
                   const std::string& subject = "Hello",
                   const std::string& text = "Hi Ann\r") {
  // The fixed part is 14 bytes: the type word and 12 filler bytes. The "cut in its fixed part"
  // case ends at byte 9, inside it.
  std::string packed = Le16(2) + std::string(12, '\x07');
  // The strings are written in packet order, DateTime first, which is not the parameter order; the
  // sender is always "John Doe", 9 bytes with its NUL.
  for (const std::string& field :
       {dateTime, to, std::string("John Doe"), subject, text}) {
    packed += field;
    packed += '\0';
  }
  return packed;
}

// Two NULs where a message type would begin end a sound chain.
const std::string kMarker(2, '\0');

}  // namespace

TEST(WalkPacketChain, FindsTheCompleteMessagesAndWhereTheyEnd) {
  const std::string one = Packed();
  const std::string two = Packed("Bob", "02 Dec 26  10:00:00", "Re: Hello",
                                 "Long text\r\x01Via x\r");
  // The end of a complete message is the header size plus every packed byte before it, so a broken
  // case is expected to stop exactly here.
  const std::size_t afterOne = 58 + one.size();
  const std::size_t afterTwo = afterOne + two.size();
  struct Case {
    const char* name;
    std::string bytes;
    PacketState state;
    std::size_t messages;
    // 0 when no header is accepted, 58 when the header is followed by no complete message.
    std::size_t end;
  } cases[] = {
      {"sound packet", Header() + one + two + kMarker, PacketState::kSound, 2,
       afterTwo},
      {"header only with marker", Header() + kMarker, PacketState::kSound, 0,
       58},
      {"fields filled to their limits",
       Header() +
           Packed(std::string(35, 'T'), std::string(19, 'D'),
                  std::string(71, 'S')) +
           kMarker,
       PacketState::kSound, 1, 58 + 14 + 20 + 36 + 9 + 72 + 8},
      {"header only without marker", Header(), PacketState::kBroken, 0, 58},
      {"message without the end marker", Header() + one, PacketState::kBroken,
       1, afterOne},
      {"one byte of the end marker", Header() + one + '\0',
       PacketState::kBroken, 1, afterOne},
      {"message cut in its fixed part", Header() + one + two.substr(0, 9),
       PacketState::kBroken, 1, afterOne},
      {"message cut in its strings", Header() + one + two.substr(0, 30),
       PacketState::kBroken, 1, afterOne},
      {"message cut in its text",
       Header() + one + two.substr(0, two.size() - 1), PacketState::kBroken, 1,
       afterOne},
      {"NUL run after the last message",
       Header() + one + two + std::string(300, '\0'), PacketState::kBroken, 2,
       afterTwo},
      {"NUL run ending in a message type",
       Header() + one + std::string(200, '\0') + Le16(2), PacketState::kBroken,
       1, afterOne},
      {"garbage after the end marker", Header() + one + kMarker + "junk",
       PacketState::kBroken, 1, afterOne},
      {"bad type word", Header() + one + Le16(1) + two.substr(2) + kMarker,
       PacketState::kBroken, 1, afterOne},
      {"text bytes where a message should begin",
       Header() + one + "Hi there" + kMarker, PacketState::kBroken, 1,
       afterOne},
      {"DateTime without NUL within 20 bytes",
       Header() + one + Packed("Bob", std::string(20, 'D')) + kMarker,
       PacketState::kBroken, 1, afterOne},
      {"toUserName without NUL within 36 bytes",
       Header() + one + Packed(std::string(36, 'T')) + kMarker,
       PacketState::kBroken, 1, afterOne},
      {"subject without NUL within 72 bytes",
       Header() + Packed("Bob", "01 Dec 26  09:10:20", std::string(72, 'S')) +
           kMarker,
       PacketState::kBroken, 0, 58},
      {"shorter than a header", Header().substr(0, 57), PacketState::kCutShort,
       0, 0},
      {"header of another packet type", std::string(58, 'x') + one + kMarker,
       PacketState::kNoPacketHeader, 0, 0},
      {"NULs only", std::string(400, '\0'), PacketState::kNoPacketHeader, 0, 0},
  };
  // SCOPED_TRACE names the failing case, since every case runs in this single test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketChain chain = WalkPacketChain(c.bytes);
    EXPECT_EQ(chain.state, c.state);
    EXPECT_EQ(chain.messages, c.messages);
    EXPECT_EQ(chain.end, c.end);
  }
}

// A message cut 3 bytes short of its end adds no date, and dates left in the vector beforehand are
// dropped.
TEST(WalkPacketChain, GivesTheDatesOfTheCompleteMessagesOnly) {
  const std::string cut = Packed("Cut", "03 Dec 26  11:00:00");
  std::vector<std::string> dates{"left from before"};
  PacketChain chain = WalkPacketChain(
      Header() + Packed() + Packed("Bob", "02 Dec 26  10:00:00") +
          cut.substr(0, cut.size() - 3),
      dates);
  EXPECT_EQ(chain.state, PacketState::kBroken);
  EXPECT_EQ(dates, (std::vector<std::string>{"01 Dec 26  09:10:20",
                                             "02 Dec 26  10:00:00"}));
  // Input shorter than a header still clears the vector.
  WalkPacketChain("PK", dates);
  EXPECT_TRUE(dates.empty());
}

}  // namespace kelvarin
