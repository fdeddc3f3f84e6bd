#include "routing/password_file.h"

#include <string>

#include "platform/file_exists.h"
#include "support/text.h"

namespace kelvarin {

void LoadPasswordFile(std::string_view fileName, const NetAddress& ourAddress,
                      NameTable& passwordTable, DosFileSystem& files) {
  ClearTable(passwordTable);
  if (!FileExists(fileName, files)) return;
  for (const std::string& raw : files.ReadTextLines(fileName, kMaxText)) {
    std::string line = TrimChar('B', '\b', TrimChar('B', ' ', raw));
    if (line.empty() || line[0] == ';') continue;
    line = line.substr(0, line.find(';'));
    std::string password = ExtractWords(3, 1, line);
    std::string address = ExtractWords(2, 1, line);
    std::string keyword = UpperCase(ExtractWords(1, 1, line));
    if (keyword != "PASSWORD") continue;
    InsertEntry(CompleteAddressText(address, ourAddress) + " " + password,
                passwordTable);
  }
}

}  // namespace kelvarin
