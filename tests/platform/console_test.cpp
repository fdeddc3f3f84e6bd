/*
 * Tests TerminalConsole writing to the write end of a pipe, in buffered and character mode, to a
 * terminal and to a file or pipe, with ANSI colour codes on or off, and QuietConsole, which drops
 * screen output and passes only error lines to another console. Character mode sends each write at
 * once; otherwise output is held until a line end, for a terminal, or until Flush, for a file or
 * pipe. The pipe's read end is drained after the console is destroyed and the write end closed, so
 * the last read sees end of file.
 */
#include "platform/host/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testutil/string_console.h"

namespace kelvarin {

namespace {

// Reads what is in the pipe now, without blocking on an empty one.
std::string Drain(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    // A result of 0 (end of file) or -1 (e.g. an empty non-blocking pipe) ends the loop.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // A read shorter than the buffer means the pipe held no more.
    if (n < static_cast<ssize_t>(sizeof buffer)) break;
  }
  return text;
}

class ConsoleTest : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(ConsoleTest, SameBytesInBothModesAndFlushAtLineEndsAndCursorMoves) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TerminalConsole console(fds[1]);
    console.SetCharacterMode(GetParam());
    console.SetTerminal(true);
    console.SetColourAllowed(false);
    console.SetColours(7, 0);
    console.Write("#007");
    // Only character mode has sent "#007" by now; buffered mode still holds it.
    if (GetParam()) {
      EXPECT_EQ(Drain(fds[0]), "#007");
    }
    console.ToColumnOne();
    console.WriteLine("Message #007 to X @ 1:2/3.4");
    console.RestoreColours();
  }
  ::close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), GetParam() ? "\rMessage #007 to X @ 1:2/3.4\n"
                                      : "#007\rMessage #007 to X @ 1:2/3.4\n");
  ::close(fds[0]);
}

INSTANTIATE_TEST_SUITE_P(BufferedAndCharacterMode, ConsoleTest,
                         ::testing::Values(false, true));

TEST(Console, FileOrPipeGetsBlocksNotLines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  {
    TerminalConsole console(fds[1]);
    console.SetTerminal(false);
    console.WriteLine("#001");
    console.ToColumnOne();
    // Output to a non-terminal is held even across the line end and the carriage return of
    // ToColumnOne.
    EXPECT_EQ(Drain(fds[0]), "");
    console.Flush();
    EXPECT_EQ(Drain(fds[0]), "#001\n\r");
  }
  ::close(fds[1]);
  ::close(fds[0]);
}

TEST(Console, ColoursAsAnsiCodesOnlyWhenAllowed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TerminalConsole console(fds[1]);
    EXPECT_FALSE(console.characterMode());
    console.SetColourAllowed(true);
    console.SetColours(7, 0);
    console.Write("x");
    console.RestoreColours();
    console.EndLine();
  }
  ::close(fds[1]);
  // Foreground 7 and background 0 become the standard SGR codes 37 and 40, RestoreColours writes
  // the reset \x1b[0m, and EndLine the newline.
  EXPECT_EQ(Drain(fds[0]), "\x1b[0;37;40mx\x1b[0m\n");
  ::close(fds[0]);
}

TEST(QuietConsole, DropsTheScreenAndPassesStandardErrorOn) {
  StringConsole errors;
  QuietConsole quiet(errors);
  quiet.SetColours(7, 0);
  quiet.WriteLine("Message #001 to Ann Other @ 1:234/7.0");
  quiet.ToColumnOne();
  quiet.RestoreColours();
  quiet.WriteErrorLine("Err #3 - no such directory: /srv/fido/mail");
  // Screen lines and colour calls leave nothing on the wrapped console; the error line arrives
  // with a newline added.
  EXPECT_EQ(errors.output, "");
  EXPECT_EQ(errors.errors, "Err #3 - no such directory: /srv/fido/mail\n");
}

}  // namespace kelvarin
