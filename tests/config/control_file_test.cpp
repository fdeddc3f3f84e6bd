/*
 * Tests the control-file reader. ParseControlFile turns a list of lines into our NetAddress, a
 * ControlConfig and a NameTable of NAMES entries, resolving DOS paths through a DosFileSystem over
 * a fake host. It can also collect notices about unknown keywords and about values outside a
 * setting's words. Other cases cover NormaliseSettings, PrepareDirectory, and LoadControlFile,
 * which reads the file, checks its directories and returns an error number. Because the fixture
 * starts in /fido/node, the expected relative DOS paths resolve under C:\FIDO\NODE.
 */
#include "config/control_file.h"

#include <gtest/gtest.h>

#include "testutil/fake_host_fs.h"
#include "testutil/string_console.h"

namespace kelvarin {

class ControlFileTest : public ::testing::Test {
 protected:
  ControlFileTest() {
    host_.AddDirectory("/fido/node");
    host_.SetCurrentDirectory("/fido/node");
  }

  // Parses the lines as the control file into fresh records.
  void Parse(const std::vector<std::string>& lines) {
    // A fresh DosFileSystem is built on each call, so host_ changes made in a test are seen by the
    // next Parse.
    DosFileSystem files(host_, DriveMap());
    ParseControlFile(lines, address_, settings_, names_, files);
  }

  FakeHostFileSystem host_;
  // With no ADDRESS line this address stays 1:0/0.0, and relative NAMES addresses complete from
  // it, as in the MODE @ 1:0/NET.0 case.
  NetAddress address_{1, 0, 0, 0};
  ControlConfig settings_;
  NameTable names_;
};

TEST_F(ControlFileTest, KeywordsInAnyCaseValuesAsTyped) {
  // Keywords match in any case, and a ';' starts a comment even with no blank before it. Leading
  // and trailing blanks and \b characters are trimmed. Path values keep their case and inner
  // double blanks. Word values such as MODE are upper-cased. A later INBOUND or OUTBOUND replaces
  // an earlier one, and an unknown keyword or extra words on a line change nothing.
  Parse({"; our system", "  address 1:234/5  ",
         "Mail c:\\Fido\\My  Mail ; the netmail", "INBOUND\tc:\\ignored",
         "inBound c:\\fido\\in", "OUTBOUND c:\\first",
         "OUTBOUND /var/spool/fido/out;no space before the comment",
         "\b MODE net \b", "FORWARD kill", "FILEFWD Save", "NOTIFY ournet",
         "UNKNOWN whatever", "PASSWORD 234/6 secret", "LOG kelvarin.log",
         "PWFILE ..\\pw.lst"});
  // ADDRESS 1:234/5 has no point, so the point is 0.
  EXPECT_EQ(FormatAddress(address_), "1:234/5.0");
  EXPECT_EQ(settings_.MAIL, "c:\\Fido\\My  Mail");
  EXPECT_EQ(settings_.INBOUND, "c:\\fido\\in");
  // The second OUTBOUND line replaced the first, and its value ends where the ';' begins.
  EXPECT_EQ(settings_.OUTBOUND, "/var/spool/fido/out");
  EXPECT_EQ(settings_.MODE, "NET");
  EXPECT_EQ(settings_.FORWARD, "KILL");
  EXPECT_EQ(settings_.FILEFWD, "SAVE");
  EXPECT_EQ(settings_.NOTIFY, "OURNET");
  // A host path stays as written, a DOS one is expanded.
  EXPECT_EQ(settings_.LOG, "kelvarin.log");
  // Worked example: ..\pw.lst taken from C:\FIDO\NODE gives C:\FIDO\PW.LST, upper-cased.
  EXPECT_EQ(settings_.PWFILE, "C:\\FIDO\\PW.LST");
}

TEST_F(ControlFileTest, EmptyLogAndPasswordValuesExpandToTheDirectory) {
  Parse({"LOG", "PWFILE ;none"});
  // An empty value expands to the current directory with a trailing backslash. For PWFILE, the
  // value is empty once ";none" is cut off as a comment.
  EXPECT_EQ(settings_.LOG, "C:\\FIDO\\NODE\\");
  EXPECT_EQ(settings_.PWFILE, "C:\\FIDO\\NODE\\");
}

// Only the single word ON, in any case, turns ZONEGATE on. A missing value or a second word turns
// it off.
TEST_F(ControlFileTest, ZoneGateOnlyForOn) {
  struct Case {
    const char* line;
    bool on;
  } cases[] = {{"ZONEGATE on", true},
               {"zonegate ON", true},
               {"ZONEGATE yes", false},
               {"ZONEGATE", false},
               {"ZONEGATE on off", false}};
  for (const Case& c : cases) {
    // Starting from the opposite value shows that each line writes the flag rather than leaving it
    // as it was.
    settings_.ZONEGATE = !c.on;
    Parse({c.line});
    EXPECT_EQ(settings_.ZONEGATE, c.on) << c.line;
  }
}

// SETBIT and STRIPBIT drop blanks and keep at most 16 characters, read as a binary number. Worked
// example: "10000000" is 0x0080 and "1x1" is binary 101, or 5, since a non-1 character counts as
// 0. A 17-digit value whose first 16 digits are all zero gives 0.
TEST_F(ControlFileTest, BitMasks) {
  struct Case {
    std::vector<std::string> lines;
    std::uint16_t setMask;
    std::uint16_t stripMask;
  } cases[] = {
      {{"SETBIT 0000 0000 0000 0001"}, 0x0001, 0},
      {{"SETBIT 1"}, 0x0001, 0},
      {{"SETBIT 10000000"}, 0x0080, 0},
      {{"SETBIT 0000001000000000"}, 0x0200, 0},
      {{"SETBIT 1000000000000000"}, 0x8000, 0},
      {{"SETBIT 00000000000000001"}, 0, 0},  // only the first 16 digits count
      {{"SETBIT"}, 0, 0},
      {{"SETBIT 1x1"}, 0x0005, 0},
      {{"STRIPBIT 0000 0010 0000 0000", "SETBIT 1 0000 0000"}, 0x0100, 0x0200},
      // The last line wins; a repeated bit does not carry into the next one.
      {{"SETBIT 1", "SETBIT 1"}, 0x0001, 0},
      {{"SETBIT 10", "SETBIT 1"}, 0x0001, 0},
  };
  for (const Case& c : cases) {
    // Settings are reset so that a mask from one case cannot carry into the next.
    settings_ = ControlConfig();
    Parse(c.lines);
    EXPECT_EQ(settings_.setBitMask, c.setMask) << c.lines.back();
    EXPECT_EQ(settings_.stripBitMask, c.stripMask) << c.lines.back();
  }
  Parse({"SETBIT 0000 0000 0000 0001"});
  // The digit text is stored with its blanks removed.
  EXPECT_EQ(settings_.setBitText, "0000000000000001");
}

// For example, PowerOf(2, 15) must equal 32768 exactly for bit 15 of a mask.
TEST(PowerOf, GivesExactPowersOfTwo) {
  for (int e = 0; e < 16; ++e) EXPECT_EQ(PowerOf(2, e), 1u << e) << e;
}

TEST_F(ControlFileTest, NamesBlockEntries) {
  // A NAMES line holds a name, an optional "^ alias", and an address or a word such as HOLD. Names
  // are upper-cased with inner blanks kept, and comment and empty lines are skipped. Relative
  // addresses complete from ADDRESS: .7 becomes 1:234/5.7 and 345/6 becomes 1:345/6.0. An alias
  // line stores "NAME @ address ^ ALIAS" and also "ALIAS @ address".
  Parse({"ADDRESS 1:234/5", "NAMES", "John Smith ^ Johnny 5.1",
         "Mary  Jones 345/6 ; the hub's sysop", "; a comment line", "",
         "\b Sysop HOLD", "Old Name ^ New Name .7", "Johnny ^ John 5.1",
         "Far Away 2:3/4.5", "END", "MODE net"});
  struct Case {
    const char* key;
    const char* entry;
  } cases[] = {
      {"JOHN SMITH @", "JOHN SMITH @ 1:234/5.1 ^ JOHNNY"},
      {"JOHNNY @ 1:234/5.1", "JOHNNY @ 1:234/5.1"},
      {"MARY  JONES @", "MARY  JONES @ 1:345/6.0"},
      {"SYSOP @", "SYSOP @ HOLD"},
      {"OLD NAME @", "OLD NAME @ 1:234/5.7 ^ NEW NAME"},
      {"NEW NAME @", "NEW NAME @ 1:234/5.7"},
      {"FAR AWAY @", "FAR AWAY @ 2:3/4.5"},
      // JOHNNY @ 1:234/5.1 stood already, so its alias line adds only itself.
      {"JOHNNY @ 1:234/5.1 ^", "JOHNNY @ 1:234/5.1 ^ JOHN"},
      {"JOHN @ 1:234/5.1", "JOHN @ 1:234/5.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindEntry(c.key, names_), c.entry) << c.key;
  }
  // Nine entries, one per case above, so no line stored an entry twice.
  EXPECT_EQ(names_.nodes.size(), 9u);
  // Keywords after END are read again.
  EXPECT_EQ(settings_.MODE, "NET");
}

// As editors on Linux write the file: aligned with tabs, and perhaps
// starting with a UTF-8 byte order mark.
TEST_F(ControlFileTest, TabsSeparateWordsAndAByteOrderMarkIsIgnored) {
  // The byte order mark is dropped from the first line. Tabs split words like blanks, and a
  // tab-split name is joined with one blank, so John<tab>Smith becomes JOHN SMITH.
  Parse(
      {"\xEF\xBB\xBF"
       "ADDRESS\t2:250/10",
       "MAIL\t\t/srv/fido/mail\t", "MODE\tnet", "NAMES", "John\tSmith\t\t.1",
       "\tMary Jones\t^\tMJ\t345/6\t; the hub", "END\t", "FORWARD\tKill"});
  EXPECT_EQ(FormatAddress(address_), "2:250/10.0");
  EXPECT_EQ(settings_.MAIL, "/srv/fido/mail");
  EXPECT_EQ(settings_.MODE, "NET");
  EXPECT_EQ(FindEntry("JOHN SMITH @", names_), "JOHN SMITH @ 2:250/10.1");
  // 345/6 takes zone 2 from the ADDRESS line of this file.
  EXPECT_EQ(FindEntry("MARY JONES @", names_), "MARY JONES @ 2:345/6.0 ^ MJ");
  EXPECT_EQ(settings_.FORWARD, "KILL");
}

TEST_F(ControlFileTest, NamesBlockEndingWithAnAddressOrAtTheEndOfTheFile) {
  // END followed by an address ends the block, and is also stored as a NAMES entry for the name
  // END.
  Parse({"NAMES", "John Smith 5.1", "END 1:2/3", "MODE net"});
  EXPECT_EQ(FindEntry("END @", names_), "END @ 1:2/3.0");
  EXPECT_EQ(settings_.MODE, "NET");

  names_ = NameTable();
  settings_ = ControlConfig();
  // Here the MODE line becomes an entry: net is not an address, so it is completed as a node from
  // the fixture's 1:0/0.0, and MODE stays Node.
  Parse({"NAMES", "John Smith 5.1", "MODE net"});
  // Without END every later line is a NAMES line.
  EXPECT_EQ(FindEntry("MODE @", names_), "MODE @ 1:0/NET.0");
  EXPECT_EQ(settings_.MODE, "Node");
}

// The NAMES block is read once the whole file is, so its relative
// addresses are completed from the ADDRESS line wherever it stands (the
// last one, if there are several), as the password lines are.
TEST_F(ControlFileTest, RelativeNamesAddressesCompleteFromAddressAnywhere) {
  // Worked example: 5.1 takes zone and net from 2:345/6, giving 2:345/5.1, and 7 is taken as a
  // node, giving 2:345/7.0.
  Parse({"NAMES", "John Smith 5.1", "END", "ADDRESS 2:345/6", "NAMES",
         "Mary Jones .3", "Pat User 7", "END"});
  EXPECT_EQ(FindEntry("JOHN SMITH @", names_), "JOHN SMITH @ 2:345/5.1");
  EXPECT_EQ(FindEntry("MARY JONES @", names_), "MARY JONES @ 2:345/6.3");
  EXPECT_EQ(FindEntry("PAT USER @", names_), "PAT USER @ 2:345/7.0");

  names_ = NameTable();
  Parse({"ADDRESS 1:234/5", "NAMES", "Rose Miller .1", "END",
         "ADDRESS 2:250/10"});
  EXPECT_EQ(FindEntry("ROSE MILLER @", names_), "ROSE MILLER @ 2:250/10.1");
}

// Every run names the lines it reads other than as written: keywords it
// does not know, with the known one they are near, and values that are
// none of their setting's words, with what it takes them for.
TEST_F(ControlFileTest, NoticesNameUnknownKeywordsAndValuesOutsideTheWords) {
  struct Case {
    const char* line;
    const char* keyword;  // the unknown keyword notice, "" for none
    const char* value;    // the value notice, "" for none
  } cases[] = {
      {"OUTBOUD out",
       "unknown keyword OUTBOUD: the line is ignored; did you mean OUTBOUND?",
       ""},
      {"forwrad Kill",
       "unknown keyword forwrad: the line is ignored; did you mean FORWARD?",
       ""},
      {"LOGS x", "unknown keyword LOGS: the line is ignored; did you mean LOG?",
       ""},
      {"PASWORD 1 x",
       "unknown keyword PASWORD: the line is ignored; did you mean "
       "PASSWORD?",
       ""},
      {"FROBNICATE on", "unknown keyword FROBNICATE: the line is ignored", ""},
      {"END", "unknown keyword END: the line is ignored", ""},
      {"MODE Nodes", "", "MODE Nodes is not Node or Net: taken as Net"},
      {"MODE", "", "MODE has no value: taken as Net"},
      {"NOTIFY yes", "",
       "NOTIFY yes is not All, OurNet or None: taken as None"},
      {"ZONEGATE yes", "", "ZONEGATE yes is not On or Off: taken as Off"},
      {"FORWARD Kil", "", "FORWARD Kil is not Kill or Save: taken as Save"},
      {"FILEFWD x", "", "FILEFWD x is not Kill or Save: taken as Save"},
      {"SETBIT 2", "", "SETBIT 2 is not 16 binary digits: taken as no bits"},
      {"mode net", "", ""},
      {"NOTIFY ournet", "", ""},
      {"ZONEGATE OFF", "", ""},
      {"SETBIT 0000 0000 1000 0000", "", ""},
      {"ADDRESS 1:234/5", "", ""},
      {"PASSWORD 234/6 x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    settings_ = ControlConfig();
    ControlNotices notices;
    DosFileSystem files(host_, DriveMap());
    // The leading comment line makes the tested line number 2 in each notice.
    ParseControlFile({"; first", c.line}, address_, settings_, names_, files,
                     nullptr, &notices);
    // Joins each notice as "line: text" so both the line number and the wording are checked.
    auto texts = [](const std::vector<LineFinding>& remarks) {
      std::string all;
      for (const LineFinding& notice : remarks)
        all += std::to_string(notice.line) + ": " + notice.text;
      return all;
    };
    // A "did you mean" hint appears only for a keyword near a known one. END outside a NAMES block
    // is an unknown keyword.
    EXPECT_EQ(texts(notices.unknownKeywords),
              *c.keyword ? "2: " + std::string(c.keyword) : "");
    EXPECT_EQ(texts(notices.values),
              *c.value ? "2: " + std::string(c.value) : "");
  }
}

// MODE becomes Node only for the single word NODE in any case; anything else, even NODE MODE, is
// Net. FORWARD and FILEFWD are Kill only for KILL in any case, otherwise Save. NOTIFY outside ALL,
// OURNET and NONE becomes None.
TEST(NormaliseSettings, FlagsAndDisplayTexts) {
  struct Case {
    const char* mode;
    const char* forward;
    const char* filefwd;
    const char* notify;
    const char* mode_text;
    const char* notify_text;
    bool nodeMode, forwardKill, fileFwdKill;
  } cases[] = {
      {"NODE", "KILL", "KILL", "ALL", "Node", "All", true, true, true},
      {"Node", "Save", "Kill", "None", "Node", "None", true, false, true},
      {"NODE MODE", "X", "SAVE", "OURNET", "Net", "OurNet", false, false,
       false},
      {"NET", "kill", "", "YES", "Net", "None", false, true, false},
  };
  for (const Case& c : cases) {
    ControlConfig s;
    s.MODE = c.mode;
    s.FORWARD = c.forward;
    s.FILEFWD = c.filefwd;
    s.NOTIFY = c.notify;
    NormaliseSettings(s);
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(s.MODE, c.mode_text);
    EXPECT_EQ(s.NOTIFY, c.notify_text);
    EXPECT_EQ(s.FORWARD, c.forwardKill ? "Kill" : "Save");
    EXPECT_EQ(s.FILEFWD, c.fileFwdKill ? "Kill" : "Save");
    EXPECT_EQ(s.nodeMode, c.nodeMode);
    EXPECT_EQ(s.forwardKill, c.forwardKill);
    EXPECT_EQ(s.fileFwdKill, c.fileFwdKill);
  }
}

TEST_F(ControlFileTest, PrepareDirectory) {
  host_.AddDirectory("/fido/in");
  host_.AddDirectory("/srv/Fido/Out");
  DosFileSystem files(host_, DriveMap());
  struct Case {
    const char* value;
    bool found;
    const char* stored;
  } cases[] = {
      {"c:\\fido\\in", true, "C:\\fido\\in\\"},
      {"C:\\FIDO\\IN.DIR", true, "C:\\fido\\in\\"},
      {"..\\in\\", false, ""},
      {"/srv/fido/out", true, "C:\\srv\\fido\\out\\"},
      {"c:\\fido\\out", false, ""},
      {"/srv/fido/outbound", false, ""},
  };
  for (const Case& c : cases) {
    StringConsole console;
    std::string setting = c.value;
    EXPECT_EQ(PrepareDirectory(setting, "Err #3 - x", files, console), c.found)
        << c.value;
    if (c.found) {
      EXPECT_EQ(setting, c.stored);
      EXPECT_EQ(console.output, "");
    } else {
      EXPECT_EQ(console.output, "Err #3 - x\n");
    }
  }
}

TEST_F(ControlFileTest,
       LoadControlFileCutsLongLinesAndReportsTheFirstMissingDirectory) {
  // This line is long enough to be cut before its final x, so the value that remains is /fido/mail
  // once the trailing blanks are trimmed.
  std::string longLine = "MAIL /fido/mail" + std::string(300, ' ') + "x";
  // The mixed-case file name is still found under the name KELVARIN.CTL.
  host_.AddFile("/fido/node/Kelvarin.Ctl", "ADDRESS 1:2/3\r\n" + longLine +
                                               "\r\nINBOUND /fido/none\r\n"
                                               "OUTBOUND /fido/nothing\r\n");
  host_.AddDirectory("/fido/mail");
  DosFileSystem files(host_, DriveMap());
  StringConsole console;
  // The result 3 matches the "Err #3" message. Both INBOUND and OUTBOUND are missing, but only the
  // inbound message is printed.
  EXPECT_EQ(LoadControlFile(address_, settings_, names_, files, console), 3);
  EXPECT_EQ(console.output, "Err #3 - Inbound directory doesn't exist.\n");
  EXPECT_EQ(settings_.MAIL, "/fido/mail");
}

TEST_F(ControlFileTest, LoadControlFileMissing) {
  DosFileSystem files(host_, DriveMap());
  StringConsole console;
  // A missing control file returns 1 and prints no directory message.
  EXPECT_EQ(LoadControlFile(address_, settings_, names_, files, console), 1);
  EXPECT_EQ(console.output, "KELVARIN.CTL not found.\n");
}

}  // namespace kelvarin
