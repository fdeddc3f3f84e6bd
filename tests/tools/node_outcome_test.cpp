// The kill sweep finds only what the comparison of two nodes sees: each row
// spoils a copy of a small clean node the way a killed run can, and must
// give its kind of finding; a copy elsewhere, with queue lines of another
// time, gives none.
#include "tools/node_outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "msgbase/stored_message.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

const Lines kMarkers = {"<A>", "<B>", "<C>"};

// A packed message holding `text`, in the form a packet stores it.
std::string Packed(const std::string& text) {
  std::string bytes = Le16(2) + std::string(12, '\0');
  bytes += std::string("01 Dec 26  09:10:20") + '\0';
  bytes += std::string("Ann Other") + '\0' + "John Doe" + '\0' + "Hi" + '\0';
  return bytes + text + '\0';
}

std::string PacketOf(const Lines& texts) {
  std::string bytes(kPacketHeaderSize, '\0');
  bytes[18] = 2;  // packet type
  for (const std::string& text : texts) bytes += Packed(text);
  return bytes + Le16(0);
}

std::string StoredWith(const std::string& marker, std::uint16_t attribute) {
  MessageHeader h;
  SetField(h.subject, "Hi");
  h.Attribute = attribute;
  return StoredMessageBytes(h, "Text " + marker + "\r" + '\0');
}

// <A> and <B> packed (with an attach list naming a file of the node), <C>
// held in the mail directory, one file request waiting in the queue.
void WriteCleanNode(const ScopedTempDir& node) {
  node.Write("out/00fa0001.out", PacketOf({"Mail <A>", "Mail <B>"}));
  node.Write("out/00fa0001.flo", "^" + node.path() + "/in/FILE.ZIP\r\n");
  node.Write("in/FILE.ZIP", "zip");
  node.Write("mail/3.msg", StoredWith("<C>", 0));
  node.Write("kelvarin.que", "2:250/10.1 FILES 13 Dec 11:37:00 \r\n");
  node.Write("kelvarin.log", "13 Dec 11:37:00 Kelvarin Begin v1.50\r\n");
}

}  // namespace

TEST(NodeOutcome, FindsEachWayAKilledRunSpoilsANode) {
  ScopedTempDir clean;
  WriteCleanNode(clean);
  const NodeOutcome expected = InspectNode(clean.path(), kMarkers);
  ASSERT_EQ(expected.packed.at("<A>"), 1);
  ASSERT_EQ(expected.stored.at("<C>"), 1);

  using Spoil = std::function<void(const ScopedTempDir&)>;
  struct Row {
    const char* name;
    Spoil spoil;
    std::set<std::string> kinds;
  } rows[] = {
      {"untouched, with the queue line of a later run",
       [](auto& n) {
         n.Write("kelvarin.que", "2:250/10.1 FILES 13 Dec 11:40:00 \r\n");
       },
       {}},
      {"a message packed twice",
       [](auto& n) {
         n.Write("out/00fa0001.out",
                 PacketOf({"Mail <A>", "Mail <B>", "Mail <A>"}));
       },
       {"doubled"}},
      {"a message packed and still stored unsent",
       [](auto& n) { n.Write("mail/4.msg", StoredWith("<B>", 0)); },
       {"doubled"}},
      {"a message neither packed nor stored",
       [](auto& n) { n.Write("out/00fa0001.out", PacketOf({"Mail <A>"})); },
       {"lost"}},
      {"a message stored instead of packed",
       [](auto& n) {
         n.Write("out/00fa0001.out", PacketOf({"Mail <A>"}));
         n.Write("mail/4.msg", StoredWith("<B>", 0));
       },
       {"left unsent"}},
      {"a KillSent message kept after it was packed",
       [](auto& n) {
         n.Write("mail/4.msg", StoredWith("<B>", kSent | kKillSent));
       },
       {"sent kept"}},
      {"an empty message file",
       [](auto& n) { n.Write("mail/5.msg", ""); },
       {"short message"}},
      {"bytes after the end marker",
       [](auto& n) {
         n.Write("out/00fa0001.out",
                 PacketOf({"Mail <A>", "Mail <B>"}) + "junk");
       },
       {"broken packet"}},
      {"a busy flag in upper case in a point directory",
       [](auto& n) { n.Write("out/00fa000a.pnt/00000001.BSY", ""); },
       {"flag left"}},
      {"an attach line twice",
       [](auto& n) {
         std::string line = "^" + n.path() + "/in/FILE.ZIP\r\n";
         n.Write("out/00fa0001.flo", line + line);
       },
       {"list line doubled"}},
      {"the queue line gone",
       [](auto& n) { n.Write("kelvarin.que", ""); },
       {"queue line missing"}},
      {"a log line cut",
       [](auto& n) { n.Write("kelvarin.log", "13 Dec 11:37:00 Kelvarin Beg"); },
       {"cut line"}},
      {"a file left over",
       [](auto& n) { n.Write("queue.tmp", ""); },
       {"stray file"}},
  };
  for (const Row& row : rows) {
    ScopedTempDir node;
    WriteCleanNode(node);
    row.spoil(node);
    std::set<std::string> kinds;
    for (const Finding& f :
         CompareOutcomes(expected, InspectNode(node.path(), kMarkers))) {
      kinds.insert(f.kind);
    }
    EXPECT_EQ(kinds, row.kinds) << row.name;
  }
}

}  // namespace kelvarin
