// Fuzz target: the control file KELVARIN.CTL, with its settings, NAMES block
// and PASSWORD lines, read from an in-memory node as a run reads it: the
// control file, the settings check, the password lines (PWFILE is the
// control file itself unless it names another), then lookups in both
// tables. The tables must stay ordered, height-balanced AVL trees, and every
// lookup must find an entry beginning with its key whenever one exists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/control_file.h"
#include "config/name_table.h"
#include "config/settings_check.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/io_stop.h"
#include "routing/password_file.h"
#include "routing/routing_rules.h"
#include "testutil/fake_host_fs.h"
#include "testutil/string_console.h"

namespace kelvarin {
namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_control: %s\n", what);
  std::abort();
}

bool ByteLess(std::string_view a, std::string_view b) {
  return std::string_view(a).compare(b) < 0;  // char_traits<char> compares
                                              // as unsigned char
}

// The height of the subtree at `index`; checks order and balance on the way.
int CheckedHeight(const NameTable& table, std::int32_t index,
                  const std::string* low, const std::string* high) {
  if (index == kNoNode) return 0;
  if (index < 0 || static_cast<std::size_t>(index) >= table.nodes.size())
    Fail("a node index is outside the pool");
  const TableNode& node = table.nodes[static_cast<std::size_t>(index)];
  if (node.entry.size() > kMaxEntry) Fail("an entry is longer than 80");
  if ((low && !ByteLess(*low, node.entry)) ||
      (high && !ByteLess(node.entry, *high)))
    Fail("the tree is out of order");
  int left = CheckedHeight(table, node.left, low, &node.entry);
  int right = CheckedHeight(table, node.right, &node.entry, high);
  if (left - right != node.balance || left - right > 1 || right - left > 1)
    Fail("the tree is out of balance");
  return 1 + (left > right ? left : right);
}

// Every prefix of every entry finds an entry that begins with it.
void CheckLookups(const NameTable& table, std::int32_t index) {
  if (index == kNoNode) return;
  const TableNode& node = table.nodes[static_cast<std::size_t>(index)];
  for (std::size_t length :
       {std::size_t{1}, node.entry.size() / 2, node.entry.size()}) {
    std::string_view key = std::string_view(node.entry).substr(0, length);
    std::string found = FindEntry(key, table);
    if (found.compare(0, key.size(), key) != 0)
      Fail("a lookup missed an entry beginning with its key");
  }
  CheckLookups(table, node.left);
  CheckLookups(table, node.right);
}

void CheckTable(const NameTable& table) {
  CheckedHeight(table, table.root, nullptr, nullptr);
  CheckLookups(table, table.root);
}

void ReadControl(const std::string& text) {
  FakeHostFileSystem host;
  host.AddDirectory("/node/mail");
  host.AddDirectory("/node/in");
  host.AddDirectory("/node/out");
  host.AddFile("/node/KELVARIN.CTL", text);
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());
  StringConsole console;

  NetAddress ourAddress;
  ControlConfig settings;
  NameTable names;
  if (LoadControlFile(ourAddress, settings, names, files, console)) return;
  CheckTable(names);
  if (!CheckSettings(ourAddress, settings, files, console)) return;
  NameTable passwords;
  LoadPasswordFile(settings.PWFILE, ourAddress, passwords, files);
  NormaliseSettings(settings);
  CheckTable(passwords);

  // The lookups a run makes: a name at our node, and each entry's address
  // and its password.
  StoredMessage message;
  std::string name = "Rose Miller";
  std::copy(name.begin(), name.end(), message.header.toUserName.begin());
  std::string key = NamesKey(message);
  std::string entry = FindEntry(key, names);
  if (!entry.empty()) {
    if (entry.compare(0, key.size(), key) != 0)
      Fail("a NAMES entry found does not begin with its key");
    NetAddress address = EntryAddress(entry);
    SetPacketPassword(message, passwords, address);
  }
}

}  // namespace
}  // namespace kelvarin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  try {
    kelvarin::ReadControl(
        std::string(reinterpret_cast<const char*>(data), size));
  } catch (const kelvarin::IoStop&) {
    // A control file that names a password file it cannot read stops the
    // run; a stop is not a crash.
  }
  return 0;
}
