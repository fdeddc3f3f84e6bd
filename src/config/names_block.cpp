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

// A NAMES line taken apart: the name, the address completed from the
// default, and the alias after "^" (none without one).
struct NamesLineParts {
  std::string line;  // trimmed, upper-cased, cut at ";"
  std::string name;
  std::string address;
  std::string alias;
  std::size_t caret = std::string::npos;

  bool EndsBlock() const {
    return name == "END" || address == "END" || alias == "END";
  }
};

NamesLineParts SplitNamesLine(std::string_view raw,
                              const NetAddress& defaults) {
  NamesLineParts parts;
  std::string& line = parts.line;
  line = UpperCase(TrimChar('B', ' ', TrimChar('B', '\b', raw)));
  line = line.substr(0, line.find(';'));
  if (line.empty()) return parts;
  parts.address = CompleteAddressText(LastWord(line), defaults);
  parts.caret = line.find('^');
  if (parts.caret != std::string::npos) {
    parts.alias =
        AllButLastWord(std::string_view(line).substr(parts.caret + 1));
    parts.name = TrimChar('B', ' ', line.substr(0, parts.caret));
  } else {
    parts.name = AllButLastWord(line);
  }
  return parts;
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
      findings_.AddError(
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
      findings_.AddError("NAMES entry \"" + kept +
                         "\" has no name: no message matches it");
    } else if (entry.size() > kMaxEntry) {
      findings_.Add("NAMES " + typedName +
                    ": entry longer than 80 characters, kept as " + kept);
    }
    findings_.namesEntries.push_back(
        {findings_.line, name, typedName, std::move(kept)});
  }

  void Address(const std::string& typedName, const std::string& address,
               const std::string& typedAddress, const NetAddress& ourAddress) {
    if (secret_ || address == "HOLD" || address == "END") return;
    const std::string shownName =
        typedName.empty() ? "entry without a name" : typedName;
    // A full address is also checked against our networks as a whole;
    // with several, that check alone says where it lands.
    const bool full = typedAddress.find(':') != std::string::npos;
    if (IsAddressText(address) && full) {
      findings_.fullAddresses.push_back(
          {findings_.line, "NAMES " + typedName, ParseAddressText(address)});
      if (findings_.severalNetworks) return;
    }
    // As the routing reads the address of an entry.
    NetAddress taken = ParseAddressText(address);
    if (!IsAddressText(address)) {
      findings_.AddError(
          "NAMES " + shownName + ": address " + typedAddress +
          " did not parse: taken as " + FormatAddress(taken) +
          (IsEmptyAddress(taken) ? ", which holds the mail" : ""));
    } else if (std::optional<std::string> foreign =
                   ForeignNetRemark(taken, ourAddress)) {
      // Mail may go to another net on purpose; an address completed from
      // the wrong default, or mistyped, lands there too.
      findings_.Add("NAMES " + shownName + ": " + *foreign);
    }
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
  const NamesLineParts parts = SplitNamesLine(raw, ourAddress);
  const std::string& line = parts.line;
  if (line.empty()) return false;
  std::optional<NamesLineNotes> notes;
  if (findings) notes.emplace(raw, line, *findings);

  const std::string& name = parts.name;
  const std::string& address = parts.address;
  const std::string& alias = parts.alias;
  const std::size_t caret = parts.caret;
  if (caret != std::string::npos) {
    if (notes) {
      std::string typedName = notes->TypedBefore(caret);
      notes->Address(typedName, address, notes->TypedLastWord(), ourAddress);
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
    if (notes) {
      notes->Address(notes->TypedAllButLastWord(), address,
                     notes->TypedLastWord(), ourAddress);
    }
    if (address != "END") {
      std::string entry = name + " @ " + address;
      InsertEntry(entry, namesTable);
      if (notes) notes->Entry(name, notes->TypedAllButLastWord(), entry);
    }
  }
  return parts.EndsBlock();
}

bool EndsNamesBlock(std::string_view raw) {
  const NamesLineParts parts = SplitNamesLine(raw, NetAddress{1, 0, 0, 0});
  return !parts.line.empty() && parts.EndsBlock();
}

}  // namespace kelvarin
