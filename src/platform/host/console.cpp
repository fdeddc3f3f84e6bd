#include "platform/host/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvarin {

namespace {

// The eight PC colours in ANSI order: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Output to a file or pipe goes out in blocks of about this size.
constexpr std::size_t kBlockSize = 65536;

// Writes everything, giving up quietly when the screen is gone: a closed or
// broken standard output must not stop the mail from being processed.
void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalConsole::TerminalConsole(int fd) : fd_(fd) {
  const char* noColor = std::getenv("NO_COLOR");
  terminal_ = ::isatty(fd) == 1;
  colourAllowed_ = terminal_ && (noColor == nullptr || noColor[0] == '\0');
}

TerminalConsole::~TerminalConsole() { Flush(); }

void TerminalConsole::Emit(std::string_view bytes) {
  if (characterMode_) {
    for (char c : bytes) WriteAllTo(fd_, std::string_view(&c, 1));
  } else {
    buffer_.append(bytes);
    if (buffer_.size() >= kBlockSize) Flush();
  }
}

void TerminalConsole::Write(std::string_view text) { Emit(text); }

void TerminalConsole::EndLine() {
  Emit("\n");
  if (terminal_) Flush();
}

void TerminalConsole::ToColumnOne() {
  Emit("\r");
  if (terminal_) Flush();
}

void TerminalConsole::SetColours(int foreground, int background) {
  if (!colourAllowed_) return;
  std::string code = "\x1b[0;";
  int fg = foreground & 15;
  code += (fg >= 8 ? "1;" : "");
  code += std::to_string(30 + kAnsiOfPc[fg & 7]) + ";" +
          std::to_string(40 + kAnsiOfPc[background & 7]) + "m";
  Emit(code);
  colourChanged_ = true;
}

void TerminalConsole::RestoreColours() {
  if (!colourAllowed_ || !colourChanged_) return;
  Emit("\x1b[0m");
  colourChanged_ = false;
}

void TerminalConsole::Flush() {
  if (buffer_.empty()) return;
  WriteAllTo(fd_, buffer_);
  buffer_.clear();
}

void TerminalConsole::WriteErrorLine(std::string_view text) {
  Flush();
  std::string line(text);
  line += '\n';
  WriteAllTo(2, line);
}

}  // namespace kelvarin
