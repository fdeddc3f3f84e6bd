// End-to-end: the run's own files in the node directory, its lock and its
// journal. A link in their place is refused rather than followed out of the
// node, closed standard streams do not hand their numbers to them, a dry run
// takes the lock with read permission only, and a wildcard attach does not
// list them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e/node_fixture.h"
#include "routing/file_lists.h"

namespace kelvarin {

namespace {

namespace fs = std::filesystem;

const std::string kNotFollowed =
    ": a symbolic link, which Kelvarin does not follow to its lock or "
    "journal\n";

// Every file and directory below `path` gets `file` or `directory` as its
// mode, `path` itself included.
void SetModes(const std::string& path, fs::perms file, fs::perms directory) {
  fs::permissions(path, directory);
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path)) {
    fs::permissions(entry.path(), entry.is_directory() ? directory : file);
  }
}

}  // namespace

// A link named as the lock or the journal, to nothing or to a file outside
// the node, stops the run before it changes anything (a dry run too); the
// file it leads to is neither created nor written.
TEST_F(PassEndToEnd, LinkInPlaceOfTheLockOrJournalIsRefused) {
  struct {
    const char* name;
    bool targetExists;
    bool dryRun;
    const char* verb;
  } cases[] = {
      {"kelvarin.jnl", false, false, "create"},
      {"kelvarin.jnl", true, false, "open"},
      {"kelvarin.lck", false, false, "create"},
      {"kelvarin.lck", true, false, "open"},
      {"kelvarin.jnl", false, true, "create"},
      {"kelvarin.lck", true, true, "open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.targetExists ? " to a file" : "") +
                 (c.dryRun ? ", dry run" : ""));
    Node node;
    node.WriteControl();
    node.AddMessage(1, ToNode(7));
    ScopedTempDir outside;
    const std::string target = outside.path() + "/target";
    if (c.targetExists) outside.Write("target", "precious");
    fs::create_symlink(target, node.path() + "/" + c.name);
    const std::string message = node.Read("mail/1.MSG");

    BinaryResult result =
        RunBinary({.directory = node.path(),
                   .arguments = c.dryRun ? Lines{"-n"} : Lines{},
                   .environment = {{"TZ", "UTC"}},
                   .fakeTime = kNow});
    EXPECT_EQ(result.exitCode, 5) << result.out;
    EXPECT_EQ(result.err, std::string("Runtime error 5: cannot ") + c.verb +
                              " " + node.path() + "/" + c.name + kNotFollowed);
    EXPECT_EQ(outside.Read("target"), c.targetExists ? "precious" : "");
    EXPECT_EQ(outside.Exists("target"), c.targetExists);
    EXPECT_EQ(node.Read("mail/1.MSG"), message);
    EXPECT_FALSE(node.Exists("out/00ea0007.out"));
  }
}

// Started with standard input, output and error closed, the run's own
// files do not take their numbers: the screen output goes nowhere instead
// of into the lock or the log. (No faketime here: its library would take
// the numbers first.)
TEST_F(PassEndToEnd, ClosedStandardStreamsLeaveTheRunsFilesAlone) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  BinaryResult result = RunBinary({.directory = node_.path(),
                                   .environment = {{"TZ", "UTC"}},
                                   .closedStandardStreams = true});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_TRUE(
      std::regex_match(node_.Read("kelvarin.lck"), std::regex("[0-9]+\n")))
      << node_.Read("kelvarin.lck");
  const std::regex logLine("[0-9]{2} [A-Z][a-z]{2} [0-9:]{8} Kelvarin .*");
  const Lines log = node_.TextLines("kelvarin.log");
  EXPECT_EQ(log.size(), 4u);
  for (const std::string& line : log)
    EXPECT_TRUE(std::regex_match(line, logLine)) << line;
  ASSERT_EQ(node_.ReadPacket("out/00ea0007.out").messages.size(), 1u);
}

// A user who may read the node but not write it can preview a run: the
// dry run takes the lock file that is there for reading only.
TEST_F(PassEndToEnd, DryRunNeedsOnlyReadPermission) {
  node_.WriteControl();
  node_.AddMessage(1, ToNode(7));
  ASSERT_EQ(node_.Run().exitCode, 4);
  ASSERT_TRUE(node_.Exists("kelvarin.lck"));
  node_.AddMessage(2, ToNode(8));
  // As root, the program runs as another user, the node staying root's.
  ScopedTempDir scratch;
  std::optional<std::vector<std::string>> user = Unprivileged(scratch.path());
  if (!user) GTEST_SKIP() << "cannot run the program as an unprivileged user";
  SetModes(node_.path(), fs::perms(0444), fs::perms(0555));
  const std::map<std::string, std::string> before = node_.dir().Snapshot();

  BinaryResult result = RunBinary({.directory = node_.path(),
                                   .arguments = {"-n"},
                                   .environment = {{"TZ", "UTC"}},
                                   .fakeTime = kNow,
                                   .wrapper = *user});
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Dry run: nothing was written; a run would exit "
                            "with 4."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(node_.dir().Snapshot(), before);
  SetModes(node_.path(), fs::perms(0644), fs::perms(0755));
}

// A local attach of "*.*" in the node directory lists its files, but not
// the lock and the journal the run holds there.
TEST_F(PassEndToEnd, WildcardAttachLeavesOutTheRunsOwnFiles) {
  node_.WriteControl();
  Message attach = Local(ToNode(7));
  attach.attribute = kFileAttached | kLocalAttribute;
  attach.subject = "*.*";
  node_.AddMessage(1, attach);
  ASSERT_EQ(node_.Run().exitCode, 4);
  const Lines listed = node_.TextLines("out/00ea0007.flo");
  EXPECT_NE(
      std::find(listed.begin(), listed.end(), node_.path() + "/KELVARIN.CTL"),
      listed.end());
  for (const std::string& line : listed) {
    EXPECT_FALSE(line.ends_with("kelvarin.jnl")) << line;
    EXPECT_FALSE(line.ends_with("kelvarin.lck")) << line;
  }
}

}  // namespace kelvarin
