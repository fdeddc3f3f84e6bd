/*
 * Table tests for the DOS path helpers, which need no file system: expansion against a current
 * directory, splitting into directory, name and extension, the short-name check and wildcard
 * matching. Each check streams its input, so a failure names the case.
 */
#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

namespace kelvarin {

TEST(DosPath, ExpandPath) {
  // Expansion upper-cases and turns / into \. A drive with no path, such as d:, means that drive's
  // root. It drops . and doubled separators and stops .. at the root, so four levels up from
  // C:\HOME\FIDO give C:\. A trailing backslash stays, and an empty name gives the current
  // directory with one.
  struct Case {
    const char* name;
    const char* current;
    const char* expanded;
  } cases[] = {
      {"kelvarin.ctl", "C:\\HOME\\FIDO\\NODE",
       "C:\\HOME\\FIDO\\NODE\\KELVARIN.CTL"},
      {"", "C:\\HOME\\FIDO\\NODE", "C:\\HOME\\FIDO\\NODE\\"},
      {"/var/spool/fido/mail", "C:\\HOME", "C:\\VAR\\SPOOL\\FIDO\\MAIL"},
      {"c:\\fido\\in\\", "C:\\HOME", "C:\\FIDO\\IN\\"},
      {"..\\out\\.\\x.pkt", "C:\\HOME\\FIDO", "C:\\HOME\\OUT\\X.PKT"},
      {"..\\..\\..\\..", "C:\\HOME\\FIDO", "C:\\"},
      {"d:log.txt", "C:\\HOME", "D:\\LOG.TXT"},
      {"D:\\fido/Out.002", "C:\\HOME", "D:\\FIDO\\OUT.002"},
      {"\\etc", "C:\\HOME", "C:\\ETC"},
      {"sub\\", "C:\\", "C:\\SUB\\"},
      {".", "C:\\HOME", "C:\\HOME"},
      // Names in full form already come back as they are; the others that
      // look like them are still resolved.
      {"C:\\MAIL\\12.MSG", "C:\\HOME", "C:\\MAIL\\12.MSG"},
      {"C:\\", "C:\\HOME", "C:\\"},
      {"C:\\OUT\\", "C:\\HOME", "C:\\OUT\\"},
      {"C:\\OUT\\..\\IN", "C:\\HOME", "C:\\IN"},
      {"C:\\OUT\\.\\A", "C:\\HOME", "C:\\OUT\\A"},
      {"C:\\OUT\\\\A", "C:\\HOME", "C:\\OUT\\A"},
      {"C:\\Out\\A", "C:\\HOME", "C:\\OUT\\A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandPath(c.name, c.current), c.expanded) << c.name;
  }
}

TEST(DosPath, SplitPathKeepsNameAndExtensionLimitsOnly) {
  // The name is cut to eight characters and the extension, dot included, to four, so
  // LONGFILENAME.ZIPPED gives LONGFILE and .ZIP. The extension starts at the first dot, as A.B.C
  // shows, and a long directory part is kept whole.
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"C:\\FIDO\\IN.DIR", "C:\\FIDO\\", "IN", ".DIR"},
      {"C:\\OUT\\LONGFILENAME.ZIPPED", "C:\\OUT\\", "LONGFILE", ".ZIP"},
      {"A.B.C", "", "A", ".B.C"},
      {"D:NAME", "D:", "NAME", ""},
      {"C:\\FIDO\\", "C:\\FIDO\\", "", ""},
      {"C:\\A\\VERY\\DEEP\\DIRECTORY\\TREE\\THAT\\GOES\\ON\\AND\\ON\\AND\\ON\\"
       "BEYOND\\SIXTY\\SEVEN\\X.MSG",
       "C:\\A\\VERY\\DEEP\\DIRECTORY\\TREE\\THAT\\GOES\\ON\\AND\\ON\\AND\\ON\\"
       "BEYOND\\SIXTY\\SEVEN\\",
       "X", ".MSG"},
  };
  for (const Case& c : cases) {
    PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(DosPath, ShortNames) {
  // A short name is one to eight characters with an optional extension of one to three after a
  // single dot. A leading dot, a trailing dot, a space or + fails it; _, ~ and $ pass.
  for (const char* good :
       {"124.MSG", "a", "00ea0005.pnt", "out.00a", "X_~1.$$$"}) {
    EXPECT_TRUE(IsShortName(good)) << good;
  }
  for (const char* bad : {"", ".hidden", "longfilename.msg", "a.msgs", "a.b.c",
                          "my file", "a+b", "out.1000", "a."}) {
    EXPECT_FALSE(IsShortName(bad)) << bad;
  }
}

TEST(DosPath, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.msg", "124.MSG", true},  {"*.MSG", "5.msg", true},
      {"*.msg", "124.MSX", false}, {"*.msg", "README", false},
      {"*.*", "README", true},     {"*", "README", true},
      {"*", "A.ZIP", false},       {"?.msg", "5.msg", true},
      {"?.msg", "12.msg", false},  {"??.msg", "5.msg", true},
      {"A*.Z*", "ABC.ZIP", true},  {"A*B.ZIP", "AXYZ.ZIP", true},
      {"*.ZIP", "A.ZI", false},    {"NODELIST.ZIP", "nodelist.zip", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

}  // namespace kelvarin
