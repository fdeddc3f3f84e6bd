/*
 * Checks FileExists on DOS names relative to /fido/node. A directory counts without a trailing
 * backslash but not with one, and a dot file counts when named directly. A pattern needs an entry
 * it matches, which .hidden is not. An unmapped drive such as E: does not count.
 */
#include "platform/dos/file_exists.h"

#include <gtest/gtest.h>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

TEST(FileExists, AnswersForFilesDirectoriesAndPatterns) {
  FakeHostFileSystem host;
  host.AddFile("/fido/node/kelvarin.ctl");
  host.AddFile("/fido/in/.hidden");
  host.SetCurrentDirectory("/fido/node");
  DosFileSystem files(host, DriveMap());
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"KELVARIN.CTL", true},
      {"KELVARIN.QUE", false},
      {"C:\\FIDO\\IN", true},
      {"C:\\FIDO\\IN\\", false},
      {"..\\in", true},
      {"C:\\FIDO\\IN\\.HIDDEN", true},
      {"C:\\FIDO\\*.*", true},
      {"C:\\FIDO\\IN\\*.*", false},
      {"C:\\FIDO\\NODE\\*.CTL", true},
      {"E:\\", false},
      {"C:\\NOWHERE\\X", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name, files), c.exists) << c.name;
  }
}

}  // namespace kelvarin
