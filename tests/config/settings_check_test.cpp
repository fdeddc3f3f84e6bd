/*
 * Tests the DOS-style settings checks against a fake host file system seen through a drive map.
 * CheckFileName returns a code for each kind of filename problem, HasNoIllegalChars screens parts
 * of a path, and CheckSettings prints one line per problem to a console and returns whether every
 * setting passed.
 */
#include "config/settings_check.h"

#include <gtest/gtest.h>

#include "testutil/fake_host_fs.h"
#include "testutil/string_console.h"

namespace kelvarin {

// The cases pair each code with a kind of name: 0 an existing file, 255 a legal name not yet
// there, 1 a bad drive, 2 a bad directory part, 3 a missing directory or drive, 4 nothing after
// the last backslash, 5 a bad character in the name, 6 a base over eight characters and 7 an
// extension over three.
TEST(CheckFileName, ResultCodes) {
  FakeHostFileSystem host;
  host.AddDirectory("/fido");
  host.AddFile("/fido/node/kelvarin.log");
  host.AddDirectory("/fido/my node.v2");
  host.SetCurrentDirectory("/fido/node");
  DosFileSystem files(host, DriveMap());
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"KELVARIN.LOG", 0},
      {"C:\\FIDO\\NODE\\KELVARIN.LOG", 0},
      {"NEW.LOG", 255},
      {".LOG", 255},
      {"C:\\FIDO\\X.LOG", 255},
      // Host paths follow the host's rules.
      {"/fido/x.log", 255},
      {"/fido/node/Kelvarin.Log", 0},
      {"/fido/my node.v2/activity log.txt", 255},
      {"kelvarin-activity.log", 255},
      {"/nosuch/x.log", 3},
      {"/fido/", 4},
      {"AB:\\X.LOG", 1},
      {"1:\\X.LOG", 1},
      {"C:\\FIDO.V2\\X.LOG", 2},
      {"C:\\MY FIDO\\X.LOG", 2},
      {"C:\\NOSUCH\\X.LOG", 3},
      {"D:\\X.LOG", 3},
      {"C:\\FIDO\\", 4},
      {"C:\\FIDO\\MY LOG.TXT", 5},
      {"C:\\FIDO\\A.B.C", 5},
      {"C:\\FIDO\\NINECHARS.LOG", 6},
      {"C:\\FIDO\\X.LOGS", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFileName(c.name, files), c.code) << c.name;
  }
  // The checks leave the current directory where the host set it, and the DOS view reports
  // /fido/node in drive-and-backslash form.
  EXPECT_EQ(files.CurrentDirectory(), "C:\\FIDO\\NODE");
}

TEST(CheckFileName, OtherDriveMappedByTheEnvironment) {
  FakeHostFileSystem host;
  host.AddDirectory("/srv/fido/logs");
  DriveMap drives;
  drives.Map('D', "/srv/fido");
  DosFileSystem files(host, drives);
  // A lowercase drive letter still finds D's mapping, while E has no mapping and counts as a
  // missing directory.
  EXPECT_EQ(CheckFileName("d:\\logs\\kelvarin.log", files), 255);
  EXPECT_EQ(CheckFileName("E:\\logs\\kelvarin.log", files), 3);
}

TEST(HasNoIllegalChars, EachForbiddenCharacter) {
  for (char c : std::string(" +=/[]\":;,?*<>|.")) {
    // Each listed character fails even with backslashes allowed, since the second argument decides
    // only whether a backslash passes.
    EXPECT_FALSE(HasNoIllegalChars(std::string("A") + c, true)) << c;
  }
  EXPECT_TRUE(HasNoIllegalChars("\\FIDO\\NODE", true));
  EXPECT_FALSE(HasNoIllegalChars("A\\B", false));
  EXPECT_TRUE(HasNoIllegalChars("KELVARIN", false));
}

TEST(CheckSettings, ReportsEveryProblemInOrder) {
  FakeHostFileSystem host;
  host.AddDirectory("/fido");
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  ControlConfig settings;
  settings.LOG = "C:\\FIDO\\";
  settings.PWFILE = "C:\\NOSUCH\\PW.LST";
  // Net 0 counts as no network, and every problem is printed in this fixed order rather than
  // stopping at the first.
  EXPECT_FALSE(CheckSettings(NetAddress{1, 0, 5, 0}, settings, files, console));
  EXPECT_EQ(console.output,
            "Err #2 - Network not specified.\n"
            "Err #2 - Mail Directory not specified.\n"
            "Err #2 - Inbound Directory not specified.\n"
            "Err #2 - Outbound Directory not specified.\n"
            "Err #2 - Illegal Log file filename.\n"
            "Err #2 - Illegal Password file filename.\n");
}

TEST(CheckSettings, PassesGoodSettings) {
  FakeHostFileSystem host;
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  ControlConfig settings;
  settings.MAIL = "C:\\Mail\\";
  settings.INBOUND = "C:\\In\\";
  settings.OUTBOUND = "C:\\Out\\";
  settings.PWFILE = "";  // no password file at all
  // None of the named directories exists on the fake host, yet the settings pass, and zone 0 is
  // accepted.
  EXPECT_TRUE(
      CheckSettings(NetAddress{0, 234, 0, 0}, settings, files, console));
  EXPECT_EQ(console.output, "");
}

}  // namespace kelvarin
