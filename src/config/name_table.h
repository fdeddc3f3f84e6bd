// NameTable: texts of at most 80 characters in an AVL tree, looked up by
// prefix along the search path of the key.
//
// Holds the NAMES entries ("JOHN SMITH @ 1:234/5.1 ^ JOHNNY") and the
// password lines ("1:234/5.0 SECRET"). Nodes live in a pool owned by the
// table and are linked by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

inline constexpr std::size_t kMaxEntry = 80;
inline constexpr std::int32_t kNoNode = -1;

struct TableNode {
  std::string entry;
  std::int32_t left = kNoNode;   // entries that sort before `entry`
  std::int32_t right = kNoNode;  // entries that sort after `entry`
  std::int8_t balance = 0;       // height(left) - height(right): -1, 0, +1
};

struct NameTable {
  std::vector<TableNode> nodes;  // the pool; indices are stable
  std::int32_t root = kNoNode;
};

// Makes the table empty without releasing its nodes (for a fresh table).
void ClearTable(NameTable& table);

// Inserts the text cut to 80 characters, keeping the tree height-balanced
// (critical-node method). An equal entry leaves the table unchanged.
void InsertEntry(std::string_view text, NameTable& table);

// The whole entry of the first node on the search path of the key (cut to 80
// characters) whose entry begins with the key; the empty text when none does.
// Texts compare by unsigned byte, a prefix sorting first, so the entries that
// begin with the key follow one another in order and the smallest of them
// lies on the path: whenever one exists, one is found. Of several, the one
// nearest the root is found.
std::string FindEntry(std::string_view key, const NameTable& table);

// Releases every node; the table is empty afterwards.
void DisposeTable(NameTable& table);

}  // namespace kelvarin
