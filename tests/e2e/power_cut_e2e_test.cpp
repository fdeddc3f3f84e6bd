// End-to-end: the power of a real ext4 file system cut after a run, then the
// next run as the scheduler starts it after the boot. With the default
// mount options ext4 keeps creates, renames and deletes from the next
// journal commit on (every 5 s, or at once when any program syncs a file on
// the same file system), but file data only from its writeback, about 30 s
// later; what a run does not sync itself, a cut in between tears apart.
// However the cut falls, the node after the next run must hold the same
// mail as a node that was never cut: every message in a sound packet
// exactly once, lists and queue whole.
//
// Needs root and loop devices (ScratchExt4); skipped elsewhere. A failing
// test keeps its image: `mount -o loop <dir>/ext4.img` shows the node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "e2e/node_fixture.h"
#include "testutil/scratch_ext4.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Relative(const fs::path& path, const std::string& node) {
  return fs::relative(path, node).string();
}

std::string Lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

bool IsPacket(const fs::path& file) {
  std::string extension = Lower(file.extension().string());
  return extension == ".out" || extension == ".cut" || extension == ".hut";
}

// An attach list (*.flo, *.clo, ...) or a request list (*.req).
bool IsList(const fs::path& file) {
  std::string extension = Lower(file.extension().string());
  return extension == ".req" ||
         (extension.size() == 4 && extension.ends_with("lo"));
}

// Every run at the same fake time, so that a node cut and run again and a
// node never cut write the same bytes for the same message.
BinaryResult RunNode(const std::string& node) {
  return RunBinary(
      {.directory = node, .environment = {{"TZ", "UTC"}}, .fakeTime = kNow});
}

// A netmail message in the example node's net 2:250 (our node is
// 2:250/10); other zones and points go in the text.
Message Netmail(std::string from, std::uint16_t origNode, std::string to,
                std::uint16_t destNode, std::string subject, std::string text,
                std::uint16_t attribute = 0) {
  Message m;
  m.from = std::move(from);
  m.to = std::move(to);
  m.subject = std::move(subject);
  m.dateTime = "08 Dec 26  10:20:30";
  m.origNet = m.destNet = 250;
  m.origNode = origNode;
  m.destNode = destNode;
  m.attribute = attribute;
  m.text = WithNul(text);
  return m;
}

// The mail that reaches the node after its earlier run: every road the run
// under test takes, most of them appending to packets and lists that the
// earlier run left.
std::vector<std::pair<unsigned, Message>> NextMail() {
  Message zoneMail = Netmail("Jane Doe", 1, "Pat User", 5, "Zone mail",
                             "\x01INTL 1:234/5 2:250/1\rAcross zones.\r");
  zoneMail.destNet = 234;
  return {
      // Local mail: deleted once sent (KillSent), or kept marked Sent.
      {10, Netmail("Sysop", 10, "Hub Sysop", 1, "Weekly stats",
                   "Traffic is up.\r", kPrivate | kKillSent)},
      {11, Netmail("Sysop", 10, "Ann Smith", 20, "Club meeting",
                   "See you Friday.\r")},
      {12, Netmail("Sysop", 10, "Bob Ray", 30, "Your diff", "It arrived.\r",
                   kCrash | kKillSent)},
      {13, Netmail("Sysop", 10, "Tom Baker", 10, "Renamed",
                   "You are Tom B. now.\r", kKillSent)},
      // Passing through, deleted by FORWARD Kill: to a point of ours under
      // its NAMES entry (with a notice to the sender), to another node of
      // the net, and to another zone through the zone gate.
      {14, Netmail("Jane Doe", 1, "Rose Miller", 10, "Re: Meeting",
                   "Friday it is.\r")},
      {15,
       Netmail("Jane Doe", 1, "Bob Ray", 30, "Hub news", "The hub moves.\r")},
      {16, zoneMail},
      // A file attach passing through to point 1, and a file request of
      // point 1 to the hub, which the queue remembers.
      {17, Netmail("Bob Ray", 30, "Rose Miller", 10, "POINTS.ZIP",
                   "\x01TOPT 1\rThe points list.\r", kFileAttached)},
      {18, Netmail("Rose Miller", 10, "Hub Sysop", 1, "NODELIST.Z42",
                   "\x01"
                   "FMPT 1\r",
                   kFileRequest)},
      // Echomail of point 1, and mail held by NAMES.
      {19, Netmail("Rose Miller", 10, "All", 1, "Echo again",
                   "AREA:FIDO.TALK\rHello again.\r--- \r")},
      {20, Netmail("Jane Doe", 1, "Night Owl", 10, "Still there?", "Ping.\r")},
  };
}

// The example node after one run of it (so that its packets, lists and
// queue exist), then the next mail, the file to attach, and the two files
// the queue waits for, which the next run relays to points 1 and 2.
// SETBIT KillSent is dropped from its control file, so that local mail
// without KillSent stays marked Sent.
void MakeNode(const std::string& node) {
  fs::create_directories(node);
  fs::copy(KELVARIN_SOURCE_DIR "/examples/node", node,
           fs::copy_options::recursive);
  std::string control = ReadFileBytes(node + "/KELVARIN.CTL");
  const std::string setBit = "SETBIT   0000 0000 1000 0000";
  std::size_t at = control.find(setBit);
  ASSERT_NE(at, std::string::npos) << control;
  control.insert(at, ";");
  WriteFile(node + "/KELVARIN.CTL", control);
  BinaryResult earlier = RunNode(node);
  ASSERT_EQ(earlier.exitCode, 4) << earlier.out << earlier.err;

  for (const auto& [number, message] : NextMail())
    WriteFile(node + "/mail/" + std::to_string(number) + ".msg",
              message.Bytes());
  for (const char* file : {"POINTS.ZIP", "PNTLIST.ZIP", "FILES"})
    WriteFile(node + "/in/" + file, std::string("contents of ") + file);
}

// The lines of a CR LF text file, with the node's path as "@"; a problem
// for NUL bytes and for a last line without its CR LF.
Lines TextLines(const fs::path& file, const std::string& node,
                Lines& problems) {
  std::string text = ReadFileBytes(file);
  std::string name = Relative(file, node);
  if (text.find('\0') != std::string::npos)
    problems.push_back(name + ": NUL bytes");
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      problems.push_back(name + ": a last line without CR LF");
      break;
    }
    std::string line = text.substr(start, end - start);
    for (std::size_t at; (at = line.find(node)) != std::string::npos;)
      line.replace(at, node.size(), "@");
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

std::string Describe(const PackedMessage& m) {
  return m.fromUserName + " to " + m.toUserName + " at " +
         std::to_string(m.destNet) + "/" + std::to_string(m.destNode) + ": " +
         m.subject;
}

// The mail a node holds, in a form in which two nodes can be compared.
struct NodeMail {
  struct Packed {
    std::string description;
    int count = 0;
  };
  std::map<std::string, Packed> packed;  // by the packed message's bytes
  Lines lists;   // lines of every attach and request list, sorted
  Lines queue;   // lines of the request queue, sorted
  Lines stored;  // one line per message file left in mail/
  // Packets that do not parse, lists and queue with NULs or a cut line,
  // message files shorter than their header, busy flags.
  Lines problems;
};

NodeMail ReadNodeMail(const std::string& node) {
  NodeMail mail;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(node)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& file = entry.path();
    std::string name = Relative(file, node);
    if (Lower(file.extension().string()) == ".bsy") {
      mail.problems.push_back(name + ": busy flag left");
    } else if (IsPacket(file)) {
      Packet packet = ParsePacket(ReadFileBytes(file));
      if (!packet.error.empty())
        mail.problems.push_back(name + ": " + packet.error);
      for (const PackedMessage& m : packet.messages) {
        NodeMail::Packed& p = mail.packed[m.bytes];
        p.description = Describe(m);
        ++p.count;
      }
    } else if (IsList(file)) {
      for (std::string& line : TextLines(file, node, mail.problems))
        mail.lists.push_back(name + ": " + line);
    } else if (name == "kelvarin.que") {
      mail.queue = TextLines(file, node, mail.problems);
    } else if (name.starts_with("mail/") && name.ends_with(".msg")) {
      std::string bytes = ReadFileBytes(file);
      if (bytes.size() < kMessageHeaderSize) {
        mail.problems.push_back(name + ": " + std::to_string(bytes.size()) +
                                " bytes, shorter than a message header");
        continue;
      }
      MessageHeader h = StoredHeaderOf(bytes);
      char attribute[8];
      std::snprintf(attribute, sizeof attribute, "0x%04x", h.Attribute);
      mail.stored.push_back(name + ": " + FieldText(h.fromUserName) + " to " +
                            FieldText(h.toUserName) + ", " +
                            FieldText(h.subject) + ", attribute " + attribute +
                            ", " + std::to_string(bytes.size()) + " bytes");
    }
  }
  for (Lines* lines : {&mail.lists, &mail.queue, &mail.stored, &mail.problems})
    std::sort(lines->begin(), lines->end());
  return mail;
}

// The messages packed in `have` less often than in `want`, with how many
// times each is missing.
Lines Missing(const NodeMail& want, const NodeMail& have) {
  Lines missing;
  for (const auto& [bytes, packed] : want.packed) {
    auto found = have.packed.find(bytes);
    int count = found == have.packed.end() ? 0 : found->second.count;
    if (count < packed.count)
      missing.push_back(packed.description + " (" +
                        std::to_string(packed.count - count) + ")");
  }
  return missing;
}

// What the node holds right after the cut, one line per file the run
// writes, for the failure messages: how much of the run the cut kept.
std::string Inventory(const std::string& node) {
  std::map<std::string, std::string> lines;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(node)) {
    if (!entry.is_regular_file()) continue;
    std::string name = Relative(entry.path(), node);
    if (name.starts_with("in/") || name == "KELVARIN.CTL" ||
        name == "README.md" || name.ends_with(".keep"))
      continue;
    std::string bytes = ReadFileBytes(entry.path());
    std::string& line = lines[name];
    line = std::to_string(bytes.size()) + " bytes";
    if (IsPacket(entry.path())) {
      Packet packet = ParsePacket(bytes);
      line += ", " + std::to_string(packet.messages.size()) + " messages";
      if (!packet.error.empty()) line += ", " + packet.error;
    }
    if (std::size_t nuls = std::count(bytes.begin(), bytes.end(), '\0');
        nuls > 0 && !name.starts_with("mail/") && !IsPacket(entry.path()))
      line += ", " + std::to_string(nuls) + " NULs";
  }
  std::string text = "the node right after the cut:\n";
  for (const auto& [name, line] : lines)
    text += "  " + name + ": " + line + "\n";
  return text;
}

// Writes and syncs a file of its own, as any program on the same file
// system may (a logger, a database): the sync commits the journal, with
// everything the run created, renamed and deleted, but not the run's data.
std::string SyncFileOfAnotherProgram(const std::string& path) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + path;
  const char line[] = "another program's line\n";
  bool done =
      ::write(fd, line, sizeof line - 1) == sizeof line - 1 && ::fsync(fd) == 0;
  ::close(fd);
  return done ? "" : "cannot write and sync " + path;
}

class Ext4PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
    disk_ = std::make_unique<ScratchExt4>(diskDir_.path());
    if (!disk_->problem().empty())
      GTEST_SKIP() << "no ext4 on a loop device here: " << disk_->problem();
    node_ = disk_->mountPoint() + "/node";
    ASSERT_NO_FATAL_FAILURE(MakeNode(node_));
    ASSERT_EQ(disk_->Sync(), "");

    // The same node, run twice and never cut.
    const std::string uncut = uncutDir_.path() + "/node";
    ASSERT_NO_FATAL_FAILURE(MakeNode(uncut));
    for (int run = 0; run < 2; ++run) {
      BinaryResult result = RunNode(uncut);
      ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 4)
          << result.out << result.err;
    }
    uncutMail_ = ReadNodeMail(uncut);
    ASSERT_EQ(uncutMail_.problems, Lines{});
  }

  // Runs the node and cuts the power `delay` later, after another program
  // synced a file of its own when `otherProgramSyncs`; then boots: mounts
  // the file system again.
  void RunAndCut(std::chrono::seconds delay, bool otherProgramSyncs) {
    BinaryResult run = RunNode(node_);
    ASSERT_EQ(run.exitCode, 4) << run.out << run.err;
    std::this_thread::sleep_for(delay);
    if (otherProgramSyncs) {
      ASSERT_EQ(SyncFileOfAnotherProgram(disk_->mountPoint() + "/other.log"),
                "");
    }
    ASSERT_EQ(disk_->CutPower(), "");
    ASSERT_EQ(disk_->Remount(), "");
    afterCut_ = Inventory(node_);
  }

  // The next run finishes the job: the node then holds what the uncut node
  // holds, and every packet goes through a real tosser.
  void ExpectNextRunFinishesTheJob() {
    BinaryResult next = RunNode(node_);
    EXPECT_TRUE(next.exitCode == 0 || next.exitCode == 4)
        << next.out << next.err;
    NodeMail mail = ReadNodeMail(node_);
    EXPECT_EQ(mail.problems, Lines{});
    EXPECT_EQ(Missing(uncutMail_, mail), Lines{}) << "lost";
    EXPECT_EQ(Missing(mail, uncutMail_), Lines{}) << "doubled or changed";
    EXPECT_EQ(mail.lists, uncutMail_.lists);
    EXPECT_EQ(mail.queue, uncutMail_.queue);
    EXPECT_EQ(mail.stored, uncutMail_.stored);
    ExpectCrashmailTossesPackets(node_);
    // Once, not with every failure: how much of the run the cut kept.
    if (HasFailure()) std::fprintf(stderr, "%s", afterCut_.c_str());
  }

  ScopedTempDir diskDir_;  // holds the image: outlives the file system
  std::unique_ptr<ScratchExt4> disk_;
  std::string node_;
  ScopedTempDir uncutDir_;
  NodeMail uncutMail_;
  std::string afterCut_;
};

}  // namespace

// Before the journal's next commit: the whole run is lost, or whatever the
// run synced itself is kept.
TEST_F(Ext4PowerCut, RightAfterTheRunLosesNoMail) {
  ASSERT_NO_FATAL_FAILURE(RunAndCut(std::chrono::seconds(0), false));
  ExpectNextRunFinishesTheJob();
}

// Another program's sync commits the run's deletes and renames at once;
// data the run did not sync is still lost.
TEST_F(Ext4PowerCut, AfterAnotherProgramSyncsLosesNoMail) {
  ASSERT_NO_FATAL_FAILURE(RunAndCut(std::chrono::seconds(0), true));
  ExpectNextRunFinishesTheJob();
}

// The journal's own commit, 5 s after the run began, does the same.
TEST_F(Ext4PowerCut, SixSecondsAfterTheRunLosesNoMail) {
  ASSERT_NO_FATAL_FAILURE(RunAndCut(std::chrono::seconds(6), false));
  ExpectNextRunFinishesTheJob();
}

}  // namespace kelvarin
