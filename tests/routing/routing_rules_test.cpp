/*
 * Table-driven checks of the routing rules against our node 1:234/5.0: the NAMES key taken from
 * the addressee field, which messages a run takes up, how NAMES entries move the destination and
 * rewrite the addressee, which messages count as passing through, how a route is chosen, and how a
 * packet password lands in the packet header. Each case builds a fresh message through the helpers
 * below, with a fixed sender and, unless given, an origin outside our net, so the cases share
 * nothing but our address.
 */
#include "routing/routing_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_format.h"
#include "support/text.h"
#include "testutil/message_files.h"

namespace kelvarin {

namespace {

// Our node 1:234/5.0 in MODE Node with ZONEGATE on, and Pat User at our
// point 6.
const NetAddress kOurAddress = ParseAddressText("1:234/5.0");

// Only the mode and the ZONEGATE switch are set; any other field keeps its default.
ControlConfig Settings(bool nodeMode = true, bool zoneGate = true) {
  ControlConfig settings;
  settings.nodeMode = nodeMode;
  settings.ZONEGATE = zoneGate;
  return settings;
}

// Entries are given in key form, NAME @ address, optionally followed by ^ and a new name; the
// default table sends one addressee to our point 6.
NameTable Names(std::initializer_list<std::string_view> entries = {
                    "PAT USER @ 1:234/5.6"}) {
  NameTable table;
  for (std::string_view entry : entries) InsertEntry(entry, table);
  return table;
}

// All 36 bytes are kept, NULs included, so a check sees the padding as well as the name.
std::string FieldBytes(const std::array<char, 36>& field) {
  return std::string(field.data(), field.size());
}

// Builds a message from the given addressee, destination, origin and attribute bits; the sender is
// always the same.
StoredMessage Message(std::string_view to, std::string_view dest,
                      std::string_view orig = "1:300/1.0",
                      std::uint16_t attribute = 0) {
  StoredMessage message;
  SetField(message.header.fromUserName, "Jane Doe");
  SetField(message.header.toUserName, to);
  message.header.Attribute = attribute;
  message.destAddress = ParseAddressText(dest);
  message.origAddress = ParseAddressText(orig);
  return message;
}

}  // namespace

// The key is the addressee up to its first NUL, trimmed and upper-cased, followed by " @"; for "
// pat user  " that gives "PAT USER @". A field without any NUL is read to its 36th byte, and an
// empty or blank name, or one starting with NUL, gives an empty key.
TEST(NamesKey, NameEndsAtItsFirstNulAndIsUpperCasedAndTrimmed) {
  struct Case {
    std::string to;
    std::string key;
  } cases[] = {
      {"Pat User", "PAT USER @"},
      {"  pat user  ", "PAT USER @"},
      // What follows the first NUL is padding, whatever it holds.
      {std::string("Pat\0User", 8), "PAT @"},
      {std::string("Rose Miller\0xyz", 15), "ROSE MILLER @"},
      {std::string(" rose miller \0\x01\xFF", 16), "ROSE MILLER @"},
      {std::string("\0Pat User", 9), ""},
      // A name filling all 36 bytes has no NUL at all.
      {std::string(35, 'z') + 'Q', std::string(35, 'Z') + "Q @"},
      // No name, no key: such mail has no NAMES entry.
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(NamesKey(Message(c.to, "1:234/5.0")), c.key);
  }
}

// In these cases netmail marked sent or received is not taken up; otherwise it is taken when its
// addressee has a NAMES entry or its destination differs from our node's own address, our points
// included. Echomail is taken even with the sent bit set.
TEST(ShouldProcess, ForwardingNamesEntriesAndEchomail) {
  const NameTable names = Names();
  struct Case {
    std::string_view to;
    std::string_view dest;
    std::uint16_t attribute;
    bool isNetmail;
    bool expected;
  } cases[] = {
      {"Pat User", "1:234/5.0", 0, true, true},  // through the NAMES entry
      {"pat user", "1:234/5.0", 0, true, true},
      {"Pat User", "1:234/5.0", kSent, true, false},
      {"Pat User", "1:234/5.0", kReceived, true, false},
      {"Someone Else", "1:234/5.0", 0, true, false},
      {"Pat User", "1:234/9.0", 0, true, true},  // needs forwarding
      {"Someone Else", "1:234/5.6", 0, true, true},
      {"Someone Else", "2:300/1.0", 0, true, true},
      {"Someone Else", "1:234/9.0", kSent, true, false},
      {"Someone Else", "1:234/9.0", kReceived, true, false},
      {"Someone Else", "1:234/5.0", kSent, false, true},  // AREA:
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " at " + std::string(c.dest));
    const StoredMessage message =
        Message(c.to, c.dest, "1:300/1.0", c.attribute);
    EXPECT_EQ(ShouldProcess(message, kOurAddress, names, c.isNetmail),
              c.expected);
  }
}

// Within our net 1:234 a NAMES entry sends the message to the entry's address; outside it the
// address stays and only the addressee is rewritten. The new addressee is written with each word
// capitalised and NUL padding, so "  PAT user  " becomes "Pat User" and the ^ entry's NEW NAME
// becomes "New Name".
TEST(ResolveDestination, AppliesNamesEntriesAndRewritesTheAddressee) {
  const NameTable names =
      Names({"PAT USER @ 1:234/5.6", "OLD NAME @ 1:234/5.7 ^ NEW NAME",
             "NEW NAME @ 1:234/5.7", "SYSOP @ 2:345/6.0"});
  struct Case {
    std::string_view to;
    std::string_view dest;
    bool isNetmail;
    std::string_view destination;
    std::string_view toUserName;
  } cases[] = {
      {"  PAT user  ", "1:234/5.0", true, "1:234/5.6", "Pat User"},
      {"Pat User", "1:234/9.0", true, "1:234/5.6", "Pat User"},
      // Outside our net only the name is rewritten.
      {"pat user", "1:300/1.0", true, "1:300/1.0", "Pat User"},
      {"pat user", "2:300/1.0", true, "2:300/1.0", "Pat User"},
      {"old name", "1:234/5.0", true, "1:234/5.7", "New Name"},
      {"Sysop", "1:234/5.0", true, "2:345/6.0", "Sysop"},
      {"Someone Else", "1:234/5.0", true, "1:234/5.0", "Someone Else"},
      // Echomail: neither address nor name is looked at.
      {"pat user", "1:234/5.0", false, "1:234/5.0", "pat user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " at " + std::string(c.dest));
    StoredMessage message = Message(c.to, c.dest);
    // The message is not const: ResolveDestination returns the address and rewrites the addressee
    // field in place.
    const NetAddress destination =
        ResolveDestination(message, kOurAddress, names, c.isNetmail);
    EXPECT_EQ(FormatAddress(destination), c.destination);
    EXPECT_EQ(FieldBytes(message.header.toUserName),
              PadRight(c.toUserName, 36, '\0'));
  }
}

// A lookup matches only when the whole key equals an entry's key: a single letter, the surname,
// the first name or a longer name finds nothing. An empty or blank addressee gives an empty key,
// which does not match the entry " @ 1:234/5.9", so such mail stays unprocessed.
TEST(ResolveDestination, OnlyTheWholeNameFindsItsEntry) {
  // The second entry comes from a NAMES line without a name.
  const NameTable names = Names({"JOANN SMITH @ 1:234/5.3", " @ 1:234/5.9"});
  struct Case {
    std::string_view to;
    std::string_view destination;  // 1:234/5.0: no entry found
  } cases[] = {
      {"joann smith", "1:234/5.3"}, {"H", "1:234/5.0"},
      {"Smith", "1:234/5.0"},       {"Ann Smith", "1:234/5.0"},
      {"Joann", "1:234/5.0"},       {"", "1:234/5.0"},
      {"   ", "1:234/5.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    StoredMessage message = Message(c.to, "1:234/5.0");
    const bool found = c.destination != "1:234/5.0";
    EXPECT_EQ(ShouldProcess(message, kOurAddress, names, true), found);
    EXPECT_EQ(
        FormatAddress(ResolveDestination(message, kOurAddress, names, true)),
        c.destination);
    EXPECT_EQ(FieldBytes(message.header.toUserName),
              PadRight(found ? "Joann Smith" : c.to, 36, '\0'));
  }
}

// A HOLD entry gives an empty destination wherever the message was addressed, other nets and zones
// included, and still rewrites the addressee.
TEST(ResolveDestination, HoldEntryHoldsWhereverAddressed) {
  const NameTable names = Names({"PAT USER @ HOLD"});
  for (std::string_view dest :
       {"1:234/5.0", "1:234/9.0", "1:300/1.0", "2:300/1.0"}) {
    SCOPED_TRACE(dest);
    StoredMessage message = Message("PAT USER", dest);
    EXPECT_TRUE(
        IsEmptyAddress(ResolveDestination(message, kOurAddress, names, true)));
    EXPECT_EQ(FieldBytes(message.header.toUserName),
              PadRight("Pat User", 36, '\0'));
  }
}

// The new name is cut to 35 characters so the 36-byte field keeps a final NUL; with 35, 36 or 40
// Zs the field holds one capital Z, 34 lower-case z and a NUL.
TEST(ResolveDestination, LongReplacementNameIsCutTo35Characters) {
  for (std::size_t length : {35u, 36u, 40u}) {
    SCOPED_TRACE(length);
    const std::string alias(length, 'Z');
    const NameTable names = Names({"OLD @ 1:234/5.8 ^ " + alias});
    StoredMessage message = Message("Old", "1:234/5.0");
    EXPECT_EQ(
        FormatAddress(ResolveDestination(message, kOurAddress, names, true)),
        "1:234/5.8");
    EXPECT_EQ(FieldBytes(message.header.toUserName),
              "Z" + std::string(34, 'z') + '\0');
  }
}

// Parsing starts two characters after the @, which skips the space of " @ ". In "A@1:2/3.4" it
// starts at ":2/3.4", so the zone comes out 0, and HOLD parses as 0:0/0.0.
TEST(EntryAddress, ReadsTheTextTwoCharactersAfterTheAt) {
  struct Case {
    std::string_view entry;
    std::string_view address;
  } cases[] = {
      {"PAT USER @ 1:234/5.6", "1:234/5.6"},
      {"SYSOP @ HOLD", "0:0/0.0"},
      {"A@1:2/3.4", "0:2/3.4"},  // the digit behind "@" is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(FormatAddress(EntryAddress(c.entry)), c.address);
  }
}

// Mail from any address but ours passes through; from our address it passes through only when the
// from-name begins with the program's name exactly as written, so a lower-case, space-led or
// shortened name counts as composed here.
TEST(IsPassingThrough, OtherOriginsAndOurOwnComposedMessages) {
  struct Case {
    std::string_view from;
    std::string_view orig;
    bool expected;
  } cases[] = {
      {"Kelvarin", "1:234/5.0", true},  {"Kelvarin v1.50", "1:234/5.0", true},
      {"kelvarin", "1:234/5.0", false}, {" Kelvarin", "1:234/5.0", false},
      {"Kelvari", "1:234/5.0", false},  {"Jane Doe", "1:234/5.0", false},
      {"Jane Doe", "1:234/5.6", true},  {"Jane Doe", "2:234/5.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " at " + std::string(c.orig));
    StoredMessage message = Message("Pat User", "1:234/5.6", c.orig);
    SetField(message.header.fromUserName, c.from);
    EXPECT_EQ(IsPassingThrough(message, kOurAddress), c.expected);
  }
}

// Mail to our own points goes to the point. A point of another node goes to that node in node
// mode, and in net mode too when it carries a file attach or request or lies in a zone other than
// ours; mail to another point of our node, when we are a point, goes to our node. With ZONEGATE
// on, mail whose destination zone differs from its origin's goes to the gate Z:Z/D.0, Z the
// origin's zone and D the zone of the message's own destAddress: from 1:234/5.6 to 2:300/1.0 that
// is 1:1/2.0.
TEST(ComputeRoute, PointNodeOrZoneGate) {
  struct Case {
    const char* what;
    std::string_view our;
    bool nodeMode;
    bool zoneGate;
    std::uint16_t attribute;
    std::string_view orig;
    std::string_view dest;         // the message's destAddress
    std::string_view destination;  // the resolved destination
    std::string_view route;        // " gate" marks a zone gate
  } cases[] = {
      {"our point", "1:234/5.0", true, true, 0, "1:300/1.0", "1:234/5.0",
       "1:234/5.6", "1:234/5.6"},
      {"our point 32767", "1:234/5.0", true, true, 0, "1:300/1.0", "1:234/5.0",
       "1:234/5.32767", "1:234/5.32767"},
      {"net mode, point 32767 of another node", "1:234/5.0", false, true, 0,
       "1:300/1.0", "1:234/7.32767", "1:234/7.32767", "1:234/7.32767"},
      {"node mode, other node's point", "1:234/5.0", true, true, 0, "1:300/1.0",
       "1:234/7.1", "1:234/7.1", "1:234/7.0"},
      {"net mode, other node's point", "1:234/5.0", false, true, 0, "1:300/1.0",
       "1:234/7.1", "1:234/7.1", "1:234/7.1"},
      {"net mode, attach", "1:234/5.0", false, true, kFileAttached, "1:300/1.0",
       "1:234/7.1", "1:234/7.1", "1:234/7.0"},
      {"net mode, request", "1:234/5.0", false, true, kFileRequest, "1:300/1.0",
       "1:234/7.1", "1:234/7.1", "1:234/7.0"},
      {"net mode, attach to our point", "1:234/5.0", false, true, kFileAttached,
       "1:300/1.0", "1:234/5.6", "1:234/5.6", "1:234/5.6"},
      {"other net", "1:234/5.0", true, true, 0, "1:234/5.6", "1:300/1.0",
       "1:300/1.0", "1:300/1.0"},
      {"we are a point, node mode", "1:234/5.3", true, true, 0, "1:300/1.0",
       "1:234/5.6", "1:234/5.6", "1:234/5.0"},
      {"we are a point, net mode", "1:234/5.3", false, true, 0, "1:300/1.0",
       "1:234/5.6", "1:234/5.6", "1:234/5.0"},
      {"other zone, net mode", "1:234/5.0", false, true, 0, "2:300/1.0",
       "2:400/1.3", "2:400/1.3", "2:400/1.0"},
      {"zone gate", "1:234/5.0", true, true, 0, "1:234/5.6", "2:300/1.0",
       "2:300/1.0", "1:1/2.0 gate"},
      {"ZONEGATE off", "1:234/5.0", true, false, 0, "1:234/5.6", "2:300/1.0",
       "2:300/1.0", "2:300/1.0"},
      {"same zone through us", "1:234/5.0", true, true, 0, "2:300/1.0",
       "2:400/1.0", "2:400/1.0", "2:400/1.0"},
      // The gate takes the zone the message was addressed to.
      {"moved by NAMES", "1:234/5.0", true, true, 0, "3:100/1.0", "1:234/5.0",
       "2:300/1.0", "3:3/1.0 gate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoredMessage message =
        Message("Pat User", c.dest, c.orig, c.attribute);
    const Route route = ComputeRoute(message, ParseAddressText(c.our),
                                     ParseAddressText(c.destination),
                                     Settings(c.nodeMode, c.zoneGate));
    // The " gate" suffix lets one string check both the address and the zone-gate flag.
    EXPECT_EQ(FormatAddress(route.address) + (route.zoneGate ? " gate" : ""),
              c.route);
  }
}

// Only an entry for exactly the packet's address supplies the password, upper-cased and cut to its
// first 8 characters, with the rest of the field NUL-filled. A point of a listed node, an entry
// whose address merely begins with or contains this one, or an entry without a password gives an
// all-NUL field; with both 11:234/9.0 and 1:234/9.0 listed, the latter's NINE is found.
TEST(SetPacketPassword, UsesThePasswordOfExactlyThatAddress) {
  struct Case {
    std::vector<std::string_view> entries;
    std::string_view address;
    std::string_view password;
  } cases[] = {
      {{"1:234/6.0 secretpassword"}, "1:234/6.0", "SECRETPA"},
      {{"1:234/7.0 pw"}, "1:234/7.0", "PW"},
      {{"1:234/8.0 "}, "1:234/8.0", ""},  // an entry without a password
      // A point of 1:234/6 has no entry of its own.
      {{"1:234/6.0 secretpassword"}, "1:234/6.2", ""},
      {{"1:234/6.0 secretpassword"}, "1:234/9.0", ""},
      // Entries whose address begins with or holds the address.
      {{"1:234/6.10 ten"}, "1:234/6.1", ""},
      {{"11:234/9.0 eleven"}, "1:234/9.0", ""},
      {{"11:234/9.0 eleven", "1:234/9.0 nine"}, "1:234/9.0", "NINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NameTable passwords;
    for (std::string_view entry : c.entries) InsertEntry(entry, passwords);
    StoredMessage message = Message("Pat User", c.address);
    // Filling the header with 0xAA first shows that the field is written in full, padding
    // included, and that the bytes just before and after it are left alone.
    message.packetHeader.fill(0xAA);
    SetPacketPassword(message, passwords, ParseAddressText(c.address));
    const std::string bytes(
        message.packetHeader.begin() + kPacketPassword,
        message.packetHeader.begin() + kPacketPassword + kPacketPasswordSize);
    EXPECT_EQ(bytes, PadRight(c.password, kPacketPasswordSize, '\0'));
    EXPECT_EQ(message.packetHeader[kPacketPassword - 1], 0xAA);
    EXPECT_EQ(message.packetHeader[kPacketPassword + kPacketPasswordSize],
              0xAA);
  }
}

}  // namespace kelvarin
