// A console that records every byte written, for exact screen comparisons.
#pragma once

#include <string>

#include "platform/host/console.h"

namespace kelvarin {

// Screen controls are recorded as text, so one string comparison checks them: SetColours(14, 1)
// then RestoreColours() appends "<colour 14/1><restore>"; EndLine and ToColumnOne add LF and CR.
class StringConsole : public Console {
 public:
  void Write(std::string_view text) override { output.append(text); }
  void EndLine() override { output += '\n'; }
  void ToColumnOne() override { output += '\r'; }
  void SetColours(int foreground, int background) override {
    output += "<colour " + std::to_string(foreground) + "/" +
              std::to_string(background) + ">";
  }
  void RestoreColours() override { output += "<restore>"; }
  void Flush() override {}
  // Only recorded; the output is unchanged.
  void SetCharacterMode(bool on) override { characterMode = on; }
  void WriteErrorLine(std::string_view text) override {
    errors.append(text);
    errors += '\n';
  }

  std::string output;
  std::string errors;  // standard error
  bool characterMode = false;
};

}  // namespace kelvarin
