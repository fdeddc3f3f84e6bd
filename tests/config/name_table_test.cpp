#include "config/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {
namespace {

// The order the table must keep, written independently of the code under
// test: by unsigned byte, a prefix first.
bool ByteLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
}

struct ByteOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return ByteLess(a, b);
  }
};

// Height of the subtree at `index`, failing the test on a bad link or on a
// balance that is not the height difference or is out of -1..1. Collects the
// entries in order.
int CheckedHeight(const NameTable& table, std::int32_t index, std::size_t depth,
                  std::vector<std::string>& entries) {
  if (index == kNoNode) return 0;
  if (index < 0 || static_cast<std::size_t>(index) >= table.nodes.size() ||
      depth >= table.nodes.size()) {
    ADD_FAILURE() << "bad link " << index << " at depth " << depth;
    return 0;
  }
  const TableNode& node = table.nodes[index];
  const int left = CheckedHeight(table, node.left, depth + 1, entries);
  entries.push_back(node.entry);
  const int right = CheckedHeight(table, node.right, depth + 1, entries);
  EXPECT_EQ(static_cast<int>(node.balance), left - right) << node.entry;
  EXPECT_LE(std::abs(left - right), 1) << node.entry;
  return 1 + std::max(left, right);
}

// The entries in order, after checking the AVL invariant and the order.
std::vector<std::string> CheckedEntries(const NameTable& table) {
  std::vector<std::string> entries;
  CheckedHeight(table, table.root, 0, entries);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_TRUE(ByteLess(entries[i - 1], entries[i]))
        << entries[i - 1] << " before " << entries[i];
  }
  return entries;
}

// The tree as text: a node is its entry and its balance ("+", "0" or "-"),
// followed by "(left,right)" when it has a child; "." is a missing child.
std::string Shape(const NameTable& table, std::int32_t index) {
  if (index == kNoNode) return ".";
  const TableNode& node = table.nodes[index];
  std::string text = node.entry;
  text += node.balance > 0 ? "+" : node.balance < 0 ? "-" : "0";
  if (node.left != kNoNode || node.right != kNoNode) {
    text +=
        "(" + Shape(table, node.left) + "," + Shape(table, node.right) + ")";
  }
  return text;
}

std::string Shape(const NameTable& table) { return Shape(table, table.root); }

NameTable TableOf(const std::vector<std::string_view>& texts) {
  NameTable table;
  ClearTable(table);
  for (std::string_view text : texts) {
    InsertEntry(text, table);
    SCOPED_TRACE("after inserting " + std::string(text));
    CheckedEntries(table);
  }
  return table;
}

TEST(NameTable, EmptyTableFindsNothing) {
  NameTable table;
  ClearTable(table);
  EXPECT_EQ(FindEntry("JOHN SMITH @", table), "");
  EXPECT_EQ(FindEntry("1:234/5.0", table), "");
}

TEST(NameTable, ThreeInsertionsRotateToTheMiddle) {
  // Single rotations for the straight orders, double rotations for the bent
  // ones, on both sides.
  const struct {
    std::vector<std::string_view> order;
    const char* name;
  } kCases[] = {
      {{"A", "B", "C"}, "A B C"},
      {{"C", "B", "A"}, "C B A"},
      {{"C", "A", "B"}, "C A B"},
      {{"A", "C", "B"}, "A C B"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const NameTable table = TableOf(c.order);
    EXPECT_EQ(Shape(table), "B0(A0,C0)");
  }
}

TEST(NameTable, DoubleRotationThenPlainInsertion) {
  NameTable table = TableOf({"A", "B", "C", "E", "F", "D"});
  EXPECT_EQ(Shape(table), "C0(B+(A0,.),E0(D0,F0))");

  InsertEntry("G", table);
  CheckedEntries(table);
  EXPECT_EQ(Shape(table), "C-(B+(A0,.),E-(D0,F-(.,G0)))");
}

TEST(NameTable, EqualTextLeavesTableUnchanged) {
  NameTable table = TableOf({"A", "B", "C"});
  InsertEntry("B", table);
  InsertEntry("A", table);
  EXPECT_EQ(Shape(table), "B0(A0,C0)");
  EXPECT_EQ(table.nodes.size(), 3u);
}

TEST(NameTable, EntriesAndKeysAreCutTo80Characters) {
  const std::string first80(80, 'X');
  NameTable table = TableOf({first80 + "Y"});
  ASSERT_NE(table.root, kNoNode);
  EXPECT_EQ(table.nodes[table.root].entry, first80);

  // Equal to the stored entry once cut.
  InsertEntry(first80 + "Z", table);
  EXPECT_EQ(table.nodes.size(), 1u);

  // The key is cut too, so its 81st character does not spoil the match.
  EXPECT_EQ(FindEntry(first80 + "Y", table), first80);
  EXPECT_EQ(FindEntry(first80 + "Q", table), first80);
}

TEST(NameTable, SameNameTwiceFindsTheEntryNearestTheRoot) {
  const NameTable table =
      TableOf({"JOHN SMITH @ 1:1/1.0", "JOHN SMITH @ 2:2/2.0"});
  EXPECT_EQ(Shape(table), "JOHN SMITH @ 1:1/1.0-(.,JOHN SMITH @ 2:2/2.00)");
  EXPECT_EQ(FindEntry("JOHN SMITH @", table), "JOHN SMITH @ 1:1/1.0");
}

TEST(NameTable, FindReturnsFirstEntryOnThePathThatBeginsWithTheKey) {
  const struct {
    std::vector<std::string_view> order;
    const char* key;
    const char* expected;
  } kCases[] = {
      // "1:234/5.0 SECRET" sorts after "11:234/5.0 OTHER" (":" is above
      // "1"), so the path of "1:234/5.0" meets the zone 11 entry first; it
      // holds the key, but not at its start.
      {{"11:234/5.0 OTHER", "1:234/5.0 SECRET"},
       "1:234/5.0 ",
       "1:234/5.0 SECRET"},
      {{"1:234/5.0 SECRET", "11:234/5.0 OTHER"},
       "1:234/5.0 ",
       "1:234/5.0 SECRET"},
      {{"1:234/5.0 SECRET", "11:234/5.0 OTHER"},
       "11:234/5.0 ",
       "11:234/5.0 OTHER"},
      {{"11:234/5.0 OTHER"}, "1:234/5.0 ", ""},
      // The blank after an address keeps point 1 from point 10's entry.
      {{"1:234/5.10 TEN"}, "1:234/5.1 ", ""},
      {{"1:234/5.10 TEN"}, "1:234/5.10 ", "1:234/5.10 TEN"},
      // A name matches only from its start; " @" ends it.
      {{"JOANN SMITH @ 1:234/5.3"}, "H @", ""},
      {{"JOANN SMITH @ 1:234/5.3"}, "ANN SMITH @", ""},
      {{"JOANN SMITH @ 1:234/5.3"}, "JOANN @", ""},
      {{"JOANN SMITH @ 1:234/5.3"}, "JOANN SMITH @", "JOANN SMITH @ 1:234/5.3"},
      // An entry equal to the key begins with it.
      {{"B", "A", "C"}, "A", "A"},
      // Case matters.
      {{"JOHN SMITH @ HOLD"}, "john smith @", ""},
      // "A X" holds the key but lies left of "M" while "X" goes right.
      {{"M", "A X"}, "X", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    const NameTable table = TableOf(c.order);
    EXPECT_EQ(FindEntry(c.key, table), c.expected);
  }
}

TEST(NameTable, HighBytesSortAfterAscii) {
  // In unsigned order these come in ascending order and rotate once to the
  // middle; in signed order "\xE9" would sort first and shape differently.
  const NameTable table = TableOf({"a", "z", "\xE9"});
  EXPECT_EQ(Shape(table),
            "z0(a0,\xE9"
            "0)");
  EXPECT_EQ(FindEntry("\xE9", table), "\xE9");
}

TEST(NameTable, RandomInsertionsMatchAnOrderedSet) {
  // Short texts over a few letters and high bytes give many duplicates and
  // prefixes.
  const std::string alphabet = "ABa\x7F\x80\xFF";
  std::mt19937 random(20240501);
  std::uniform_int_distribution<std::size_t> length(1, 4);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  auto randomText = [&] {
    std::string text(length(random), ' ');
    for (char& ch : text) ch = alphabet[letter(random)];
    return text;
  };

  NameTable table;
  ClearTable(table);
  std::set<std::string, ByteOrder> model;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = randomText();
    InsertEntry(text, table);
    model.insert(text);
    const std::vector<std::string> entries = CheckedEntries(table);
    ASSERT_EQ(entries, std::vector<std::string>(model.begin(), model.end()))
        << "after inserting text " << i;
  }
  EXPECT_EQ(table.nodes.size(), model.size());

  // A lookup finds an entry that begins with the key whenever one does, and
  // nothing otherwise: the walk never misses such an entry.
  for (int i = 0; i < 2000; ++i) {
    const std::string key = randomText();
    const std::string found = FindEntry(key, table);
    const bool anyBegins =
        std::any_of(model.begin(), model.end(),
                    [&](const std::string& e) { return e.starts_with(key); });
    if (anyBegins) {
      EXPECT_TRUE(model.contains(found)) << key;
      EXPECT_TRUE(found.starts_with(key)) << key << " found " << found;
    } else {
      EXPECT_EQ(found, "") << key;
    }
  }
}

TEST(NameTable, DisposeEmptiesTheTable) {
  NameTable table = TableOf({"A", "B", "C"});
  DisposeTable(table);
  EXPECT_EQ(table.root, kNoNode);
  EXPECT_TRUE(table.nodes.empty());
  EXPECT_EQ(FindEntry("A", table), "");
}

}  // namespace
}  // namespace kelvarin
