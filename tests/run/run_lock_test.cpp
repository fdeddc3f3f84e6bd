#include "run/run_lock.h"

#include <gtest/gtest.h>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

// Only a whole process id is named: a file an older program or a person
// wrote names no process.
TEST(LockHolder, NamesTheProcessIdInTheFile) {
  struct Case {
    const char* contents;
    const char* holder;
  } cases[] = {
      {"4711\n", "process 4711"},
      {"4711", "process 4711"},
      {"", "a process that wrote no id in it"},
      {"\n", "a process that wrote no id in it"},
      {"4711 sysop\n", "a process that wrote no id in it"},
      {"-1\n", "a process that wrote no id in it"},
      {"12345678901\n", "a process that wrote no id in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    FakeHostFileSystem host;
    host.AddFile("/node/kelvarin.lck", c.contents);
    host.SetCurrentDirectory("/node");
    DosFileSystem files(host, DriveMap());
    EXPECT_EQ(LockHolder("KELVARIN.LCK", files), c.holder);
  }
}

}  // namespace kelvarin
