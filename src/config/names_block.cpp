#include "config/names_block.h"

#include <string>

#include "support/text.h"

namespace kelvarin {

namespace {

std::string LastWord(std::string_view text) {
  return ExtractWords(WordCount(text), 1, text);
}

std::string AllButLastWord(std::string_view text) {
  return ExtractWords(1, WordCount(text) - 1, text);
}

}  // namespace

bool ReadNamesLine(std::string_view raw, const NetAddress& ourAddress,
                   NameTable& namesTable) {
  std::string line = UpperCase(TrimChar('B', ' ', TrimChar('B', '\b', raw)));
  line = line.substr(0, line.find(';'));
  if (line.empty()) return false;

  std::string name;
  std::string address;
  std::string alias;
  std::size_t caret = line.find('^');
  if (caret != std::string::npos) {
    alias = AllButLastWord(std::string_view(line).substr(caret + 1));
    address = CompleteAddressText(LastWord(line), ourAddress);
    name = TrimChar('B', ' ', line.substr(0, caret));
    if (address != "END") {
      InsertEntry(name + " @ " + address + " ^ " + alias, namesTable);
      // The new name reaches the same address, unless an entry already
      // holds that pairing.
      std::string second = alias + " @ " + address;
      if (FindEntry(second, namesTable).empty())
        InsertEntry(second, namesTable);
    }
  } else {
    address = CompleteAddressText(LastWord(line), ourAddress);
    name = AllButLastWord(line);
    if (address != "END") InsertEntry(name + " @ " + address, namesTable);
  }
  return name == "END" || address == "END" || alias == "END";
}

}  // namespace kelvarin
