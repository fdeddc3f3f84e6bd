#include "config/name_table.h"

#include <utility>

namespace kelvarin {

namespace {

// Side of a child as the balance rule counts it: +1 is `left`, -1 is `right`.
std::int32_t& Child(TableNode& node, int side) {
  return side > 0 ? node.left : node.right;
}

// Texts compare by unsigned byte with a prefix sorting first, which is what
// std::char_traits<char> (and so string_view::compare) does.
int Compare(std::string_view a, std::string_view b) { return a.compare(b); }

std::int32_t NewNode(std::string entry, NameTable& table) {
  TableNode node;
  node.entry = std::move(entry);
  table.nodes.push_back(std::move(node));
  return static_cast<std::int32_t>(table.nodes.size() - 1);
}

}  // namespace

void ClearTable(NameTable& table) { table.root = kNoNode; }

void InsertEntry(std::string_view text, NameTable& table) {
  // A copy, since the text may point into the pool that the new node grows.
  std::string key(text.substr(0, kMaxEntry));
  std::vector<TableNode>& nodes = table.nodes;
  if (table.root == kNoNode) {
    table.root = NewNode(std::move(key), table);
    return;
  }

  // Walk down, remembering the critical node A (the last one off balance,
  // where a rotation may be needed) and its parent F.
  std::int32_t a = table.root;
  std::int32_t f = kNoNode;
  std::int32_t parent = kNoNode;
  std::int32_t p = table.root;
  int lastOrder = 0;
  while (p != kNoNode) {
    if (nodes[p].balance != 0) {
      a = p;
      f = parent;
    }
    lastOrder = Compare(key, nodes[p].entry);
    if (lastOrder == 0) return;
    parent = p;
    p = lastOrder < 0 ? nodes[p].left : nodes[p].right;
  }

  const int d = Compare(key, nodes[a].entry) < 0 ? +1 : -1;
  const std::int32_t y = NewNode(key, table);
  Child(nodes[parent], lastOrder < 0 ? +1 : -1) = y;

  // Every node below A on the path was in balance and now leans towards Y.
  const std::int32_t b = Child(nodes[a], d);
  for (std::int32_t q = b; q != y;) {
    if (Compare(key, nodes[q].entry) < 0) {
      nodes[q].balance = +1;
      q = nodes[q].left;
    } else {
      nodes[q].balance = -1;
      q = nodes[q].right;
    }
  }

  TableNode& nodeA = nodes[a];
  if (nodeA.balance == 0) {
    nodeA.balance = static_cast<std::int8_t>(d);
    return;
  }
  if (nodeA.balance == -d) {
    nodeA.balance = 0;
    return;
  }

  TableNode& nodeB = nodes[b];
  std::int32_t r;
  if (nodeB.balance == d) {
    Child(nodeA, d) = Child(nodeB, -d);
    Child(nodeB, -d) = a;
    nodeA.balance = 0;
    nodeB.balance = 0;
    r = b;
  } else {
    const std::int32_t c = Child(nodeB, -d);
    TableNode& nodeC = nodes[c];
    Child(nodeB, -d) = Child(nodeC, d);
    Child(nodeA, d) = Child(nodeC, -d);
    Child(nodeC, d) = b;
    Child(nodeC, -d) = a;
    if (nodeC.balance == d) {
      nodeA.balance = static_cast<std::int8_t>(-d);
      nodeB.balance = 0;
    } else if (nodeC.balance == -d) {
      nodeA.balance = 0;
      nodeB.balance = static_cast<std::int8_t>(d);
    } else {
      nodeA.balance = 0;
      nodeB.balance = 0;
    }
    nodeC.balance = 0;
    r = c;
  }

  if (f == kNoNode) {
    table.root = r;
  } else if (nodes[f].left == a) {
    nodes[f].left = r;
  } else {
    nodes[f].right = r;
  }
}

std::string FindEntry(std::string_view key, const NameTable& table) {
  const std::string_view k = key.substr(0, kMaxEntry);
  std::int32_t p = table.root;
  while (p != kNoNode) {
    const TableNode& node = table.nodes[p];
    if (node.entry.starts_with(k)) return node.entry;
    p = Compare(node.entry, k) < 0 ? node.right : node.left;
  }
  return {};
}

void DisposeTable(NameTable& table) {
  // The pool owns every node, so releasing it frees them all at once.
  std::vector<TableNode>().swap(table.nodes);
  table.root = kNoNode;
}

}  // namespace kelvarin
