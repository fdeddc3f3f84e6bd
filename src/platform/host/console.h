// The screen: text lines on standard output, the cursor moved back to column
// 1, and the colours of the banner.
#pragma once

#include <string>
#include <string_view>

namespace kelvarin {

class Console {
 public:
  virtual ~Console() = default;
  // Writes text at the cursor, without a line end.
  virtual void Write(std::string_view text) = 0;
  // Ends the current screen line.
  virtual void EndLine() = 0;
  // Moves the cursor to column 1 of its row.
  virtual void ToColumnOne() = 0;
  // Light grey on black and the like: colour numbers of the PC palette.
  virtual void SetColours(int foreground, int background) = 0;
  // Back to the colours in force at start.
  virtual void RestoreColours() = 0;
  // Sends out whatever is buffered.
  virtual void Flush() = 0;
  // Character mode writes every character on its own (the "-B" switch).
  virtual void SetCharacterMode(bool on) = 0;
  // A line for standard error, after the screen output so far.
  virtual void WriteErrorLine(std::string_view text) = 0;

  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
};

// Standard output. In character mode ("-B") every character goes out on its
// own, unbuffered; otherwise output is buffered and sent to a terminal at
// each line end and cursor move, and to a file or pipe in large blocks (and
// at Flush), as the C library does. The bytes are the same either way. Colours
// are written as ANSI codes only when the output is a terminal and NO_COLOR is
// unset.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(int fd = 1);
  ~TerminalConsole() override;

  void SetCharacterMode(bool on) override { characterMode_ = on; }
  bool characterMode() const { return characterMode_; }
  void SetColourAllowed(bool allowed) { colourAllowed_ = allowed; }
  void SetTerminal(bool terminal) { terminal_ = terminal; }

  void Write(std::string_view text) override;
  void EndLine() override;
  void ToColumnOne() override;
  void SetColours(int foreground, int background) override;
  void RestoreColours() override;
  void Flush() override;
  void WriteErrorLine(std::string_view text) override;

 private:
  void Emit(std::string_view bytes);

  int fd_;
  bool characterMode_ = false;
  bool colourAllowed_ = false;
  bool terminal_ = false;
  bool colourChanged_ = false;
  std::string buffer_;
};

// The screen of a quiet run (-q): everything meant for the screen is
// dropped, so that a run that succeeds writes nothing; the lines for
// standard error still go out through `errors`.
class QuietConsole : public Console {
 public:
  explicit QuietConsole(Console& errors) : errors_(errors) {}

  void Write(std::string_view) override {}
  void EndLine() override {}
  void ToColumnOne() override {}
  void SetColours(int, int) override {}
  void RestoreColours() override {}
  void Flush() override { errors_.Flush(); }
  void SetCharacterMode(bool) override {}
  void WriteErrorLine(std::string_view text) override {
    errors_.WriteErrorLine(text);
  }

 private:
  Console& errors_;
};

}  // namespace kelvarin
