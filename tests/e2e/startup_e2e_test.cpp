// Start-up of the real binary on temporary node directories: the control
// file, the settings check, the banner and the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/node_fixture.h"
#include "testutil/binary_runner.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

constexpr const char* kBanner =
    "\n"
    "Kelvarin v1.50 - point netmail router by the Kelvarin authors\n"
    "Free software under the MIT licence; see the LICENSE file.\n"
    "\n";

class StartupEndToEnd : public ::testing::Test {
 protected:
  StartupEndToEnd() {
    for (const char* d : {"mail", "in", "out"}) node_.MakeDirectory(d);
  }

  BinaryResult Run(const std::string& control,
                   std::vector<std::string> arguments = {}) {
    node_.Write("KELVARIN.CTL", control);
    return RunBinary(
        {.directory = node_.path(), .arguments = std::move(arguments)});
  }

  ScopedTempDir node_;
};

}  // namespace

// Asking the program about itself runs nothing: a node directory with mail
// is left exactly as it was, and a wrong option is named on standard error.
TEST_F(StartupEndToEnd, OptionsThatAskTheProgramTouchNothing) {
  node_.Write("KELVARIN.CTL",
              "ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
              "FORWARD Kill\n");
  node_.Write("mail/1.MSG", ToNode(7).Bytes());
  const auto before = node_.Snapshot();
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* outStart;  // of standard output
    const char* err;       // all of standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: kelvarin [-B]", ""},
      {{"-h"}, 0, "Usage: kelvarin [-B]", ""},
      {{"-B", "--help"}, 0, "Usage: kelvarin [-B]", ""},
      {{"-x", "--help"}, 0, "Usage: kelvarin [-B]", ""},
      {{"--version"}, 0, "Kelvarin v1.50\n", ""},
      {{"--frobnicate"},
       64,
       "",
       "kelvarin: unknown option --frobnicate (kelvarin --help lists the "
       "options)\n"},
      {{"--"},
       64,
       "",
       "kelvarin: unknown option -- (kelvarin --help lists the options)\n"},
      // A guessed option with one dash runs no live pass either.
      {{"-x"},
       64,
       "",
       "kelvarin: unknown option -x (kelvarin --help lists the options)\n"},
      {{"-V"},
       64,
       "",
       "kelvarin: unknown option -V (kelvarin --help lists the options)\n"},
      {{"-B", "now"},
       64,
       "",
       "kelvarin: unexpected argument now (kelvarin --help lists the "
       "options)\n"},
      {{"-C"},
       64,
       "",
       "kelvarin: -C needs a directory (kelvarin --help lists the options)\n"},
      {{"--json"},
       64,
       "",
       "kelvarin: --json goes with --status (kelvarin --help lists the "
       "options)\n"},
      {{"-C", "/nonexistent/node"},
       64,
       "",
       "kelvarin: cannot change to node directory /nonexistent/node: No such "
       "file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    BinaryResult result =
        RunBinary({.directory = node_.path(), .arguments = c.arguments});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(node_.Snapshot(), before);
  }
  // The same directory is a working node: a run packs the message.
  EXPECT_EQ(RunBinary({.directory = node_.path()}).exitCode, 4);
}

TEST_F(StartupEndToEnd, MissingControlFileEndsWithOne) {
  BinaryResult result = RunBinary({.directory = node_.path()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "KELVARIN.CTL not found.\n\nExit (1)\n");
  // Standard error, which cron mails, says where it was looked for, and
  // how to name another directory.
  EXPECT_EQ(result.err, "KELVARIN.CTL not found in " + node_.path() +
                            "\n"
                            "Start kelvarin in the node directory, or name "
                            "that with -C DIR (kelvarin --help lists the "
                            "options)\n");
  EXPECT_FALSE(node_.Exists("kelvarin.log"));
}

TEST_F(StartupEndToEnd, SettingsErrorsAreAllListedAndEndWithTwo) {
  BinaryResult result = Run("; nothing set\r\nLOG c:\\fido.v2\\x.log\r\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out,
            "Err #2 - Network not specified.\n"
            "Err #2 - Mail Directory not specified.\n"
            "Err #2 - Inbound Directory not specified.\n"
            "Err #2 - Outbound Directory not specified.\n"
            "Err #2 - Illegal Log file filename.\n"
            "\n"
            "Exit (2)\n");
  const std::string control = node_.path() + "/KELVARIN.CTL";
  EXPECT_EQ(result.err,
            "Err #2 - ADDRESS missing, or without a net, in " + control +
                " (taken as 1:0/0.0)\n"
                "Err #2 - MAIL missing in " +
                control +
                "\n"
                "Err #2 - INBOUND missing in " +
                control +
                "\n"
                "Err #2 - OUTBOUND missing in " +
                control +
                "\n"
                "Err #2 - LOG C:\\FIDO.V2\\X.LOG (/fido.v2/x.log): illegal "
                "character in the directory part\n"
                "kelvarin --check shows what a run takes from each line of " +
                control + "\n");

  result =
      Run("ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
          "LOG logs/kelvarin.log\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "Err #2 - LOG logs/kelvarin.log (" + node_.path() +
                            "/logs/kelvarin.log): no such directory\n"
                            "kelvarin --check shows what a run takes from "
                            "each line of " +
                            control + "\n");
}

// A mistyped keyword leaves its setting unset: standard error, which cron
// mails, names the line and the keyword it is near before the line that
// names the missing setting, and points to the check.
TEST_F(StartupEndToEnd, MistypedKeywordIsNamedBeforeTheSettingItLeavesOut) {
  BinaryResult result =
      Run("ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUD out\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out,
            "Err #2 - Outbound Directory not specified.\n\nExit (2)\n");
  const std::string control = node_.path() + "/KELVARIN.CTL";
  EXPECT_EQ(result.err,
            control +
                ":4: unknown keyword OUTBOUD: the line is ignored; did you "
                "mean OUTBOUND?\n"
                "Err #2 - OUTBOUND missing in " +
                control +
                "\n"
                "kelvarin --check shows what a run takes from each line of " +
                control + "\n");

  result = RunBinary({.directory = node_.path(), .arguments = {"--check"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.out.find(control +
                            ":4: error: unknown keyword OUTBOUD: the line is "
                            "ignored; did you mean OUTBOUND?\n"),
            std::string::npos)
      << result.out;
}

TEST_F(StartupEndToEnd, IllegalPasswordFileName) {
  BinaryResult result =
      Run("ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
          "PWFILE .\\pass words.lst\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out,
            "Err #2 - Illegal Password file filename.\n\nExit (2)\n");
  // The name as a run takes it (in DOS form, from the node directory) and
  // the host path it stands for.
  std::string dosForm = "C:" + node_.path() + "\\PASS WORDS.LST";
  for (char& ch : dosForm) {
    if (ch == '/') ch = '\\';
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  EXPECT_EQ(result.err, "Err #2 - PWFILE " + dosForm + " (" + node_.path() +
                            "/pass words.lst): illegal character in the file "
                            "name\nkelvarin --check shows what a run takes "
                            "from each line of " +
                            node_.path() + "/KELVARIN.CTL\n");
}

TEST_F(StartupEndToEnd, OnlyTheFirstMissingDirectoryIsReportedWithThree) {
  BinaryResult result =
      Run("ADDRESS 1:234/5\nMAIL mail\nINBOUND nowhere\nOUTBOUND neither\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out,
            "Err #3 - Inbound directory doesn't exist.\n\nExit (3)\n");

  result = Run("ADDRESS 1:234/5\nMAIL nomail\nINBOUND in\nOUTBOUND out\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "Err #3 - Mail directory doesn't exist.\n\nExit (3)\n");
  // Standard error names the host path looked for.
  EXPECT_EQ(result.err, "Err #3 - no such directory: " + node_.path() +
                            "/nomail\nkelvarin --check shows what a run "
                            "takes from each line of " +
                            node_.path() + "/KELVARIN.CTL\n");
}

TEST_F(StartupEndToEnd, ReportShowsTheConfiguredSettings) {
  struct Case {
    std::string settings;
    std::string report;
    Lines notices = {};  // after the report: values none of their words
  } cases[] = {
      {"ADDRESS 1:234/5\nNOTIFY All\nZONEGATE on\nFORWARD Kill\nFILEFWD Save\n",
       "Report for 1:234/5.0\n"
       "Bundling: NodeMode  Notification: All  ZoneGate: On\n"
       "Msg Forward: Kill  File Forward: Save\n"},
      {"address 2:345/6.7\nmode NET\nnotify ournet\n",
       "Report for 2:345/6.7\n"
       "Bundling: NetMode  Notification: OurNet  ZoneGate: Off\n"
       "Msg Forward: Save  File Forward: Kill\n"},
      {"ADDRESS 1:234/5\nMODE node mode\nNOTIFY yes\nZONEGATE yes\n"
       "FORWARD\tKill\n",
       "Report for 1:234/5.0\n"
       "Bundling: NetMode  Notification: None  ZoneGate: Off\n"
       "Msg Forward: Kill  File Forward: Kill\n",
       {"2: MODE node mode is not Node or Net: taken as Net",
        "3: NOTIFY yes is not All, OurNet or None: taken as None",
        "4: ZONEGATE yes is not On or Off: taken as Off"}},
  };
  for (const Case& c : cases) {
    BinaryResult result =
        Run(c.settings + "MAIL mail\nINBOUND in\nOUTBOUND out\n");
    EXPECT_EQ(result.exitCode, 0) << c.settings;
    std::string notices;
    for (const std::string& notice : c.notices)
      notices += node_.path() + "/KELVARIN.CTL:" + notice + "\n";
    EXPECT_EQ(result.out, kBanner + c.report + "\n" + notices + "\nExit (0)\n")
        << c.settings;
  }
}

TEST_F(StartupEndToEnd, ControlFileFormatAndPathForms) {
  node_.MakeDirectory("Fido/Outbound.Dir");
  std::string longComment(300, 'x');
  BinaryResult result =
      Run("; Kelvarin control file\r\n"
          "\t; a tab makes this a keyword nobody knows\r\n"
          "  Address   1:234/5   ; our node\r\n"
          "mail " +
          node_.path() +
          "/MAIL\r\n"
          "InBound in\\  \b\r\n"
          "OUTBOUND " +
          node_.path() +
          "/fido/outbound.dir\r\n"
          "LOG kelvarin.log ; " +
          longComment +
          "\r\n"
          "NOTIFY ournet " +
          longComment +
          " all\r\n"
          "NAMES\r\n"
          "John Smith ^ Johnny 5.1\r\n"
          "Sysop HOLD\r\n"
          "END\r\n"
          "ZONEGATE on\r\n");
  EXPECT_EQ(result.exitCode, 3) << result.out;
  // "in\" ends in a separator: an empty name, which names nothing.
  EXPECT_EQ(result.out,
            "Err #3 - Inbound directory doesn't exist.\n\nExit (3)\n");

  result = Run("ADDRESS 1:234/5\nMAIL " + node_.path() +
               "/MAIL\nINBOUND in\n"
               "OUTBOUND " +
               node_.path() +
               "/fido/outbound.dir\n"
               "NOTIFY ournet " +
               longComment + " all\nZONEGATE on\n");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // The NOTIFY line is cut at 255 characters, so "all" never counts and the
  // value is not a single word: None, and the run says so.
  EXPECT_EQ(result.out,
            kBanner +
                std::string("Report for 1:234/5.0\n"
                            "Bundling: NodeMode  Notification: None  "
                            "ZoneGate: On\n"
                            "Msg Forward: Save  File Forward: Kill\n\n") +
                node_.path() + "/KELVARIN.CTL:5: NOTIFY ournet " +
                longComment.substr(0, 255 - 14) +
                " is not All, OurNet or None: taken as None\n\nExit (0)\n");
}

TEST_F(StartupEndToEnd, CharacterModeWritesTheSameBytes) {
  std::string control =
      "ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUND out\n";
  BinaryResult buffered = Run(control);
  BinaryResult character = Run(control, {"-b"});
  EXPECT_EQ(character.exitCode, 0);
  EXPECT_EQ(character.out, buffered.out);
}

TEST_F(StartupEndToEnd, UnreadableControlFileStopsWithRuntimeError) {
  node_.MakeDirectory("KELVARIN.CTL");
  BinaryResult result = RunBinary({.directory = node_.path()});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Runtime error 5: cannot read " + node_.path() +
                            "/KELVARIN.CTL: Is a directory\n");
}

// A mail directory that cannot be listed is no empty one: the run stops
// instead of reporting " No Mail".
TEST_F(PassEndToEnd, UnlistableMailDirectoryStopsTheRun) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  std::filesystem::permissions(node_.path() + "/mail",
                               std::filesystem::perms(0333));
  std::optional<std::vector<std::string>> user = Unprivileged(node_.path());
  if (!user) GTEST_SKIP() << "cannot run the program as an unprivileged user";

  BinaryResult result = RunBinary({.directory = node_.path(),
                                   .environment = {{"TZ", "UTC"}},
                                   .fakeTime = kNow,
                                   .wrapper = *user});
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_TRUE(result.err.starts_with("Runtime error 5: ")) << result.err;
  EXPECT_FALSE(node_.Exists("out/00ea0007.out"));
  for (const std::string& line : node_.LogLines()) EXPECT_NE(line, " No Mail");
  std::filesystem::permissions(node_.path() + "/mail",
                               std::filesystem::perms(0755));
}

}  // namespace kelvarin

namespace kelvarin {

// Two runs in one node directory at once would pack the same mail twice:
// the second waits for the first, and gives up with 75 when it must. After
// a second of waiting, standard error names the holder by the process id
// in the lock file; the give-up goes to standard error and the log.
TEST_F(PassEndToEnd, SecondRunWaitsForTheFirstAndGivesUp) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  const std::string lockFile = node_.path() + "/kelvarin.lck";
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto busyRun = [&](const char* wait, std::vector<std::string> arguments) {
    return RunBinary(
        {.directory = node_.path(),
         .arguments = std::move(arguments),
         .environment = {{"TZ", "UTC"}, {"KELVARIN_LOCK_WAIT", wait}},
         .fakeTime = kNow});
  };

  // A holder that wrote no id; a wait of one second ends without a waiting
  // line.
  BinaryResult busy = busyRun("1", {});
  EXPECT_EQ(busy.exitCode, 75);
  EXPECT_NE(busy.out.find("Another Kelvarin run holds " + lockFile +
                          "; gave up after 1 seconds.\n"),
            std::string::npos)
      << busy.out;
  const std::string gaveUp = "Gave up after 1 seconds: " + lockFile +
                             " is held by a process that wrote no id in it";
  EXPECT_EQ(busy.err, gaveUp + "\n");
  EXPECT_EQ(node_.LogLines(), Lines({" " + gaveUp, "End, Exit (75)"}));

  // A holder that wrote its id, as a run does; quiet, so standard error
  // alone has the two lines.
  const std::string holder = std::to_string(::getpid());
  ASSERT_EQ(::pwrite(fd, (holder + "\n").data(), holder.size() + 1, 0),
            static_cast<ssize_t>(holder.size() + 1));
  busy = busyRun("2", {"-q"});
  EXPECT_EQ(busy.exitCode, 75);
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err, "Waiting up to 2 seconds for " + lockFile +
                          ", held by process " + holder +
                          "\n"
                          "Gave up after 2 seconds: " +
                          lockFile + " is held by process " + holder + "\n");
  EXPECT_TRUE(node_.Exists("mail/1.MSG"));
  EXPECT_FALSE(node_.Exists("out/00ea0007.out"));
  ::close(fd);

  // A run that takes the lock writes its own id there.
  EXPECT_EQ(node_.Run().exitCode, 4);
  EXPECT_TRUE(node_.Exists("out/00ea0007.out"));
  const std::string id = node_.Read("kelvarin.lck");
  EXPECT_TRUE(id.size() >= 2 && id.back() == '\n' &&
              id.find_first_not_of("0123456789") == id.size() - 1)
      << id;
}

// A quiet run that succeeds writes nothing at all, as cron wants it; the
// log is as always. One that fails says why on standard error.
TEST_F(PassEndToEnd, QuietRunWritesOnlyErrors) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  BinaryResult result = RunBinary({.directory = node_.path(),
                                   .arguments = {"-q"},
                                   .environment = {{"TZ", "UTC"}},
                                   .fakeTime = kNow});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(node_.Exists("out/00ea0007.out"));
  EXPECT_EQ(node_.LogLines(),
            Lines({"Begin v1.50", " PassThru Msg to Ann Other @ 1:234/7.0",
                   " Msg from John Doe @ 1:300/1.0", "End, Exit (4)"}));

  node_.dir().Write("KELVARIN.CTL",
                    "ADDRESS 1:234/5\nMAIL nomail\nINBOUND in\nOUTBOUND out\n");
  result = RunBinary({.directory = node_.path(), .arguments = {"--quiet"}});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Err #3 - no such directory: " + node_.path() +
                            "/nomail\nkelvarin --check shows what a run "
                            "takes from each line of " +
                            node_.path() + "/KELVARIN.CTL\n");
}

// A PWFILE that names no file sends packets without passwords: every run
// says so, on the screen and in the log.
TEST_F(PassEndToEnd, MissingPasswordFileIsAWarningOnEveryRun) {
  node_.WriteControl("PWFILE " + node_.path() +
                     "/passwords\nPASSWORD 234/7 SECRET\n");
  node_.AddMessage(1, ToNode(7));
  const std::string warning = "Password file " + node_.path() +
                              "/passwords not found: packets carry no "
                              "passwords";
  for (int exitCode : {4, 0}) {
    BinaryResult result = node_.Run();
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_TRUE(AfterReport(result.out).starts_with(warning + "\n"))
        << result.out;
  }
  Lines log = node_.LogLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), " " + warning), 2) << log[1];
  EXPECT_EQ(node_.ReadPacket("out/00ea0007.out").header.password,
            std::string(8, '\0'));
}

// A control file as editors on Linux write it: a byte order mark first,
// words aligned with tabs, in the settings, the NAMES block and the
// password lines alike.
// A value that is none of its setting's words keeps the reading a run has
// always given it, but every run names it (line, value, what it is taken
// for) on the screen and in the log; a keyword it does not know, on
// standard error and in the log, with the keyword it is near. The check
// calls each an error and exits with 78.
TEST_F(PassEndToEnd, MisspelledValuesAndKeywordsAreNamedByEveryRun) {
  node_.WriteControl("MODE Nodes\nNOTIFY yes\nZONEGATE yes\nFORWRAD Kill\n");
  node_.AddMessage(1, ToNode(7));
  const std::string control = node_.path() + "/KELVARIN.CTL:";
  const Lines remarks = {
      control + "5: MODE Nodes is not Node or Net: taken as Net",
      control + "6: NOTIFY yes is not All, OurNet or None: taken as None",
      control + "7: ZONEGATE yes is not On or Off: taken as Off",
      control +
          "8: unknown keyword FORWRAD: the line is ignored; did you mean "
          "FORWARD?",
  };

  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(result.err, remarks[3] + "\n");
  EXPECT_TRUE(AfterReport(result.out)
                  .starts_with(remarks[0] + "\n" + remarks[1] + "\n" +
                               remarks[2] + "\n"))
      << result.out;
  EXPECT_NE(result.out.find("Bundling: NetMode"), std::string::npos)
      << result.out;
  const Lines log = node_.LogLines();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(Lines(log.begin() + 1, log.begin() + 5),
            (Lines{" " + remarks[0], " " + remarks[1], " " + remarks[2],
                   " " + remarks[3]}));

  BinaryResult check =
      RunBinary({.directory = node_.path(), .arguments = {"--check"}});
  EXPECT_EQ(check.exitCode, 78);
  for (const std::string& remark : remarks) {
    std::string shown = remark;
    shown.insert(shown.find(": ", control.size()) + 2, "error: ");
    EXPECT_NE(check.out.find(shown + "\n"), std::string::npos)
        << shown << "\nin\n"
        << check.out;
  }
  EXPECT_TRUE(check.out.ends_with(
      "4 errors, 0 notes; a run would start, and read the lines in error as "
      "shown\n"))
      << check.out;
}

TEST_F(PassEndToEnd, ControlFileWithTabsAndAByteOrderMark) {
  node_.dir().Write("KELVARIN.CTL",
                    "\xEF\xBB\xBF"
                    "ADDRESS\t1:234/5\r\n"
                    "MAIL\t\t" +
                        node_.path() +
                        "/mail\r\n"
                        "INBOUND\tin\r\n"
                        "OUTBOUND\tout\t; for binkd\r\n"
                        "PASSWORD\t234/7\tsecret\r\n"
                        "NAMES\r\n"
                        "Ann\tOther\t\t234/7\r\n"
                        "END\r\n");
  Message toAnn;
  toAnn.to = "Ann Other";
  node_.AddMessage(1, toAnn);
  BinaryResult result = node_.Run();
  EXPECT_EQ(result.exitCode, 4) << result.out;
  Packet packet = node_.ReadPacket("out/00ea0007.out");
  ASSERT_EQ(packet.error, "");
  EXPECT_EQ(packet.header.password, std::string("SECRET\0\0", 8));
  EXPECT_EQ(packet.messages.size(), 1u);
}

// Paths as a Linux sysop writes them: dots, spaces and long names in the
// node directory and the settings, each taken as written.
TEST(ExampleNode, RunsFromHostPathsAsWritten) {
  namespace fs = std::filesystem;
  ScopedTempDir top;
  const std::string node = top.path() + "/sysop.home/fidonet-node";
  fs::create_directories(node);
  fs::copy(KELVARIN_SOURCE_DIR "/examples/node", node,
           fs::copy_options::recursive);
  fs::rename(node + "/mail", node + "/NetMailBoxes");
  // A case variant of the mail directory that must not be taken for it.
  fs::create_directory(node + "/netmailboxes");
  top.MakeDirectory("log files");
  std::string control = ReadFileBytes(node + "/KELVARIN.CTL");
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"MAIL     mail ",
                                            "MAIL " + node + "/NetMailBoxes/ "},
        {"LOG      kelvarin.log ",
         "LOG " + top.path() + "/log files/node activity.log "}}) {
    std::size_t at = control.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    control.replace(at, from.size(), to);
  }
  top.Write("sysop.home/fidonet-node/KELVARIN.CTL", control);

  BinaryResult result = RunBinary({.directory = node});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  EXPECT_FALSE(fs::exists(node + "/NetMailBoxes/1.msg"));
  EXPECT_TRUE(fs::exists(node + "/NetMailBoxes/2.msg"));  // held
  EXPECT_TRUE(fs::is_empty(node + "/netmailboxes"));
  EXPECT_TRUE(fs::exists(node + "/out/00fa000a.pnt/00000001.cut"));
  EXPECT_TRUE(ReadFileBytes(top.path() + "/log files/node activity.log")
                  .find("Begin v1.50") != std::string::npos);
}

TEST(ExampleNode, RunsAndPacksItsMail) {
  ScopedTempDir node;
  std::filesystem::copy(KELVARIN_SOURCE_DIR "/examples/node", node.path(),
                        std::filesystem::copy_options::recursive);
  BinaryResult result = RunBinary({.directory = node.path()});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  EXPECT_NE(result.out.find("Report for 2:250/10.0\n"), std::string::npos)
      << result.out;
  // The held message stays; the others went out.
  EXPECT_TRUE(node.Exists("mail/2.msg"));
  EXPECT_FALSE(node.Exists("mail/1.msg"));
  EXPECT_TRUE(node.Exists("out/00fa000a.pnt/00000001.cut"));
  EXPECT_EQ(node.Read("out/00fa000a.pnt/00000001.clo"),
            "^" + node.path() + "/in/NODEDIFF.A42\r\n");
  EXPECT_EQ(node.Read("out/00fa0001.req"), "FILES !secret\r\n");

  // The queue relays NODELIST.342, which has arrived, to point 2: a message
  // of its own after the one for Tom B., and the file in the attach list.
  Packet packet = ParsePacket(node.Read("out/00fa000a.pnt/00000002.out"));
  ASSERT_EQ(packet.messages.size(), 2u) << packet.error;
  EXPECT_EQ(packet.messages[1].fromUserName, "Kelvarin on 2:250/10.0");
  EXPECT_EQ(packet.messages[1].toUserName, "File Requestor");
  EXPECT_EQ(packet.messages[1].subject, "NODELIST.342 ");
  EXPECT_EQ(node.Read("out/00fa000a.pnt/00000002.flo"),
            "^" + node.path() + "/in/NODELIST.342\r\n");
  EXPECT_FALSE(node.Exists("mail/7.msg"));
  // PNTLIST.ZIP keeps waiting, and point 1's request joins it.
  std::string queue = node.Read("kelvarin.que");
  EXPECT_TRUE(queue.starts_with("2:250/10.2 PNTLIST.ZIP 04 Dec 19:02:37 \r\n"
                                "2:250/10.1 FILES ") &&
              queue.ends_with(" \r\n") &&
              std::count(queue.begin(), queue.end(), '\n') == 2)
      << queue;
}

}  // namespace kelvarin
