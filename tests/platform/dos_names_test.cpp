#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

class DosNamesTest : public ::testing::Test {
 protected:
  DosNamesTest() {
    host_.AddDirectory("/home/fido/node");
    host_.SetCurrentDirectory("/home/fido/node");
  }

  DosNames& Names() {
    if (!names_) names_.emplace(host_, drives_);
    return *names_;
  }

  // The host names a DOS search finds.
  std::vector<std::string> Search(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    for (const FoundEntry& e : Names().Search(pattern, mask))
      names.push_back(e.name);
    return names;
  }

  FakeHostFileSystem host_;
  DriveMap drives_;
  std::optional<DosNames> names_;
};

TEST_F(DosNamesTest, CurrentDirectoryInDosForm) {
  EXPECT_EQ(Names().CurrentDirectory(), "C:\\HOME\\FIDO\\NODE");
  EXPECT_EQ(Names().ExpandPath("kelvarin.log"),
            "C:\\HOME\\FIDO\\NODE\\KELVARIN.LOG");
}

TEST_F(DosNamesTest, ResolvesNamesWithoutRegardToCase) {
  host_.AddFile("/srv/Fido/Mail/124.msg", "x");
  EXPECT_EQ(Names().HostPath("C:\\SRV\\FIDO\\MAIL\\124.MSG"),
            "/srv/Fido/Mail/124.msg");
  EXPECT_EQ(Names().HostPath("/srv/fido/mail/124.Msg"),
            "/srv/Fido/Mail/124.msg");
  EXPECT_EQ(Names().HostPath("C:\\SRV\\FIDO\\MAIL\\125.MSG"), std::nullopt);
}

TEST_F(DosNamesTest, ExactCaseWinsOverVariants) {
  // Expanded names are upper case, so the upper-case host name is the exact
  // match; then the lower-case one; then any other variant.
  host_.AddFile("/x/Mail/A.TXT", "upper");
  host_.AddFile("/x/Mail/a.txt", "lower");
  host_.AddFile("/x/Mail/b.txt", "lower");
  host_.AddFile("/x/Mail/B.txt", "mixed");
  host_.AddFile("/x/Mail/c.Txt", "mixed");
  EXPECT_EQ(Names().HostPath("/x/mail/a.txt"), "/x/Mail/A.TXT");
  EXPECT_EQ(Names().HostPath("/x/mail/B.TXT"), "/x/Mail/b.txt");
  EXPECT_EQ(Names().HostPath("/x/mail/C.TXT"), "/x/Mail/c.Txt");
}

TEST_F(DosNamesTest, SearchFollowsDosWildcardsAndAttributes) {
  host_.AddFile("/m/5.msg");
  host_.AddFile("/m/12.MSG");
  host_.AddFile("/m/longname12.msg");
  host_.AddFile("/m/.7.msg");
  host_.AddFile("/m/.hidden");
  host_.AddDirectory("/m/sub.msg");
  host_.AddDanglingLink("/m/7.msg");
  EXPECT_EQ(Search("/m/*.msg", kAttrArchive),
            (std::vector<std::string>{"12.MSG", "5.msg"}));
  EXPECT_EQ(Search("/m/*.msg", kAttrAnyEntry),
            (std::vector<std::string>{"12.MSG", "5.msg", "sub.msg"}));
  // Without wildcards a name is looked up directly, whatever its length.
  EXPECT_EQ(Search("/m/LONGNAME12.MSG", 0),
            (std::vector<std::string>{"longname12.msg"}));
  EXPECT_TRUE(Search("/m/.hidden", kAttrArchive).empty());
  EXPECT_EQ(Search("/m/.hidden", kAttrAnyEntry),
            (std::vector<std::string>{".hidden"}));
  EXPECT_TRUE(Search("/m/", kAttrAnyEntry).empty());
  EXPECT_TRUE(Search("/nowhere/*.*", kAttrAnyEntry).empty());
}

TEST_F(DosNamesTest, ZoneDirectoryOfFourHexDigitsIsFoundByName) {
  host_.AddDirectory("/out.1000");
  // Not an 8.3 name, so no wildcard search shows it.
  EXPECT_TRUE(Search("/OUT.*", kAttrAnyEntry).empty());
  EXPECT_EQ(Search("C:\\OUT.1000", kAttrAnyEntry),
            (std::vector<std::string>{"out.1000"}));
}

TEST_F(DosNamesTest, OtherDrivesExistOnlyWhenMapped) {
  host_.AddFile("/srv/fido/mail/1.msg");
  EXPECT_TRUE(Search("D:\\MAIL\\1.MSG", kAttrAnyEntry).empty());
  EXPECT_FALSE(Names().DirectoryExists("D:\\"));
  names_.reset();
  drives_.Map('d', "/srv/fido/");
  EXPECT_EQ(Names().HostPath("D:\\MAIL\\1.MSG"), "/srv/fido/mail/1.msg");
  EXPECT_TRUE(Names().DirectoryExists("d:\\mail"));
}

// A directory whose listing fails answers by name alone: what the host finds
// by the name as written or in lower case, and "not found" for the rest.
TEST_F(DosNamesTest, UnlistableDirectoryAnswersByNameAlone) {
  host_.AddFile("/m/1.msg");
  host_.AddFile("/m/Mixed.Msg");
  host_.FailOn("List", "/m", EIO);
  EXPECT_EQ(Names().HostPath("/m/MIXED.MSG"), std::nullopt);
  EXPECT_EQ(Names().HostPath("/m/1.MSG"), "/m/1.msg");
  // The failed listing is not kept: a later lookup lists again.
  EXPECT_EQ(Names().HostPath("/m/MIXED.MSG"), "/m/Mixed.Msg");
}

}  // namespace kelvarin
