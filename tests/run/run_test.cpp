/*
 * Runs the whole program through RunKelvarin against a fake host file system, a string console, a
 * fixed clock and a fake process, then checks the screen, standard error, the files created and
 * the log. Each Run call builds a fresh DosFileSystem and Platform over the fixture's host,
 * console and clock. Files therefore survive from run to run within a test, which is how the
 * repeated warning and the repaired packet are set up. SettingsReport and EndRun call their
 * functions directly with hand-built values.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos/io_stop.h"
#include "run/banner.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

class RunTest : public ::testing::Test {
 protected:
  // The fixed clock gives every log line the same time stamp, so whole logs compare as text. The
  // control file holds only the four keywords a run needs, and tests that want other settings
  // replace it with AddFile.
  RunTest() : clock_(LocalTime{2026, 12, 12, 10, 0, 0}) {
    host_.AddFile("/node/kelvarin.ctl",
                  "ADDRESS 1:234/5\nMAIL m\nINBOUND i\nOUTBOUND o\n");
    // Created so that the relative names m, i and o in the control file, resolved against /node,
    // name existing directories.
    for (const char* d : {"/node/m", "/node/i", "/node/o"})
      host_.AddDirectory(d);
    host_.SetCurrentDirectory("/node");
  }

  // Options are default-constructed unless a test passes some; state carried between calls lives
  // only in the fixture's host, console and clock.
  int Run(RunOptions options = {}) {
    DosFileSystem files(host_, DriveMap());
    FakeProcess process;
    Platform platform{files, console_, clock_, process};
    return RunKelvarin(options, platform);
  }

  FakeHostFileSystem host_;
  StringConsole console_;
  FixedClock clock_;
};

// A complete control file gives colours, banner and report on screen, creates the lock file before
// the log, and logs begin, no mail and end.
TEST_F(RunTest, GoodSettingsGiveBannerReportAndExitZero) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.output,
            "<colour 7/0>\n"
            "Kelvarin v1.50 - point netmail router by the Kelvarin authors\n"
            "Free software under the MIT licence; see the LICENSE file.\n"
            "\n"
            "Report for 1:234/5.0\n"
            "Bundling: NodeMode  Notification: None  ZoneGate: Off\n"
            "Msg Forward: Save  File Forward: Kill\n"
            "\n"
            "\n"
            "<restore>Exit (0)\n");
  EXPECT_EQ(host_.created(), (std::vector<std::string>{"/node/kelvarin.lck",
                                                       "/node/kelvarin.log"}));
  // The lock file names the run that holds it, for a run that has to wait.
  EXPECT_EQ(host_.Contents("/node/kelvarin.lck"), "4242\n");
  EXPECT_EQ(console_.errors, "");
  // Log lines end in CR LF, while console lines end in a bare newline.
  EXPECT_EQ(host_.Contents("/node/kelvarin.log"),
            "12 Dec 10:00:00 Kelvarin Begin v1.50\r\n"
            "12 Dec 10:00:00 Kelvarin  No Mail\r\n"
            "12 Dec 10:00:00 Kelvarin End, Exit (0)\r\n");
}

TEST_F(RunTest, StartUpFailuresShowNoBanner) {
  // Replacing the control file with only MAIL leaves three keywords missing; the run exits with 2
  // before any banner is shown.
  host_.AddFile("/node/kelvarin.ctl", "MAIL m\n");
  EXPECT_EQ(Run(), 2);
  // The screen gets only the short error; its last line still restores colours and shows the code.
  EXPECT_EQ(console_.output,
            "Err #2 - Network not specified.\n"
            "Err #2 - Inbound Directory not specified.\n"
            "Err #2 - Outbound Directory not specified.\n"
            "\n<restore>Exit (2)\n");
  // Standard error names the keyword and the file it is missing from.
  EXPECT_EQ(console_.errors,
            "Err #2 - ADDRESS missing, or without a net, in "
            "/node/kelvarin.ctl (taken as 1:0/0.0)\n"
            "Err #2 - INBOUND missing in /node/kelvarin.ctl\n"
            "Err #2 - OUTBOUND missing in /node/kelvarin.ctl\n"
            "kelvarin --check shows what a run takes from each line of "
            "/node/kelvarin.ctl\n");
}

TEST_F(RunTest, MissingPasswordFileIsAWarningOnEveryRun) {
  // PWFILE names a file that does not exist yet.
  host_.AddFile("/node/kelvarin.ctl",
                "ADDRESS 1:234/5\nMAIL m\nINBOUND i\nOUTBOUND o\n"
                "PWFILE /node/passwords.lst\n");
  // Each of the two runs must warn again; the console is reset each time while the log keeps
  // growing.
  for (int run = 0; run < 2; ++run) {
    console_ = StringConsole();
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(console_.output.find(
                  "\n\nPassword file /node/passwords.lst not found: packets "
                  "carry no passwords\n"),
              std::string::npos)
        << console_.output;
  }
  const std::string warning =
      "12 Dec 10:00:00 Kelvarin  Password file /node/passwords.lst not found: "
      "packets carry no passwords\r\n";
  const std::string log = host_.Contents("/node/kelvarin.log");
  // Each search resumes one byte past the previous hit, so the count is the number of times the
  // warning was logged.
  std::size_t logged = 0;
  for (std::size_t at = log.find(warning); at != std::string::npos;
       at = log.find(warning, at + 1))
    ++logged;
  EXPECT_EQ(logged, 2u) << log;

  // Once the password file exists, a third run gives no warning.
  host_.AddFile("/node/passwords.lst", "PASSWORD 234/7 SECRET\n");
  console_ = StringConsole();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.output.find("Password file"), std::string::npos);
}

// A stored message from 1:300/1 to 1:234/7 with the given text.
std::string MessageToNodeSeven(const std::string& text,
                               std::uint16_t attribute = 0,
                               const std::string& subject = "Hello") {
  // Only net and node are set in the addresses; the text gets a NUL appended as its end before
  // StoredMessageBytes joins it to the header.
  MessageHeader header;
  SetField(header.toUserName, "Ann Other");
  SetField(header.fromUserName, "John Doe");
  SetField(header.subject, subject);
  header.Attribute = attribute;
  SetField(header.DateTime, "01 Dec 26  09:10:20");
  header.origNet = 300;
  header.origNode = 1;
  header.destNet = 234;
  header.destNode = 7;
  return StoredMessageBytes(header, text + '\0');
}

// A packet that an earlier run left with a NUL run behind its messages is
// cut back and ended; the screen and the log say what was kept and where
// the removed bytes are, also when the message that found it stops the run
// (its attach list cannot be written) and is taken back.
TEST_F(RunTest, RepairedPacketIsShownAndLogged) {
  // The count 102 is the 100 NULs appended below plus the packet's own last two bytes, which are
  // also NUL, since the set-aside file is 102 NULs.
  const std::string line =
      "Packet /node/o/00ea0007.out repaired: 1 complete message kept, 102 "
      "bytes set aside as /node/o/00ea0007.bad";
  // The second run either finishes or is stopped by an attach list that cannot be opened.
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "run stopped" : "run finished");
    // Clears everything but the control file so both passes start alike.
    for (const std::string& path : host_.Files()) {
      if (!path.ends_with(".ctl")) host_.Remove(path);
    }
    host_.AddFile("/node/m/1.msg", MessageToNodeSeven("Hi\r"));
    ASSERT_EQ(Run(), 4);
    const std::string packet = host_.Contents("/node/o/00ea0007.out");
    host_.AddFile("/node/o/00ea0007.out", packet + std::string(100, '\0'));
    if (stop) {
      host_.AddFile("/node/i/file.zip", "zip");
      host_.AddFile("/node/m/2.msg",
                    MessageToNodeSeven("Again\r", kFileAttached, "FILE.ZIP"));
      // EACCES on opening the attach list ends the run by IoStop rather than by a return value.
      host_.FailOn("Open", "/node/o/00ea0007.flo", EACCES);
    } else {
      host_.AddFile("/node/m/2.msg", MessageToNodeSeven("Again\r"));
    }
    console_ = StringConsole();

    int code = 0;
    // A stop leaves Run as an IoStop that carries the exit code, so both outcomes become one code
    // to compare.
    try {
      code = Run();
    } catch (const IoStop& ioStop) {
      code = ioStop.code();
    }
    EXPECT_EQ(code, stop ? 5 : 4);
    // On screen the line follows a carriage return; in the log it has the two-space indent of
    // report lines.
    EXPECT_NE(console_.output.find("\r" + line + "\n"), std::string::npos)
        << console_.output;
    EXPECT_NE(host_.Contents("/node/kelvarin.log")
                  .find("12 Dec 10:00:00 Kelvarin  " + line + "\r\n"),
              std::string::npos)
        << host_.Contents("/node/kelvarin.log");
    EXPECT_EQ(host_.Contents("/node/o/00ea0007.bad"), std::string(102, '\0'));
    // The message the stop took back leaves the packet as repaired.
    Packet repaired = ParsePacket(host_.Contents("/node/o/00ea0007.out"));
    EXPECT_EQ(repaired.error, "");
    ASSERT_EQ(repaired.messages.size(), stop ? 1u : 2u);
    EXPECT_EQ(repaired.messages.back().text.substr(0, 6),
              stop ? "Hi\r\x01Vi" : "Again\r");
  }
}

// A true ZONEGATE is shown as On, and the report ends with a blank line.
TEST(SettingsReport, ShowsTheConfiguredValues) {
  StringConsole console;
  ControlConfig settings;
  settings.NOTIFY = "All";
  settings.ZONEGATE = true;
  settings.FORWARD = "Kill";
  settings.FILEFWD = "Save";
  ShowSettingsReport(NetAddress{1, 234, 5, 0}, settings, console);
  EXPECT_EQ(console.output,
            "Report for 1:234/5.0\n"
            "Bundling: NodeMode  Notification: All  ZoneGate: On\n"
            "Msg Forward: Kill  File Forward: Save\n"
            "\n");
}

// EndRun ends the unfinished console line, restores colours, shows the code it was given, returns
// that code and empties both tables.
TEST(EndRun, ReleasesTablesRestoresColoursAndShowsTheCode) {
  FakeHostFileSystem host;
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  FixedClock clock(LocalTime{});
  FakeProcess process;
  Platform platform{files, console, clock, process};
  RunState state;
  InsertEntry("PAT USER @ 1:234/5.6", state.namesTable);
  InsertEntry("1:234/5.0 SECRET", state.passwordTable);
  console.Write("#012");
  EXPECT_EQ(EndRun(state, platform, 4), 4);
  EXPECT_EQ(console.output, "#012\n<restore>Exit (4)\n");
  EXPECT_EQ(state.namesTable.root, kNoNode);
  EXPECT_TRUE(state.passwordTable.nodes.empty());
}

// What a power cut leaves of lines that never reached the disk, a run of
// NUL bytes at the end of the log, a list or the queue, is cut off before
// the next line goes in: no line stands behind NULs where a reader stops.
TEST_F(RunTest, TextFilesEndingInNulsAreCutBeforeTheNextLine) {
  // The NULs follow the last complete line of both the log and the attach list.
  const std::string nuls(300, '\0');
  host_.AddFile("/node/kelvarin.log",
                "11 Dec 10:00:00 Kelvarin Begin v1.50\r\n" + nuls);
  host_.AddFile("/node/o/00ea0007.flo", "/node/i/old.zip\r\n" + nuls);
  host_.AddFile("/node/i/file.zip", "zip");
  host_.AddFile("/node/m/1.msg",
                MessageToNodeSeven("Hi\r", kFileAttached, "FILE.ZIP"));
  ASSERT_EQ(Run(), 4);
  for (const char* path : {"/node/kelvarin.log", "/node/o/00ea0007.flo"}) {
    std::string text = host_.Contents(path);
    EXPECT_EQ(text.find('\0'), std::string::npos) << path;
    EXPECT_TRUE(text.ends_with("\r\n")) << path;
  }
  // The new entry follows the old line directly, with a caret before its path.
  EXPECT_EQ(host_.Contents("/node/o/00ea0007.flo"),
            "/node/i/old.zip\r\n^/node/i/file.zip\r\n");
}

}  // namespace kelvarin
