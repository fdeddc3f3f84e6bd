// "kelvarin --check" of the real binary on a temporary node directory: the
// findings with their line numbers, the exit code a run would give, and a
// node left exactly as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "e2e/node_fixture.h"
#include "testutil/binary_runner.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

// Every file and directory below `root` with the bytes of each file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    // Directories are recorded too, so a check that only created an empty directory would still
    // change the snapshot.
    entries[path] = entry.is_directory() ? "<dir>" : ReadFileBytes(path);
  }
  return entries;
}

// The name of a user, as the check names the one it checks for.
std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  // Without a passwd entry the numeric id is used, so the expected text can still be built for a
  // user with no name.
  return entry ? entry->pw_name : std::to_string(user);
}

// The lines of `text` that begin with `prefix`.
Lines LinesStartingWith(const std::string& text, const std::string& prefix) {
  Lines found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no newline is still taken, and a trailing newline adds no empty line.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

}  // namespace

TEST(CheckEndToEnd, ReportsEveryFindingByLineAndTouchesNothing) {
  ScopedTempDir node;
  for (const char* d : {"mail", "out"}) node.MakeDirectory(d);
  MessageHeader header;
  SetField(header.fromUserName, "John Doe");
  SetField(header.toUserName, "Rose Miller");
  header.origNet = 300;
  header.origNode = 1;
  header.destNet = 234;
  header.destNode = 5;
  // The message gives a run something to pack, so the test can show that the check packs nothing.
  node.Write("mail/1.MSG",
             StoredMessageBytes(header, std::string("Hi\r\0", 4)));
  node.Write("KELVARIN.CTL",
             "; Kelvarin control file\r\n"   // 1
             "ADDRESS 1:234/5\r\n"           // 2
             "MAIL mail\r\n"                 // 3
             "INBOUND inbound\r\n"           // 4
             "OUTBOUND out\r\n"              // 5
             "\r\n"                          // 6
             "FORWRAD Kill\r\n"              // 7
             "MODE Nod\n"                    // 8: LF alone
             "FORWARD Kil\r"                 // 9: CR alone
             "FILEFWD x\r\n"                 // 10
             "NOTIFY Al\r\n"                 // 11
             "ZONEGATE yes\r\n"              // 12
             "SETBIT xyz\r\n"                // 13
             "STRIPBIT 2\r\n"                // 14
             "PASSWORD 1:234/06 Sesame\r\n"  // 15
             "NAMES\r\n"                     // 16
             "Rose Miller 5.1\r\n"           // 17
             "Pat User hol\r\n"              // 18
             "Rose Miller 5.2\r\n"           // 19
             "END\r\n"                       // 20
             "\x1a"
             "FORWRAD after the end of the file\r\n");
  // Taken before the check runs, so the later comparison proves the check created, changed and
  // removed nothing.
  const std::map<std::string, std::string> before = Snapshot(node.path());

  const std::string p = node.path();
  std::string findings;
  for (const char* line : {
           "7: error: unknown keyword FORWRAD: the line is ignored; did you "
           "mean FORWARD?",
           "8: error: MODE Nod is not Node or Net: taken as Net",
           "9: error: FORWARD Kil is not Kill or Save: taken as Save",
           "10: error: FILEFWD x is not Kill or Save: taken as Save",
           "11: error: NOTIFY Al is not All, OurNet or None: taken as None",
           "12: error: ZONEGATE yes is not On or Off: taken as Off",
           "13: error: SETBIT xyz is not 16 binary digits: taken as no bits",
           "14: error: STRIPBIT 2 is not 16 binary digits: taken as no bits",
           "15: error: PASSWORD 1:234/06: packets look the address up as "
           "1:234/6.0: "
           "no packet uses this line",
           "18: error: NAMES Pat User: address hol did not parse: taken as "
           "1:234/0.0",
           "19: note: NAMES Rose Miller also on line 17: a run uses line 17 "
           "(ROSE "
           "MILLER @ 1:234/5.1)",
       })
    findings += p + "/KELVARIN.CTL:" + line + "\n";
  // The summary shows the values as read, with each bad value replaced by its fallback. All three
  // NAMES entries are counted, including the unparsed one and the duplicate.
  const std::string understood =
      "Understood: ADDRESS 1:234/5.0  MODE Net  FORWARD Save  FILEFWD Save\n"
      "Understood: NOTIFY None  ZONEGATE Off  SETBIT 0x0000  STRIPBIT "
      "0x0000\n"
      "Understood: 3 NAMES entries, 1 PASSWORD line read from " +
      p + "/KELVARIN.CTL\n";
  // With no LOG or PWFILE line, the check resolves KELVARIN.LOG and KELVARIN.CTL against the node
  // directory and reports whether each exists.
  const std::string files =
      "LOG KELVARIN.LOG -> " + p + "/kelvarin.log (not there yet)\n" +
      "PWFILE KELVARIN.CTL -> " + p + "/KELVARIN.CTL (exists)\n" +
      "Write access as user " + UserName(::geteuid()) +
      ": all that a run writes is writable\n";

  // Exit code 3 comes from the missing inbound directory. The count of 11 is the ten line errors
  // plus that stop.
  BinaryResult result = RunBinary({.directory = p, .arguments = {"--check"}});
  EXPECT_EQ(result.exitCode, 3);
  // Output order: summary, line findings, the three directories, files and write access, start-up
  // stops, then the totals.
  EXPECT_EQ(result.out, understood + findings + "MAIL mail -> " + p +
                            "/mail (exists)\n" + "INBOUND inbound -> " + p +
                            "/inbound (missing)\n" + "OUTBOUND out -> " + p +
                            "/out (exists)\n" + files +
                            "Err #3 - Inbound directory doesn't exist.\n"
                            "11 errors, 1 note; a run would stop with exit "
                            "code 3\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Snapshot(p), before);

  // With the directory there a run would start, and pack the message: the
  // check still packs nothing.
  node.MakeDirectory("inbound");
  // A fresh snapshot, since creating inbound changed the tree.
  const std::map<std::string, std::string> ready = Snapshot(p);
  result = RunBinary({.directory = p, .arguments = {"--check"}});
  // With no start-up stop left, the exit code differs from 3 and the total drops to ten errors.
  EXPECT_EQ(result.exitCode, 78);
  EXPECT_EQ(result.out, understood + findings + "MAIL mail -> " + p +
                            "/mail (exists)\n" + "INBOUND inbound -> " + p +
                            "/inbound (exists)\n" + "OUTBOUND out -> " + p +
                            "/out (exists)\n" + files +
                            "10 errors, 1 note; a run would start, and read "
                            "the lines in error as shown\n");
  EXPECT_EQ(Snapshot(p), ready);
  EXPECT_EQ(result.out.find("Sesame"), std::string::npos);
  // A run does.
  EXPECT_EQ(RunBinary({.directory = p}).exitCode, 4);
}

// One check shows every line a run would stop with at start-up, where runs
// show them one fix at a time: first the missing directories, one by one,
// then the settings.
TEST(CheckEndToEnd, ShowsEveryStopInOnePass) {
  ScopedTempDir node;
  node.MakeDirectory("mail");
  // With no ADDRESS line there is no network, and LOG names a file in a directory that does not
  // exist.
  node.Write("KELVARIN.CTL",
             "MAIL mail\nINBOUND in\nOUTBOUND out\nLOG logs/kelvarin.log\n");
  const std::string p = node.path();
  const Lines stops = {
      "Err #3 - Inbound directory doesn't exist.",
      "Err #3 - Outbound directory doesn't exist.",
      "Err #2 - Network not specified.",
      "Err #2 - Illegal Log file filename.",
  };

  BinaryResult check = RunBinary({.directory = p, .arguments = {"--check"}});
  EXPECT_EQ(check.exitCode, 3);
  // The check lists every stop: the missing directories first, then the settings problems in
  // CheckSettings' order.
  EXPECT_EQ(LinesStartingWith(check.out, "Err #"), stops);
  EXPECT_EQ(
      LinesStartingWith(check.out, "LOG "),
      Lines({"LOG logs/kelvarin.log -> " + p +
             "/logs/kelvarin.log (its directory " + p + "/logs is missing)"}));
  EXPECT_TRUE(check.out.ends_with(
      "4 errors, 0 notes; a run would stop with exit code 3\n"))
      << check.out;
  // A run stops at the first.
  BinaryResult run = RunBinary({.directory = p});
  EXPECT_EQ(run.exitCode, 3);
  // A run stops at the first missing directory and shows nothing else.
  EXPECT_EQ(LinesStartingWith(run.out, "Err #"), Lines({stops[0]}));

  node.MakeDirectory("in");
  node.MakeDirectory("out");
  check = RunBinary({.directory = p, .arguments = {"--check"}});
  // Once both directories exist, only the settings stops remain, and both check and run give exit
  // code 2 with the same lines.
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_EQ(LinesStartingWith(check.out, "Err #"),
            Lines(stops.begin() + 2, stops.end()));
  run = RunBinary({.directory = p});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(LinesStartingWith(run.out, "Err #"),
            Lines(stops.begin() + 2, stops.end()));
  // Neither the check nor the run creates the log's missing directory.
  EXPECT_FALSE(node.Exists("logs"));
}

// An address given on several PASSWORD lines: the check names the line
// whose password the packet then carries.
TEST_F(PassEndToEnd, CheckNamesThePasswordLineARunUses) {
  // WriteControl puts these lines after four lines of its own, hence the line numbers 5 to 7. All
  // three spellings resolve to 1:234/7.0.
  node_.WriteControl(
      "PASSWORD 234/7 third\n"      // line 5
      "PASSWORD 1:234/7.0 first\n"  // line 6
      "PASSWORD 234/7 second\n");   // line 7
  node_.AddMessage(1, ToNode(7));
  BinaryResult check =
      RunBinary({.directory = node_.path(), .arguments = {"--check"}});
  EXPECT_EQ(check.exitCode, 0);
  const std::string control = node_.path() + "/KELVARIN.CTL:";
  // Each repeat gets a note pointing to the first line, and the run uses the last line, 7.
  EXPECT_EQ(
      LinesStartingWith(check.out, control),
      Lines(
          {control +
               "6: note: PASSWORD 1:234/7.0 also on line 5: a run uses line 7",
           control + "7: note: PASSWORD 1:234/7.0 also on line 5: a run uses "
                     "line 7"}));
  for (const char* password : {"third", "first", "second"})
    EXPECT_EQ(check.out.find(password), std::string::npos) << password;

  ASSERT_EQ(node_.Run().exitCode, 4);
  // The packet name is net 234 and node 7 in four hex digits each. The password is upper-cased and
  // padded with NUL bytes to eight.
  EXPECT_EQ(node_.ReadPacket("out/00ea0007.out").header.password,
            std::string("SECOND\0\0", 8));
}

// A PWFILE that is named but not there: every packet goes without a
// password, which is a finding of its own.
TEST(CheckEndToEnd, MissingPasswordFileIsAFinding) {
  ScopedTempDir node;
  for (const char* d : {"mail", "in", "out"}) node.MakeDirectory(d);
  node.Write("KELVARIN.CTL",
             "ADDRESS 1:234/5\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
             "PWFILE passwords.lst\n");
  const std::string p = node.path();
  BinaryResult check = RunBinary({.directory = p, .arguments = {"--check"}});
  EXPECT_EQ(check.exitCode, 0);
  // A named PWFILE that is missing is only a note, so the check exits 0 and a run would start.
  EXPECT_EQ(LinesStartingWith(check.out, p),
            Lines({p + "/KELVARIN.CTL:5: note: PWFILE passwords.lst: " + p +
                   "/passwords.lst is missing: packets go without "
                   "passwords"}));
  EXPECT_TRUE(check.out.ends_with("0 errors, 1 note; a run would start\n"))
      << check.out;
}

// A zone directory a root run made stops every later run as the mailer's
// user once mail goes there; the check run as that user shows it first.
TEST_F(PassEndToEnd, CheckShowsWhatARunCannotWrite) {
  node_.WriteControl();
  Message zone3 = ToNode(1);
  zone3.destNet = 100;
  // The INTL kludge sends the message to zone 3, so a run must write into the outbound's out.003
  // directory.
  zone3.text = WithNul("\x01INTL 3:100/1 1:300/1\rHi\r");
  node_.AddMessage(1, zone3);
  node_.dir().MakeDirectory("out.003");
  std::optional<std::vector<std::string>> user = Unprivileged(node_.path());
  if (!user) GTEST_SKIP() << "cannot run the program as an unprivileged user";
  const std::string zone = node_.path() + "/out.003";
  // As root, the directory is handed to root for the unprivileged user to run against; otherwise
  // mode 0555 takes away write permission.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(zone.c_str(), 0, 0), 0);
  } else {
    std::filesystem::permissions(zone, std::filesystem::perms(0555));
  }
  // The user that the expected message names: uid 65534 when the test runs as root, otherwise the
  // test's own user.
  const uid_t runner = ::geteuid() == 0 ? 65534 : ::geteuid();

  BinaryResult check = RunBinary(
      {.directory = node_.path(), .arguments = {"--check"}, .wrapper = *user});
  // The check names the unwritable directory and the runtime error a run would hit, and still
  // reports that a run would start.
  EXPECT_EQ(check.exitCode, 77);
  EXPECT_EQ(
      LinesStartingWith(check.out, "cannot "),
      Lines({"cannot write " + zone +
             ", a zone directory of the outbound, as user " + UserName(runner) +
             ": Permission denied; a run that writes there stops with "
             "runtime error 5"}));
  EXPECT_TRUE(check.out.ends_with(
      "1 error, 0 notes; a run would start, and stop where it cannot write\n"))
      << check.out;

  BinaryResult run = RunBinary({.directory = node_.path(),
                                .environment = {{"TZ", "UTC"}},
                                .fakeTime = kNow,
                                .wrapper = *user});
  // The run itself gets as far as writing there and stops with runtime error 5, as the check
  // predicted.
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_TRUE(run.err.starts_with("Runtime error 5: cannot create " + zone))
      << run.err;
  // Write permission is given back so the directory can be written and its contents removed again.
  std::filesystem::permissions(zone, std::filesystem::perms(0755));
}

}  // namespace kelvarin
