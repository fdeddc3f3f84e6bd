#include "routing/password_file.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/file_exists.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The control check's remarks on one PASSWORD line. They name the address
// alone, and only when it is made of address characters: a word that is not
// one may be the password, written in the wrong place.
void NotePasswordLine(const std::string& typed, const std::string& full,
                      const std::string& password, std::size_t words,
                      const NetAddress& ourAddress, ControlFindings& findings) {
  // The routing looks a password up by the address as FormatAddress writes
  // it, so any other form is never found.
  const NetAddress parsed = ParseAddressText(full);
  const std::string lookedUp = FormatAddress(parsed);
  if (typed.empty()) {
    findings.AddError("PASSWORD line without an address: no packet uses it");
  } else if (IsAddressText(full) && full != lookedUp) {
    findings.AddError("PASSWORD " + typed +
                      ": packets look the address up as " + lookedUp +
                      ": no packet uses this line");
  } else if (full != lookedUp) {
    const bool shown =
        typed.find_first_not_of("0123456789:/.") == std::string::npos;
    findings.AddError((shown ? "PASSWORD " + typed + ": the address"
                             : std::string("PASSWORD line: its address")) +
                      " did not parse: no packet uses this line");
  } else if (password.empty()) {
    findings.Add("PASSWORD " + full +
                 " has no password: packets for it go without one");
  } else {
    if (words > 3) {
      findings.AddError("PASSWORD " + full +
                        ": words after the password are ignored");
    }
    if (password.size() > 8) {
      findings.Add("PASSWORD " + full +
                   ": the password is longer than 8 characters; packets "
                   "carry its first 8");
    }
    std::optional<std::string> foreign = ForeignNetRemark(parsed, ourAddress);
    if (foreign && !findings.severalNetworks)
      findings.Add("PASSWORD " + *foreign);
  }
}

// A PASSWORD line whose address packets look up.
struct UsableLine {
  std::size_t line = 0;
  std::string address;
  std::string entry;  // as the table keeps it; never shown
};

// The same address on several lines: the table keeps one entry for each
// line, and a packet gets the password of the one its lookup finds.
void NoteRepeatedAddresses(const std::vector<UsableLine>& usable,
                           const NameTable& passwordTable,
                           ControlFindings& findings) {
  std::map<std::string, std::vector<const UsableLine*>> byAddress;
  for (const UsableLine& line : usable)
    byAddress[line.address].push_back(&line);
  for (const auto& [address, lines] : byAddress) {
    if (lines.size() < 2) continue;
    const std::string found = FindEntry(address + " ", passwordTable);
    std::size_t used = 0;
    for (const UsableLine* line : lines)
      if (line->entry == found) {
        used = line->line;
        break;
      }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      findings.line = lines[i]->line;
      findings.Add("PASSWORD " + address + " also on line " +
                   LongToText(static_cast<std::int32_t>(lines[0]->line)) +
                   ": a run uses line " +
                   LongToText(static_cast<std::int32_t>(used)));
    }
  }
}

}  // namespace

void LoadPasswordFile(std::string_view fileName, const NetAddress& ourAddress,
                      NameTable& passwordTable, DosFileSystem& files,
                      ControlFindings* findings) {
  ClearTable(passwordTable);
  if (!FileExists(fileName, files)) return;
  const std::vector<std::string> lines =
      files.ReadTextLines(fileName, kMaxText);
  std::vector<UsableLine> usable;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Words are separated as in the control file, which may be this file.
    std::string line = TrimChar(
        'B', '\b',
        TrimChar(
            'B', ' ',
            TabsToSpaces(i == 0 ? WithoutByteOrderMark(lines[i]) : lines[i])));
    if (line.empty() || line[0] == ';') continue;
    line = line.substr(0, line.find(';'));
    std::string password = ExtractWords(3, 1, line);
    std::string address = ExtractWords(2, 1, line);
    std::string keyword = UpperCase(ExtractWords(1, 1, line));
    if (keyword != "PASSWORD") continue;
    std::string full = CompleteAddressText(address, ourAddress);
    const std::string entry = full + " " + password;
    if (findings) {
      findings->line = i + 1;
      ++findings->passwordsRead;
      NotePasswordLine(address, full, password, WordCount(line), ourAddress,
                       *findings);
      if (full == FormatAddress(ParseAddressText(full))) {
        usable.push_back({i + 1, full, entry.substr(0, kMaxEntry)});
        if (address.find(':') != std::string::npos) {
          findings->fullAddresses.push_back(
              {i + 1, "PASSWORD " + full, ParseAddressText(full)});
        }
      }
    }
    InsertEntry(entry, passwordTable);
  }
  if (findings) NoteRepeatedAddresses(usable, passwordTable, *findings);
}

}  // namespace kelvarin
