/*
 * Checks how a sender's and a recipient's name appear on the console and in the activity log when
 * a message passes through this node. Report builds a node on a fake host with a fixed clock,
 * shows the message line and writes the log lines. It returns both texts, so each case compares
 * them with one expected name.
 */
#include "report/activity_log.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

namespace {

using namespace std::string_view_literals;

struct Reported {
  std::string screen;
  std::string log;
};

// Shows and logs a message from `from` to `to` passing through our node
// 1:2/3 to 1:2/4.
Reported Report(std::string_view from, std::string_view to) {
  FakeHostFileSystem host;
  host.AddDirectory("/node");
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  FixedClock clock(LocalTime{2026, 1, 5, 14, 7, 33});
  FakeProcess process;
  Platform platform{files, console, clock, process};
  ControlConfig settings;

  StoredMessage message;
  SetField(message.header.fromUserName, from);
  SetField(message.header.toUserName, to);
  message.origAddress = {1, 2, 5, 0};
  const NetAddress ourAddress{1, 2, 3, 0};
  const NetAddress destination{1, 2, 4, 0};
  // The 1 is the message number, printed zero-padded as "#001"; the screen line starts with a
  // carriage return.
  ShowMessageLine(message, 1, ourAddress, destination, settings, console);
  // Writes a pass-through line naming the recipient and destination 1:2/4.0, then a line naming
  // the sender and origin 1:2/5.0, both stamped with the fixed clock's time.
  LogMessageLines(message, ourAddress, destination, settings, true, platform);
  // The log is read straight from the host, so lines still held by `files` are flushed first.
  files.FlushLines();
  return {console.output, host.Contents("/node/kelvarin.log")};
}

}  // namespace

// Text stops at the first NUL, and bytes below blank and 0x7F become '?'. A letter at the start or
// after a blank is upper case and any other letter lower case, so "Jane\tDoe" gives "Jane?doe".
// Bytes above 0x7F pass unchanged, and CR LF inside a name cannot start a second log line.
TEST(ActivityLog, NamesAreShownUpToTheirFirstNulWithControlsAsQuestionMarks) {
  struct {
    std::string_view field;  // the stored bytes; NULs fill the rest
    std::string_view shown;
  } cases[] = {
      {"JANE DOE", "Jane Doe"},
      {"Jane Doe\0junk"sv, "Jane Doe"},
      {"\0Jane Doe"sv, ""},
      {"", ""},
      {"Jane Doe, 36 bytes without any NUL!",
       "Jane Doe, 36 Bytes Without Any Nul!"},
      {"B\r\n01 Jan 00:00:00 Kelvarin  Forged",
       "B??01 Jan 00:00:00 Kelvarin  Forged"},
      {"Jane\tDoe\x1A\x7F\x1B[2J", "Jane?doe???[2j"},
      {"Ren\xE9 M\xFCller", "Ren\xE9 M\xFCller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The same bytes serve as sender and recipient, so both log lines must show the same
    // rendering.
    auto [screen, log] = Report(c.field, c.field);
    std::string name(c.shown);
    EXPECT_EQ(screen, "\rMessage #001 to " + name + " @ 1:2/4.0\n");
    EXPECT_EQ(log, "05 Jan 14:07:33 Kelvarin  PassThru Msg to " + name +
                       " @ 1:2/4.0\r\n"
                       "05 Jan 14:07:33 Kelvarin  Msg from " +
                       name + " @ 1:2/5.0\r\n");
  }
}

}  // namespace kelvarin
