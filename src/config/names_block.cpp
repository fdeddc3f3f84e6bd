#include "config/names_block.h"

#include <optional>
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

// What the control check notes about one NAMES line. `typed_` is the line
// trimmed and cut as the upper-cased one is, so its words stand at the same
// places and give the names and addresses as written.
class NamesLineNotes {
 public:
  NamesLineNotes(std::string_view raw, const std::string& line,
                 ControlFindings& findings)
      : findings_(findings),
        // A PASSWORD line may stand here by mistake: none of its words is
        // shown, nor listed.
        secret_(ExtractWords(1, 1, line) == "PASSWORD") {
    typed_ = TrimChar('B', ' ', TrimChar('B', '\b', raw));
    typed_.resize(line.size());
    if (secret_) {
      findings_.Add(
          "a PASSWORD line inside the NAMES block is read as a NAMES entry");
    }
  }

  std::string TypedLastWord() const { return LastWord(typed_); }
  std::string TypedAllButLastWord() const { return AllButLastWord(typed_); }
  std::string TypedBefore(std::size_t caret) const {
    return TrimChar('B', ' ', typed_.substr(0, caret));
  }
  std::string TypedAlias(std::size_t caret) const {
    return AllButLastWord(std::string_view(typed_).substr(caret + 1));
  }

  void Entry(const std::string& name, const std::string& typedName,
             const std::string& entry) {
    if (secret_) return;
    std::string kept = entry.substr(0, kMaxEntry);
    if (name.empty()) {
      findings_.Add("NAMES entry \"" + kept +
                    "\" has no name: no message matches it");
    } else if (entry.size() > kMaxEntry) {
      findings_.Add("NAMES " + typedName +
                    ": entry longer than 80 characters, kept as " + kept);
    }
    findings_.namesEntries.push_back(
        {findings_.line, name, typedName, std::move(kept)});
  }

  void Address(const std::string& typedName, const std::string& address,
               const std::string& typedAddress) {
    if (secret_ || address == "HOLD" || address == "END") return;
    if (IsAddressText(address)) {
      if (typedAddress.find(':') != std::string::npos) {
        findings_.fullAddresses.push_back(
            {findings_.line, "NAMES " + typedName, ParseAddressText(address)});
      }
      return;
    }
    // As the routing reads the address of an entry.
    NetAddress taken = ParseAddressText(address);
    findings_.Add("NAMES " +
                  (typedName.empty() ? "entry without a name" : typedName) +
                  ": address " + typedAddress + " did not parse: taken as " +
                  FormatAddress(taken) +
                  (IsEmptyAddress(taken) ? ", which holds the mail" : ""));
  }

  void EmptyAlias(const std::string& typedName) {
    if (secret_) return;
    findings_.Add("NAMES " + typedName +
                  ": no new name after ^: the addressee's name is emptied");
  }

 private:
  ControlFindings& findings_;
  bool secret_;
  std::string typed_;
};

}  // namespace

bool ReadNamesLine(std::string_view raw, const NetAddress& ourAddress,
                   NameTable& namesTable, ControlFindings* findings) {
  std::string line = UpperCase(TrimChar('B', ' ', TrimChar('B', '\b', raw)));
  line = line.substr(0, line.find(';'));
  if (line.empty()) return false;
  std::optional<NamesLineNotes> notes;
  if (findings) notes.emplace(raw, line, *findings);

  std::string name;
  std::string address;
  std::string alias;
  std::size_t caret = line.find('^');
  if (caret != std::string::npos) {
    alias = AllButLastWord(std::string_view(line).substr(caret + 1));
    address = CompleteAddressText(LastWord(line), ourAddress);
    name = TrimChar('B', ' ', line.substr(0, caret));
    if (notes) {
      std::string typedName = notes->TypedBefore(caret);
      notes->Address(typedName, address, notes->TypedLastWord());
      if (alias.empty() && address != "END") notes->EmptyAlias(typedName);
    }
    if (address != "END") {
      std::string entry = name + " @ " + address + " ^ " + alias;
      InsertEntry(entry, namesTable);
      if (notes) notes->Entry(name, notes->TypedBefore(caret), entry);
      // The new name reaches the same address, unless an entry already
      // holds that pairing.
      std::string second = alias + " @ " + address;
      if (FindEntry(second, namesTable).empty()) {
        InsertEntry(second, namesTable);
        if (notes && !alias.empty())
          notes->Entry(alias, notes->TypedAlias(caret), second);
      }
    }
  } else {
    address = CompleteAddressText(LastWord(line), ourAddress);
    name = AllButLastWord(line);
    if (notes) {
      notes->Address(notes->TypedAllButLastWord(), address,
                     notes->TypedLastWord());
    }
    if (address != "END") {
      std::string entry = name + " @ " + address;
      InsertEntry(entry, namesTable);
      if (notes) notes->Entry(name, notes->TypedAllButLastWord(), entry);
    }
  }
  return name == "END" || address == "END" || alias == "END";
}

}  // namespace kelvarin
