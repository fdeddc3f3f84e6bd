/*
 * Runs the control-file check over a fake host file system and reads its console output back. Each
 * test places a control file, and any other files, in a prepared node directory, calls
 * CheckControl through a fresh platform, and splits the output by prefix: lines starting with a
 * file's path are findings about that file, lines starting "Understood: " say what was read, and
 * the rest report directories, write access, stops and counts. Several tests also run the program
 * itself on a matching node to show that the check's exit code and stop reasons are a run's, and
 * several expect the check to write and create nothing.
 */
#include "run/control_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/dos/io_stop.h"
#include "run/run.h"
#include "support/text.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

namespace {

constexpr const char* kSettings =
    "ADDRESS 1:234/5\nMAIL m\nINBOUND i\nOUTBOUND o\n";

// One host, console and clock serve a whole test: host_ and console_ outlive each Check, so a test
// that checks several inputs resets console_, and replaces host_ when earlier files must not carry
// over.
class ControlCheckTest : public ::testing::Test {
 protected:
  // The fixed clock gives every check and run in a test the same time.
  ControlCheckTest() : clock_(LocalTime{2026, 12, 12, 10, 0, 0}) {
    MakeNode(host_);
  }

  // Creates the directories that kSettings names and makes /node current, so the relative names m,
  // i and o resolve under it; it takes the host as a parameter so a second host can be set up the
  // same way for a comparison run.
  static void MakeNode(FakeHostFileSystem& host) {
    for (const char* d : {"/node/m", "/node/i", "/node/o"})
      host.AddDirectory(d);
    host.SetCurrentDirectory("/node");
  }

  // Puts the given text at the control file's path before checking; the keyword cases rely on this
  // to test one control file after another on the same host.
  int Check(const std::string& control) {
    host_.AddFile("/node/kelvarin.ctl", control);
    return Check();
  }
  // A new DOS view of the host and a new platform are built for each check, so only host_,
  // console_ and clock_ carry over; the result is CheckControl's exit code.
  int Check() {
    DosFileSystem files(host_, DriveMap());
    FakeProcess process;
    Platform platform{files, console_, clock_, process};
    return CheckControl(platform);
  }

  // The output lines about `file`, without its name.
  std::vector<std::string> Findings(
      const std::string& file = "/node/kelvarin.ctl") const {
    // Keeps the lines starting with the path and a colon and strips that prefix, so a finding
    // reads "5: error: ..."; findings about a separate password file appear only when its path is
    // asked for.
    std::vector<std::string> found;
    std::istringstream lines(console_.output);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with(file + ":"))
        found.push_back(line.substr(file.size() + 1));
    return found;
  }

  // The lines after the findings: directories, files, write access, stops,
  // count.
  std::string Tail() const {
    // Only findings about the control file and the summary are dropped, so findings about any
    // other file would stay in the tail.
    std::string tail;
    std::istringstream lines(console_.output);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("/node/kelvarin.ctl:") &&
          !line.starts_with("Understood: "))
        tail += line + "\n";
    return tail;
  }

  // The lines that say what was understood.
  std::vector<std::string> Understood() const {
    std::vector<std::string> found;
    std::istringstream lines(console_.output);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("Understood: ")) found.push_back(line.substr(12));
    return found;
  }

  FakeHostFileSystem host_;
  StringConsole console_;
  FixedClock clock_;
};

using Lines = std::vector<std::string>;

}  // namespace

// With only the four required settings the check finds nothing and returns 0: the summary shows
// the default for every other setting, LOG and PWFILE fall back to KELVARIN.LOG and the control
// file itself, and nothing is written or created. The log file is added first so its line says it
// exists.
TEST_F(ControlCheckTest, GoodControlFileGivesTheHostPathsAndNoFindings) {
  host_.AddFile("/node/kelvarin.log", "");
  EXPECT_EQ(Check(kSettings), 0);
  EXPECT_EQ(console_.output,
            "Understood: ADDRESS 1:234/5.0  MODE Node  FORWARD Save  FILEFWD "
            "Kill\n"
            "Understood: NOTIFY None  ZONEGATE Off  SETBIT 0x0000  STRIPBIT "
            "0x0000\n"
            "Understood: 0 NAMES entries, 0 PASSWORD lines read from "
            "/node/kelvarin.ctl\n"
            "MAIL m -> /node/m (exists)\n"
            "INBOUND i -> /node/i (exists)\n"
            "OUTBOUND o -> /node/o (exists)\n"
            "LOG KELVARIN.LOG -> /node/kelvarin.log (exists)\n"
            "PWFILE KELVARIN.CTL -> /node/kelvarin.ctl (exists)\n"
            "Write access as user ftn: all that a run writes is writable\n"
            "0 errors, 0 notes; a run would start\n");
  EXPECT_EQ(console_.errors, "");
  EXPECT_EQ(host_.writeCalls(), 0);
  EXPECT_TRUE(host_.created().empty());
}

// Values that do not parse are errors saying what a run takes instead, and a repeated keyword is a
// note naming the line it replaces; lower-case keywords and values, a tab separator, an empty
// SETBIT and a line behind a semicolon give nothing. SETBIT 1x1 is taken as 0x0005, and for
// seventeen digits the first sixteen, a 1 and fifteen 0s, give 0x8000.
TEST_F(ControlCheckTest, KeywordLinesAreTakenAsARunTakesThem) {
  // Each line follows the four settings, as line 5.
  struct Case {
    std::string line;
    Lines findings;
  } cases[] = {
      {"FORWRAD Kill",
       {"5: error: unknown keyword FORWRAD: the line is ignored; did you mean "
        "FORWARD?"}},
      {"END", {"5: error: unknown keyword END: the line is ignored"}},
      {"MODE Nod", {"5: error: MODE Nod is not Node or Net: taken as Net"}},
      {"MODE", {"5: error: MODE has no value: taken as Net"}},
      {"MODE node mode",
       {"5: error: MODE node mode is not Node or Net: taken as Net"}},
      {"FORWARD Kil",
       {"5: error: FORWARD Kil is not Kill or Save: taken as Save"}},
      {"FILEFWD x", {"5: error: FILEFWD x is not Kill or Save: taken as Save"}},
      {"NOTIFY Al",
       {"5: error: NOTIFY Al is not All, OurNet or None: taken as None"}},
      {"NOTIFY ournet x all",
       {"5: error: NOTIFY ournet x all is not All, OurNet or None: taken as "
        "None"}},
      {"ZONEGATE yes",
       {"5: error: ZONEGATE yes is not On or Off: taken as Off"}},
      {"SETBIT xyz",
       {"5: error: SETBIT xyz is not 16 binary digits: taken as no bits"}},
      {"SETBIT 2",
       {"5: error: SETBIT 2 is not 16 binary digits: taken as no bits"}},
      {"SETBIT 1x1",
       {"5: error: SETBIT 1x1 is not 16 binary digits: taken as bits 0x0005"}},
      // Seventeen digits: only the first sixteen count.
      {"STRIPBIT 1 0000 0000 0000 0001",
       {"5: error: STRIPBIT 1 0000 0000 0000 0001 is not 16 binary digits: "
        "taken as "
        "bits 0x8000"}},
      {"MAIL m", {"5: note: MAIL given again: replaces line 2"}},
      {"address 1:234",
       {"5: note: ADDRESS given again: replaces line 1",
        "5: error: ADDRESS 1:234 did not parse: taken as 1:0/0.0"}},
      // What a run takes as meant gives nothing.
      {"mode net", {}},
      {"FORWARD\tKill", {}},
      {"NOTIFY OurNet", {}},
      {"ZONEGATE off", {}},
      {"SETBIT 0000 0000 1000 0001", {}},
      {"SETBIT", {}},
      {"PASSWORD 234/6 Sesame", {}},
      {"; FORWRAD Kill", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh console per case keeps earlier cases' findings out of this one.
    console_ = StringConsole();
    Check(kSettings + c.line + "\n");
    EXPECT_EQ(Findings(), c.findings);
  }
}

// Tabs separate PASSWORD's words as spaces do; the fourth word is the error, and the finding gives
// the completed address, never the password.
TEST_F(ControlCheckTest, TabbedPasswordLineIsReadAndShowsNoPassword) {
  Check(std::string(kSettings) + "PASSWORD\t234/6\tSesame\tmore\n");
  EXPECT_EQ(Findings(),
            Lines({"5: error: PASSWORD 1:234/6.0: words after the password are "
                   "ignored"}));
  EXPECT_EQ(console_.output.find("Sesame"), std::string::npos);
}

// Between NAMES and END each line is a name, optionally ^ and a new name, then an address
// completed from ADDRESS; after END keywords are read again. The expected findings: a partly typed
// address such as 5.x falls back to our node, an unparsed full one to 0:0/0.0, which holds the
// mail, a line of only an address gives an entry with no name, an empty new name empties the
// addressee, and a repeated name names the line the table lookup reaches. Errors among them make
// the result kCheckErrors.
TEST_F(ControlCheckTest, NamesBlockEntries) {
  EXPECT_EQ(Check(std::string(kSettings) +  // lines 1-4
                  "NAMES\n"                 // 5
                  "Rose Miller 5.1\n"       // 6
                  "Pat User hold ; held\n"  // 7: upper-cased, so HOLD
                  "Sam Brown 5.x\n"         // 8
                  "Ann Lee 1:234\n"         // 9
                  "John Smith ^ Johnny 5.2\n"
                  "5.3\n"              // 11
                  "Rose Miller 5.4\n"  // 12
                  "Johnny 5.5\n"       // 13
                  "Kim ^ 5.6\n"        // 14
                  "END\n"
                  "FORWRAD Kill\n"),  // 16: a keyword again
            kCheckErrors);
  EXPECT_EQ(Findings(),
            Lines({
                "8: error: NAMES Sam Brown: address 5.x did not parse: taken "
                "as 1:234/5.0",
                "9: error: NAMES Ann Lee: address 1:234 did not parse: taken "
                "as 0:0/0.0, "
                "which holds the mail",
                "11: error: NAMES entry \" @ 1:234/5.3\" has no name: no "
                "message matches it",
                // The later lines end nearer the root of this table.
                "12: note: NAMES Rose Miller also on line 6: a run uses line "
                "12 (ROSE "
                "MILLER @ 1:234/5.4)",
                "13: note: NAMES Johnny also on line 10: a run uses line 13 "
                "(JOHNNY @ "
                "1:234/5.5)",
                "14: note: NAMES Kim: no new name after ^: the addressee's "
                "name is emptied",
                "16: error: unknown keyword FORWRAD: the line is ignored; did "
                "you mean FORWARD?",
            }));
}

// An address completed from the wrong ADDRESS, or mistyped, lands in a
// zone or net of no ADDRESS: a note, since mail may go there on purpose.
// Relative addresses complete from ADDRESS wherever it stands.
TEST_F(ControlCheckTest, AddressesOutsideOurZoneAndNetAreNoted) {
  // ADDRESS is the last setting here, yet the check returns 0: notes alone do not change the
  // result, and HOLD and the entries in our own net give nothing.
  EXPECT_EQ(Check("NAMES\n"                   // 1
                  "Rose Miller .1\n"          // 2: ours, ADDRESS below
                  "Mary Jones 345/6\n"        // 3: another net
                  "Far Away 2:5020/4242.1\n"  // 4: another zone
                  "Night Owl HOLD\n"          // 5
                  "END\n"                     // 6
                  "PASSWORD .1 rose\n"        // 7: ours
                  "PASSWORD 2:5020/0 hub\n"   // 8: another zone
                  "ADDRESS 1:234/5\nMAIL m\nINBOUND i\nOUTBOUND o\n"),
            0);
  EXPECT_EQ(Findings(),
            Lines({"3: note: NAMES Mary Jones: 1:345/6.0 is in net 1:345, "
                   "which no ADDRESS names",
                   "4: note: NAMES Far Away: 2:5020/4242.1 is in zone 2, which "
                   "no ADDRESS names",
                   "8: note: PASSWORD 2:5020/0.0 is in zone 2, which no "
                   "ADDRESS names"}));
  // The summary shows the ADDRESS read after the entries.
  EXPECT_NE(console_.output.find("Understood: ADDRESS 1:234/5.0"),
            std::string::npos);
}

// Names are compared upper-cased, so ROSE repeats Rose; the note gives the line the lookup reaches
// and that entry in key form.
TEST_F(ControlCheckTest, DuplicateNamesNameTheLineTheTableFinds) {
  // The third entry rotates the second to the root: the later line wins.
  Check(std::string(kSettings) + "NAMES\nRose 5.1\nROSE 5.0\nAaa 5.9\nEND\n");
  EXPECT_EQ(Findings(),
            Lines({"7: note: NAMES ROSE also on line 6: a run uses line 7 "
                   "(ROSE @ 1:234/5.0)"}));
}

// Seventy letters, " @ " and 1:234/5.7 make 82 characters, more than the 80 an entry keeps;
// cutting at 80 drops ".7", so the note shows the entry ending in " @ 1:234/5".
TEST_F(ControlCheckTest, NamesEntryLongerThanTheTableKeepsIsCut) {
  const std::string name(70, 'n');
  Check(std::string(kSettings) + "NAMES\n" + name + " 5.7\nEND\n");
  EXPECT_EQ(Findings(), Lines({"6: note: NAMES " + name +
                               ": entry longer than 80 characters, kept as " +
                               UpperCase(name) + " @ 1:234/5"}));
}

// Without END every later line is a NAMES entry: MODE Nod is read as the name MODE with address
// Nod, which does not parse and is taken as 1:234/0.0.
TEST_F(ControlCheckTest, NamesBlockWithoutEndTakesTheRestOfTheFile) {
  Check(std::string(kSettings) + "NAMES\nPat User 5.1\nMODE Nod\n");
  EXPECT_EQ(
      Findings(),
      Lines(
          {"5: note: NAMES block has no END line: the rest of the file is read "
           "as NAMES entries",
           "7: error: NAMES MODE: address Nod did not parse: taken as "
           "1:234/0.0"}));
}

// The line becomes a NAMES entry, which is the error; the password is searched upper-cased too, as
// the entry would hold it.
TEST_F(ControlCheckTest, PasswordLineInTheNamesBlockShowsNoPassword) {
  Check(std::string(kSettings) + "NAMES\nPASSWORD 234/6 Sesame\nEND\n");
  // The password file reader takes the line too, and finds it sound.
  EXPECT_EQ(Findings(),
            Lines({"6: error: a PASSWORD line inside the NAMES block is "
                   "read as a NAMES entry"}));
  EXPECT_EQ(UpperCase(console_.output).find("SESAME"), std::string::npos);
}

// Each finding gives the address as packets would look it up and never the password. A leading
// zero, as in 1:234/06, keeps the line from ever matching; swapped words or an address without a
// node do not parse; a line without a password sends packets without one; a longer password is cut
// to 8 characters; and further words are ignored. The first, sound line gives nothing.
TEST_F(ControlCheckTest, PasswordLinesNameTheAddressAndNeverThePassword) {
  Check(std::string(kSettings) +
        "PASSWORD 234/6 Sesame\n"        // 5: sound
        "PASSWORD 1:234/06 Sesame\n"     // 6
        "PASSWORD Sesame 234/7\n"        // 7: the words swapped
        "password 234/8\n"               // 8
        "PASSWORD 234/9 SesameOpen\n"    // 9
        "PASSWORD 234/10 Sesame Open\n"  // 10
        "PASSWORD 1:234 Sesame\n"        // 11
        "PASSWORD\n");                   // 12
  EXPECT_EQ(
      Findings(),
      Lines({
          "6: error: PASSWORD 1:234/06: packets look the address up as "
          "1:234/6.0: no "
          "packet uses this line",
          "7: error: PASSWORD line: its address did not parse: no packet uses "
          "this "
          "line",
          "8: note: PASSWORD 1:234/8.0 has no password: packets for it go "
          "without "
          "one",
          "9: note: PASSWORD 1:234/9.0: the password is longer than 8 "
          "characters; "
          "packets carry its first 8",
          "10: error: PASSWORD 1:234/10.0: words after the password are "
          "ignored",
          "11: error: PASSWORD 1:234: the address did not parse: no packet "
          "uses this "
          "line",
          "12: error: PASSWORD line without an address: no packet uses it",
      }));
  // The ignored second word is checked too, not only the password.
  EXPECT_EQ(console_.output.find("Sesame"), std::string::npos);
  EXPECT_EQ(console_.output.find("Open"), std::string::npos);
}

TEST_F(ControlCheckTest, SeparatePasswordFile) {
  host_.AddFile("/node/pw.lst", "; passwords\nPASSWORD 1:234/06 Sesame\n");
  Check(std::string(kSettings) + "PWFILE pw.lst\nPASSWORD 234/6 Sesame\n");
  EXPECT_EQ(Findings(),
            Lines({"6: note: PASSWORD line is not read: the passwords "
                   "come from /node/pw.lst"}));
  EXPECT_EQ(
      Findings("/node/pw.lst"),
      Lines({"2: error: PASSWORD 1:234/06: packets look the address up as "
             "1:234/6.0: no packet uses this line"}));
  // The resolved password file path is listed with the directories.
  EXPECT_NE(console_.output.find("PWFILE pw.lst -> /node/pw.lst (exists)\n"),
            std::string::npos);
}

// A missing password file is a note, not an error: the result stays 0 and the count ends with one
// note.
TEST_F(ControlCheckTest, MissingPasswordFileIsAFinding) {
  EXPECT_EQ(Check(std::string(kSettings) + "PWFILE nowhere.lst\n"), 0);
  EXPECT_EQ(Findings(),
            Lines({"5: note: PWFILE nowhere.lst: /node/nowhere.lst is "
                   "missing: packets go without passwords"}));
  EXPECT_NE(console_.output.find("PWFILE nowhere.lst -> /node/nowhere.lst "
                                 "(missing: no passwords are read)\n"),
            std::string::npos);
  EXPECT_TRUE(
      console_.output.ends_with("0 errors, 1 note; a run would start\n"))
      << console_.output;
}

// Addresses are compared after completion, so 234/6 and 1:234/6.0 are one address and each repeat
// names the first line and the one a run uses; 1:234/06 does not complete to it.
TEST_F(ControlCheckTest, RepeatedPasswordAddressesNameTheLineARunUses) {
  // Lines 5-7 give one address, completed from ADDRESS as packets look it
  // up. The third entry rotates the table: the lookup finds line 7.
  Check(std::string(kSettings) +
        "PASSWORD 234/6 Ccc\n"       // 5
        "PASSWORD 1:234/6.0 Aaa\n"   // 6
        "PASSWORD 234/6 Bbb\n"       // 7
        "PASSWORD 1:234/06 Ddd\n");  // 8: never looked up
  EXPECT_EQ(
      Findings(),
      Lines({"6: note: PASSWORD 1:234/6.0 also on line 5: a run uses line 7",
             "7: note: PASSWORD 1:234/6.0 also on line 5: a run uses line 7",
             "8: error: PASSWORD 1:234/06: packets look the address up as "
             "1:234/6.0: "
             "no packet uses this line"}));

  // In a password file of its own; the lookup finds the first line there.
  console_ = StringConsole();
  host_.AddFile("/node/pw.lst", "PASSWORD 234/6 Aaa\nPASSWORD 234/6 Bbb\n");
  Check(std::string(kSettings) + "PWFILE pw.lst\n");
  EXPECT_EQ(
      Findings("/node/pw.lst"),
      Lines({"2: note: PASSWORD 1:234/6.0 also on line 1: a run uses line 1"}));
  // No password from either file may appear in the output.
  for (const char* password : {"Aaa", "Bbb", "Ccc", "Ddd"})
    EXPECT_EQ(console_.output.find(password), std::string::npos) << password;
}

// Values in any case are shown in one spelling each; STRIPBIT 10, fewer than 16 digits, still
// shows as 0x0002. Every NAMES line counts, a repeated name included, so three entries are
// reported, along with the two PASSWORD lines and the file they came from.
TEST_F(ControlCheckTest, SaysWhatWasUnderstood) {
  Check(
      "ADDRESS 2:250/10.3\nMAIL m\nINBOUND i\nOUTBOUND o\nMODE net\n"
      "FORWARD kill\nFILEFWD save\nNOTIFY ournet\nZONEGATE on\n"
      "SETBIT 1000 0000 0000 0001\nSTRIPBIT 10\n"
      "PASSWORD 250/11 Sesame\nPASSWORD 250/12 Sesame\n"
      "NAMES\nRose Miller .1\nPat User .2\nPat User .4\nEND\n");
  EXPECT_EQ(Understood(),
            Lines({"ADDRESS 2:250/10.3  MODE Net  FORWARD Kill  FILEFWD Save",
                   "NOTIFY OurNet  ZONEGATE On  SETBIT 0x8001  STRIPBIT 0x0002",
                   "3 NAMES entries, 2 PASSWORD lines read from "
                   "/node/kelvarin.ctl"}));
  EXPECT_EQ(console_.output.find("Sesame"), std::string::npos);

  console_ = StringConsole();
  // Without ADDRESS the summary says it is not set, and with PWFILE naming a file that is not
  // there it still names that file as the source of the count.
  Check("MAIL m\nPWFILE none.lst\nNAMES\nPat User 5\nEND\n");
  EXPECT_EQ(Understood(),
            Lines({"ADDRESS not set  MODE Node  FORWARD Save  FILEFWD Kill",
                   "NOTIFY None  ZONEGATE Off  SETBIT 0x0000  STRIPBIT 0x0000",
                   "1 NAMES entry, 0 PASSWORD lines read from "
                   "/node/none.lst"}));
}

TEST_F(ControlCheckTest, NamesWhatTheUserCannotWrite) {
  // Writable: the node, the lists beside a packet, the point directory of
  // a zone, a busy flag (removed through its directory), files that are
  // none of the run's.
  host_.AddFile("/node/o/00ea0007.flo");
  host_.AddFile("/node/o/00ea0007.bsy");
  host_.AddFile("/node/o/readme.txt");
  host_.AddFile("/node/o.003/00640001.pnt/00000001.out");
  host_.AddFile("/node/other.003/00640001.out");
  host_.AddFile("/node/m/1.msg");
  host_.AddFile("/node/logs/k.log");
  // Paths not yet present are created first so each can be made read-only.
  for (const char* path :
       {"/node/o/00ea0007.out", "/node/o/00ea0007.req", "/node/o.003",
        "/node/o.003/00640001.hut", "/node/o/00ea0005.pnt/0000000c.out",
        "/node/m/2.msg", "/node/kelvarin.lck", "/node/logs/k.log", "/node/i",
        "/node/o/readme.txt", "/node/other.003/00640001.out"}) {
    if (!host_.Exists(path)) host_.AddFile(path);
    host_.SetReadOnly(path);
  }
  host_.AddDirectory("/node/o/00ea0006.pnt");
  host_.SetReadOnly("/node/o/00ea0006.pnt");
  // Listing this point directory fails with EACCES, which is reported as "cannot list" with the
  // word reads.
  host_.FailOn("List", "/node/o/00ea0005.pnt", EACCES);

  // A run would still start with unwritable paths, so the result is kCheckUnwritable rather than a
  // stop code; each line says what the path is, the error, and the runtime error 5 a run stops
  // with, ten errors in all.
  EXPECT_EQ(Check(std::string(kSettings) + "LOG logs/k.log\n"),
            kCheckUnwritable);
  const std::string user = ", as user ftn: Permission denied; a run that ";
  const std::string stops = " there stops with runtime error 5\n";
  EXPECT_EQ(
      Tail(),
      "MAIL m -> /node/m (exists)\n"
      "INBOUND i -> /node/i (exists)\n"
      "OUTBOUND o -> /node/o (exists)\n"
      "LOG logs/k.log -> /node/logs/k.log (exists)\n"
      "PWFILE KELVARIN.CTL -> /node/kelvarin.ctl (exists)\n"
      "cannot write /node/kelvarin.lck, a file of the node directory" +
          user + "writes" + stops +
          "cannot write /node/m/2.msg, a stored message" + user + "writes" +
          stops + "cannot write /node/i, the INBOUND directory" + user +
          "writes" + stops +
          "cannot list /node/o/00ea0005.pnt, a point directory of the "
          "outbound" +
          user + "reads" + stops +
          "cannot write /node/o/00ea0006.pnt, a point directory of the "
          "outbound" +
          user + "writes" + stops +
          "cannot write /node/o/00ea0007.out, a packet" + user + "writes" +
          stops + "cannot write /node/o/00ea0007.req, a request list" + user +
          "writes" + stops +
          "cannot write /node/o.003, a zone directory of the outbound" + user +
          "writes" + stops + "cannot write /node/o.003/00640001.hut, a packet" +
          user + "writes" + stops +
          "cannot write /node/logs/k.log, the log file" + user + "writes" +
          stops +
          "10 errors, 0 notes; a run would start, and stop where it cannot "
          "write\n");
  // No write reaches the host even though paths were tested for write access.
  EXPECT_EQ(host_.writeCalls(), 0);
}

// The stored message is addressed into zone 3, so a run packing it writes under /node/o.003; the
// check reports that read-only directory, and a real run on the same host then stops there with
// IoStop code 5.
TEST_F(ControlCheckTest, ReadOnlyZoneDirectoryShowsBeforeARunStopsThere) {
  host_.AddDirectory("/node/o.003");
  host_.SetReadOnly("/node/o.003");
  host_.AddFile("/node/m/1.msg",
                StoredMessageBytes(
                    [] {
                      MessageHeader h;
                      SetField(h.toUserName, "Ann Other");
                      SetField(h.fromUserName, "Sysop");
                      h.origNet = 234;
                      h.origNode = 5;
                      h.destNet = 100;
                      h.destNode = 1;
                      return h;
                    }(),
                    std::string("\x01INTL 3:100/1 1:234/5\rHi\r\0", 26)));
  host_.AddFile("/node/kelvarin.ctl", kSettings);
  Check();
  EXPECT_NE(console_.output.find("cannot write /node/o.003, a zone directory "
                                 "of the outbound, as user ftn"),
            std::string::npos)
      << console_.output;

  // A separate console keeps the run's output out of console_.
  DosFileSystem files(host_, DriveMap());
  StringConsole console;
  FakeProcess process;
  Platform platform{files, console, clock_, process};
  try {
    RunKelvarin(RunOptions{}, platform);
    ADD_FAILURE() << "the run did not stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), 5);
    EXPECT_TRUE(stop.path().starts_with("/node/o.003/")) << stop.path();
  }
}

// For each control file the program is run first on a host of its own, then the check on a fresh
// host_ with the same file; the check must return the run's exit code, list every stop a run
// reports in the run's own words, and write nothing. In the last case code 3 wins over the code-2
// settings errors, as a run stops at the directories first.
TEST_F(ControlCheckTest, StopsAreThoseOfARunWithItsExitCode) {
  struct Case {
    std::optional<std::string> control;  // none: no control file
    std::string tail;
  } cases[] = {
      {std::nullopt,
       "KELVARIN.CTL not found.\n"
       "1 error, 0 notes; a run would stop with exit code 1\n"},
      // Every missing directory, though a run stops at the first.
      {"ADDRESS 1:234/5\nMAIL nomail\nINBOUND nowhere\nOUTBOUND o\n",
       "MAIL nomail -> /node/nomail (missing)\n"
       "INBOUND nowhere -> /node/nowhere (missing)\n"
       "OUTBOUND o -> /node/o (exists)\n"
       "LOG KELVARIN.LOG -> /node/kelvarin.log (not there yet)\n"
       "PWFILE KELVARIN.CTL -> /node/kelvarin.ctl (exists)\n"
       "Write access as user ftn: all that a run writes is writable\n"
       "Err #3 - Inbound directory doesn't exist.\n"
       "Err #3 - Mail directory doesn't exist.\n"
       "2 errors, 0 notes; a run would stop with exit code 3\n"},
      {"MAIL m\nINBOUND i\nLOG /nowhere/x.log\n",
       "MAIL m -> /node/m (exists)\n"
       "INBOUND i -> /node/i (exists)\n"
       "OUTBOUND not set\n"
       "LOG /nowhere/x.log -> /nowhere/x.log (its directory /nowhere is "
       "missing)\n"
       "PWFILE KELVARIN.CTL -> /node/kelvarin.ctl (exists)\n"
       "Write access as user ftn: all that a run writes is writable\n"
       "Err #2 - Network not specified.\n"
       "Err #2 - Outbound Directory not specified.\n"
       "Err #2 - Illegal Log file filename.\n"
       "3 errors, 0 notes; a run would stop with exit code 2\n"},
      // The directories a run stops at first, and the settings it would
      // stop at next, in one pass.
      {"MAIL nomail\nINBOUND noin\nOUTBOUND noout\nLOG logs/k.log\n"
       "PWFILE pw\\pw.lst\n",
       "MAIL nomail -> /node/nomail (missing)\n"
       "INBOUND noin -> /node/noin (missing)\n"
       "OUTBOUND noout -> /node/noout (missing)\n"
       "LOG logs/k.log -> /node/logs/k.log (its directory /node/logs is "
       "missing)\n"
       "PWFILE C:\\NODE\\PW\\PW.LST -> /node/pw/pw.lst (its directory "
       "/node/pw is missing)\n"
       "Write access as user ftn: all that a run writes is writable\n"
       "Err #3 - Inbound directory doesn't exist.\n"
       "Err #3 - Outbound directory doesn't exist.\n"
       "Err #3 - Mail directory doesn't exist.\n"
       "Err #2 - Network not specified.\n"
       "Err #2 - Illegal Log file filename.\n"
       "Err #2 - Illegal Password file filename.\n"
       "6 errors, 0 notes; a run would stop with exit code 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control.value_or("no control file"));
    // A run on a node of its own gives the exit code to expect.
    FakeHostFileSystem runHost;
    MakeNode(runHost);
    if (c.control) runHost.AddFile("/node/kelvarin.ctl", *c.control);
    DosFileSystem runFiles(runHost, DriveMap());
    StringConsole runConsole;
    FakeProcess runProcess;
    Platform run{runFiles, runConsole, clock_, runProcess};
    const int runCode = RunKelvarin(RunOptions{}, run);

    // host_ and console_ are replaced so nothing from an earlier case reaches this check.
    host_ = FakeHostFileSystem();
    MakeNode(host_);
    if (c.control) host_.AddFile("/node/kelvarin.ctl", *c.control);
    console_ = StringConsole();
    EXPECT_EQ(Check(), runCode);
    EXPECT_EQ(Tail(), c.tail);
    EXPECT_EQ(host_.writeCalls(), 0);
  }
}

// An unreadable control file is not a finding: the check throws IoStop, as a run stops.
TEST_F(ControlCheckTest, UnreadableControlFileStopsAsARunDoes) {
  host_.AddFile("/node/kelvarin.ctl", kSettings);
  host_.FailOn("ReadFile", "/node/kelvarin.ctl", EACCES);
  EXPECT_THROW(Check(), IoStop);
}

}  // namespace kelvarin

namespace kelvarin {

// The mistakes that send a network's mail where the mailer does not look
// for it, each on its line.
TEST_F(ControlCheckTest, NetworkSetUpMistakes) {
  // ADDRESS and AKA name a network after @, and DOMAIN gives a network its directory and default
  // zone, or with alias-for points a name at another network. All findings are notes, so the
  // result is 0: a network with an AKA but no DOMAIN line uses a zone directory of the main
  // outbound, zone 39 giving .027 in hexadecimal; a missing DOMAIN directory is made by a run when
  // its parent exists and stops a run otherwise; a DOMAIN line for the main network is ignored;
  // and an address in a zone no network claims is taken for the main network's, zone 3 in
  // /node/o.003.
  EXPECT_EQ(Check("ADDRESS 2:250/10@fidonet\nMAIL m\nINBOUND i\nOUTBOUND o\n"
                  "AKA 21:1/100@fsxnet\n"           // 5
                  "AKA 39:1/2@amiganet\n"           // 6
                  "DOMAIN fsxnet fsx 21\n"          // 7
                  "DOMAIN othernet /nowhere/x 2\n"  // 8
                  "DOMAIN fidonet /elsewhere 2\n"   // 9
                  "DOMAIN fsxnet fsx 21\n"          // 10
                  "DOMAIN fx alias-for nonet\n"     // 11
                  "PASSWORD 3:1/1 secret\n"         // 12
                  "PASSWORD 21:1/1 hub\n"           // 13
                  "NAMES\n"                         // 14
                  "Ann Lee 39:5/5\n"                // 15
                  "Bob 4:1/1.0\n"                   // 16
                  "Rose .1\n"                       // 17
                  "END\n"),
            0);
  EXPECT_EQ(
      Findings(),
      Lines({
          "6: note: AKA 39:1/2.0@amiganet: no DOMAIN line for amiganet, so its mail "
          "goes into the main outbound, /node/o.027",
          "7: note: DOMAIN fsxnet: /node/fsx does not exist: a run makes it for the "
          "first mail to fsxnet (binkd's domain line must name it too)",
          "8: note: DOMAIN othernet: /nowhere/x does not exist, nor does /nowhere: a "
          "run that packs mail for othernet stops with runtime error 3",
          "8: note: DOMAIN othernet claims default zone 2, as fidonet (ADDRESS) "
          "does: mail for zone 2 goes into fidonet's outbound /node/o",
          "9: note: DOMAIN fidonet /elsewhere 2 names the main network: its outbound "
          "is OUTBOUND /node/o and its default zone ADDRESS's zone 2; the line "
          "is ignored",
          "10: note: DOMAIN fsxnet given again: replaces line 7",
          "10: note: DOMAIN fsxnet: /node/fsx does not exist: a run makes it for the "
          "first mail to fsxnet (binkd's domain line must name it too)",
          "11: note: DOMAIN fx alias-for nonet: no network nonet is declared, so the "
          "name leads nowhere",
          "12: note: PASSWORD 3:1/1.0: 3:1/1.0 is in none of our networks (no "
          "default zone and no address of ours in zone 3): a run takes it for "
          "fidonet's, in /node/o.003",
          "16: note: NAMES Bob: 4:1/1.0 is in none of our networks (no default zone "
          "and no address of ours in zone 4): a run takes it for fidonet's, in "
          "/node/o.004",
      }));
  // Each network gets a summary line with its default zone, where its mail goes and our address in
  // it, if any.
  EXPECT_EQ(
      Understood(),
      Lines({"ADDRESS 2:250/10.0  MODE Node  FORWARD Save  FILEFWD Kill",
             "NOTIFY None  ZONEGATE Off  SETBIT 0x0000  STRIPBIT 0x0000",
             "3 NAMES entries, 2 PASSWORD lines read from /node/kelvarin.ctl",
             "network fidonet: default zone 2, OUTBOUND /node/o, our address "
             "2:250/10.0",
             "network fsxnet: default zone 21, DOMAIN /node/fsx, our address "
             "21:1/100.0",
             "network othernet: default zone 2, DOMAIN /nowhere/x, no address "
             "of ours",
             "network amiganet: no DOMAIN line, in the outbound of fidonet, "
             "our address 39:1/2.0"}));
  // The tail lists each DOMAIN line's directory in file order, the replaced line included.
  const std::string tail = Tail();
  EXPECT_NE(tail.find("OUTBOUND o -> /node/o (exists)\n"
                      "DOMAIN fsxnet fsx -> /node/fsx (missing: a run makes "
                      "it)\n"
                      "DOMAIN othernet /nowhere/x -> /nowhere/x (missing: a "
                      "run makes it)\n"
                      "DOMAIN fsxnet fsx -> /node/fsx (missing: a run makes "
                      "it)\n"),
            std::string::npos)
      << tail;
}

// A node in one network gets none of it, and an existing DOMAIN directory
// is walked for what a run writes as OUTBOUND is.
TEST_F(ControlCheckTest, NetworkOutboundIsCheckedForWriteAccess) {
  // With an existing DOMAIN directory the read-only packet in its point directory is reported as
  // in OUTBOUND, while the setup itself gives no findings.
  host_.AddDirectory("/node/fsx/00010064.pnt");
  host_.AddFile("/node/fsx/00010064.pnt/00000002.out", "packet");
  host_.SetReadOnly("/node/fsx/00010064.pnt/00000002.out");
  Check(std::string(kSettings) + "AKA 21:1/100@fsxnet\nDOMAIN fsxnet fsx 21\n");
  EXPECT_EQ(Findings(), Lines{});
  EXPECT_NE(console_.output.find(
                "cannot write /node/fsx/00010064.pnt/00000002.out, a packet, "
                "as user ftn: Permission denied"),
            std::string::npos)
      << console_.output;
}

}  // namespace kelvarin
