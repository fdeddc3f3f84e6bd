// A run started as root in a node directory that another user owns (a
// sysop's sudo, a cron line without the user) works as that user, so that
// every file it leaves stays the owner's and the owner's next run goes on.
// These tests need root; elsewhere they are skipped.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace {

// The owners of the node directory and of everything in it.
std::set<uid_t> Owners(const std::string& root) {
  std::set<uid_t> owners;
  struct stat status {};
  if (::lstat(root.c_str(), &status) == 0) owners.insert(status.st_uid);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (::lstat(entry.path().c_str(), &status) == 0)
      owners.insert(status.st_uid);
  }
  return owners;
}

std::string NameOf(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

class NodeOwnerEndToEnd : public PassEndToEnd {
 protected:
  void SetUp() override {
    PassEndToEnd::SetUp();
    if (IsSkipped()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    node_.WriteControl("FORWARD Kill\n");
    // Mail for a point of ours, a node and another zone: a point directory
    // and a zone directory besides the packets, the lock, the journal and
    // the log.
    Message toPoint;
    toPoint.text = WithNul("\x01TOPT 7\rHi Rose\r");
    node_.AddMessage(1, toPoint);
    node_.AddMessage(2, ToNode(7));
    Message zone3 = ToNode(1);
    zone3.destNet = 100;
    zone3.text = WithNul("\x01INTL 3:100/1 1:300/1\rHi\r");
    node_.AddMessage(3, zone3);
    std::optional<std::vector<std::string>> owner = Unprivileged(node_.path());
    if (!owner) GTEST_SKIP() << "cannot hand the node to an unprivileged user";
    asOwner_ = *owner;
    struct stat status {};
    ASSERT_EQ(::stat(node_.path().c_str(), &status), 0);
    owner_ = status.st_uid;
  }

  // A run as root, the clock at kNow.
  BinaryResult RunAsRoot(std::vector<std::string> arguments = {},
                         std::vector<std::string> wrapper = {}) {
    return RunBinary({.directory = node_.path(),
                      .arguments = std::move(arguments),
                      .environment = {{"TZ", "UTC"}},
                      .fakeTime = kNow,
                      .wrapper = std::move(wrapper)});
  }

  std::vector<std::string> asOwner_;
  uid_t owner_ = 0;
};

}  // namespace

TEST_F(NodeOwnerEndToEnd, RootRunLeavesOnlyTheOwnersFilesAndTheOwnerGoesOn) {
  const std::string note =
      "Running as user " + NameOf(owner_) + ", the owner of " + node_.path();
  BinaryResult root = RunAsRoot();
  EXPECT_EQ(root.exitCode, 4) << root.out << root.err;
  EXPECT_TRUE(root.out.starts_with(note + "\n")) << root.out;
  EXPECT_TRUE(node_.Exists("out.003"));
  EXPECT_TRUE(node_.Exists("out/00ea0005.pnt"));
  EXPECT_TRUE(node_.Exists("kelvarin.lck"));
  EXPECT_EQ(Owners(node_.path()), std::set<uid_t>{owner_});
  const Lines log = node_.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], " " + note);

  // The check as root looks at what the owner may write.
  BinaryResult check = RunAsRoot({"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("Write access as user " + NameOf(owner_) +
                           ": all that a run writes is writable\n"),
            std::string::npos)
      << check.out;

  // The owner's next run changes what the root run wrote.
  node_.AddMessage(4, ToNode(7));
  ASSERT_EQ(::chown((node_.path() + "/mail/4.MSG").c_str(), owner_, owner_), 0);
  BinaryResult next = RunBinary({.directory = node_.path(),
                                 .environment = {{"TZ", "UTC"}},
                                 .fakeTime = kNow,
                                 .wrapper = asOwner_});
  EXPECT_EQ(next.exitCode, 4) << next.out << next.err;
  EXPECT_EQ(node_.ReadPacket("out/00ea0007.out").messages.size(), 2u);
  EXPECT_EQ(next.out.find("Running as user"), std::string::npos);
}

// Root that may not change its user (its capabilities taken, as in some
// containers) refuses before it touches a file, rather than leave files
// the owner cannot change.
TEST_F(NodeOwnerEndToEnd, RootThatCannotBecomeTheOwnerRefuses) {
  const std::vector<std::string> noSetuid = {"/usr/bin/setpriv",
                                             "--bounding-set=-setuid,-setgid"};
  std::set<std::string> before;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(node_.path()))
    before.insert(entry.path().string());

  BinaryResult refused = RunAsRoot({}, noSetuid);
  EXPECT_EQ(refused.exitCode, 77) << refused.out << refused.err;
  EXPECT_TRUE(refused.err.starts_with("kelvarin: cannot run as user " +
                                      NameOf(owner_) + ", the owner of " +
                                      node_.path() + " ("))
      << refused.err;
  EXPECT_NE(refused.err.find("nothing was done"), std::string::npos);
  std::set<std::string> after;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(node_.path()))
    after.insert(entry.path().string());
  EXPECT_EQ(after, before);
}

}  // namespace kelvarin
