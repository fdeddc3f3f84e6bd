// Recovery of a killed run when the world changed before the next one: the
// node copied, moved, its packet sent or replaced by another program, a
// message edited or deleted, the settings changed. Every message is
// accounted for: never lost, doubled only where the world doubled it, and
// nothing recovery does not own is touched.
#include <algorithm>
#include <filesystem>
#include <map>

#include "e2e/node_fixture.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// Three messages passing through (FORWARD Kill), each text marked.
Message Marked(int n, std::uint16_t node) {
  Message m = ToNode(node);
  m.text = WithNul("<M" + std::to_string(n) + ">\r");
  return m;
}

// How often each marker stands in the packets under `directory`, and in the
// message files of its mail directory.
struct Count {
  std::map<std::string, int> packed;
  std::map<std::string, int> stored;
  std::vector<std::string> broken;
};

// A packet another program wrote: from 1:300/1 to 1:234/7, two messages
// marked <OTHER>.
std::string OtherProgramsPacket() {
  std::string packet;
  for (std::uint16_t value : {7, 7, 2026, 11, 8, 13, 0, 0, 0, 2, 300, 234})
    packet += Le16(value);
  packet += std::string(2 + 8, '\0');  // product, password
  // Both zones, and their copies in the Type 2+ fields.
  packet += Le16(1) + Le16(1) + std::string(8, '\0') + Le16(1) + Le16(1) +
            std::string(8, '\0');
  for (int n = 0; n < 2; ++n) {
    for (std::uint16_t value : {2, 1, 7, 300, 234, 0, 0}) packet += Le16(value);
    std::string date = "08 Dec 26  13:00:0" + std::to_string(n);
    packet += date + std::string(20 - date.size(), '\0');
    packet += std::string("Ann Other") + '\0' + "Someone" + '\0' + "Other" +
              '\0' + "<OTHER>\r" + '\0';
  }
  return packet + std::string(2, '\0');
}

Count CountMail(const std::string& directory) {
  Count count;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename();
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string bytes = ReadFileBytes(entry.path());
    bool packet = name.ends_with(".out") || name.ends_with(".cut") ||
                  name.ends_with(".hut");
    for (int n = 1; n <= 3; ++n) {
      std::string marker = "<M" + std::to_string(n) + ">";
      if (packet) {
        for (std::size_t at = 0;
             (at = bytes.find(marker, at)) != std::string::npos; ++at)
          ++count.packed[marker];
      } else if (name.ends_with(".msg") &&
                 bytes.find(marker) != std::string::npos) {
        ++count.stored[marker];
      }
    }
    if (packet && !ParsePacket(bytes).error.empty())
      count.broken.push_back(entry.path());
  }
  return count;
}

// The kill points: after the batch was packed and before its commit (at
// the sync of its packets' file system), and after the commit before its
// marks (as message 1 is deleted).
enum class Kill { kBeforeCommit, kBeforeMarks };

class RecoveryEndToEnd : public PassEndToEnd {
 protected:
  void MakeNode(Node& node) {
    node.WriteControl("FORWARD Kill\r\n");
    node.AddMessage(1, Marked(1, 7));
    node.AddMessage(2, Marked(2, 8));
    node.AddMessage(3, Marked(3, 7));
  }

  // Runs the node and kills it at `kill`; false when strace cannot.
  bool KilledRun(Node& node, Kill kill) {
    std::vector<std::string> wrapper =
        kill == Kill::kBeforeCommit
            ? SignalOnSyscall(node.path() + "/out", "syncfs", "KILL")
            : SignalOnSyscall(node.path() + "/mail/1.MSG", "unlink,unlinkat",
                              "KILL");
    if (wrapper.empty()) return false;
    BinaryResult killed = RunIn(node.path(), wrapper);
    EXPECT_NE(killed.exitCode, 4) << killed.out << killed.err;
    EXPECT_TRUE(node.Exists("kelvarin.jnl"));
    return true;
  }

  static BinaryResult RunIn(const std::string& directory,
                            const std::vector<std::string>& wrapper = {}) {
    return RunBinary(
        {.directory = directory,
         .environment = {{"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         .fakeTime = kNow,
         .wrapper = wrapper});
  }

  // The busy flags a mailer's stale-flag cleanup would remove.
  static void RemoveFlags(const std::string& directory) {
    std::vector<fs::path> flags;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      if (entry.path().extension() == ".bsy") flags.push_back(entry.path());
    }
    for (const fs::path& flag : flags) fs::remove(flag);
  }
};

// Every file under `directory` with its contents.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), directory)] =
          ReadFileBytes(entry.path());
  }
  return files;
}

}  // namespace

// A copy of a killed node is refused whole: nothing in the copy nor in the
// original is touched, and the original then recovers as if there were no
// copy.
TEST_F(RecoveryEndToEnd, CopiedNodeRefusesTheJournalOfTheOriginal) {
  for (Kill kill : {Kill::kBeforeCommit, Kill::kBeforeMarks}) {
    SCOPED_TRACE(kill == Kill::kBeforeCommit ? "before commit"
                                             : "before marks");
    Node node;
    MakeNode(node);
    if (!KilledRun(node, kill)) GTEST_SKIP() << "strace cannot trace here";
    ScopedTempDir copy;
    fs::copy(node.path(), copy.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto original = Snapshot(node.path());
    auto copied = Snapshot(copy.path());

    BinaryResult refused = RunIn(copy.path());
    EXPECT_EQ(refused.exitCode, 78) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("belongs to the node directory " + node.path()),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Snapshot(node.path()), original);
    auto after = Snapshot(copy.path());
    after.erase("kelvarin.log");
    after.erase("kelvarin.lck");
    copied.erase("kelvarin.log");
    copied.erase("kelvarin.lck");
    EXPECT_EQ(after, copied);

    BinaryResult next = RunIn(node.path());
    EXPECT_EQ(next.exitCode, kill == Kill::kBeforeCommit ? 4 : 0)
        << next.out << next.err;
    Count count = CountMail(node.path());
    for (const char* m : {"<M1>", "<M2>", "<M3>"}) {
      EXPECT_EQ(count.packed[m], 1) << m;
      EXPECT_EQ(count.stored[m], 0) << m;
    }
    EXPECT_EQ(count.broken, std::vector<std::string>{});
    fs::remove_all(copy.path() + "/out");
  }
}

// A killed node moved as a whole recovers in place, and says where from.
TEST_F(RecoveryEndToEnd, MovedNodeRecoversInPlace) {
  for (Kill kill : {Kill::kBeforeCommit, Kill::kBeforeMarks}) {
    SCOPED_TRACE(kill == Kill::kBeforeCommit ? "before commit"
                                             : "before marks");
    Node node;
    MakeNode(node);
    // Settings that move with the directory.
    node.dir().Write("KELVARIN.CTL",
                     "ADDRESS 1:234/5\r\nMAIL mail\r\nINBOUND in\r\n"
                     "OUTBOUND out\r\nFORWARD Kill\r\n");
    if (!KilledRun(node, kill)) GTEST_SKIP() << "strace cannot trace here";
    const std::string moved = node.path() + "-moved";
    fs::rename(node.path(), moved);
    BinaryResult next = RunIn(moved);
    fs::rename(moved, node.path());
    EXPECT_EQ(next.exitCode, kill == Kill::kBeforeCommit ? 4 : 0)
        << next.out << next.err;
    EXPECT_NE(next.out.find("The journal was written in " + node.path()),
              std::string::npos)
        << next.out;
    Count count = CountMail(node.path());
    for (const char* m : {"<M1>", "<M2>", "<M3>"}) {
      EXPECT_EQ(count.packed[m], 1) << m;
      EXPECT_EQ(count.stored[m], 0) << m;
    }
    EXPECT_EQ(count.broken, std::vector<std::string>{});
  }
}

// Between the kill and the next run the world changes what the killed run
// wrote or read. Recovery takes back only what is still its own.
TEST_F(RecoveryEndToEnd, WorldChangedBetweenTheKillAndTheNextRun) {
  struct Case {
    const char* name;
    Kill kill;
    // Changes the node after the kill.
    void (*change)(Node&);
    // What the node holds after the next run: each marker packed, stored.
    int packed[3];
    int stored[3];
    // Another program's packet with this marker must survive whole.
    bool othersPacket = false;
  };
  auto sentByMailer = [](Node& node) {
    RemoveFlags(node.path());
    fs::remove(node.path() + "/out/00ea0007.out");
    fs::remove(node.path() + "/out/00ea0008.out");
  };
  auto replacedByAnother = [](Node& node) {
    RemoveFlags(node.path());
    fs::remove(node.path() + "/out/00ea0007.out");
    // Another program's packet for the same node, under the same name.
    fs::remove(node.path() + "/out/00ea0008.out");
    node.dir().Write("out/00ea0007.out", OtherProgramsPacket());
  };
  auto edited = [](Node& node) {
    Message m = Marked(2, 8);
    m.text = WithNul("<M2> edited by the sysop\r");
    node.AddMessage(2, m);
  };
  auto deleted = [](Node& node) { fs::remove(node.path() + "/mail/2.MSG"); };
  auto settingsChanged = [](Node& node) {
    node.dir().MakeDirectory("out2");
    node.WriteControl("FORWARD Kill\r\nOUTBOUND out2\r\n");
  };
  const Case cases[] = {
      // The mailer sent uncommitted mail: the world doubled it, the rerun
      // packs it again; committed mail went with the packet.
      {"packet sent, before commit",
       Kill::kBeforeCommit,
       sentByMailer,
       {1, 1, 1},
       {0, 0, 0}},
      {"packet sent, before marks",
       Kill::kBeforeMarks,
       sentByMailer,
       {0, 0, 0},
       {0, 0, 0}},
      {"another program's packet, before commit",
       Kill::kBeforeCommit,
       replacedByAnother,
       {1, 1, 1},
       {0, 0, 0},
       true},
      {"another program's packet, before marks",
       Kill::kBeforeMarks,
       replacedByAnother,
       {0, 0, 0},
       {0, 0, 0},
       true},
      // The edited message is a new one: packed in its new form.
      {"message edited, before commit",
       Kill::kBeforeCommit,
       edited,
       {1, 1, 1},
       {0, 0, 0}},
      {"message edited, before marks",
       Kill::kBeforeMarks,
       edited,
       {1, 2, 1},
       {0, 0, 0}},
      {"message deleted, before commit",
       Kill::kBeforeCommit,
       deleted,
       {1, 0, 1},
       {0, 0, 0}},
      {"message deleted, before marks",
       Kill::kBeforeMarks,
       deleted,
       {1, 1, 1},
       {0, 0, 0}},
      {"settings changed, before commit",
       Kill::kBeforeCommit,
       settingsChanged,
       {1, 1, 1},
       {0, 0, 0}},
      {"settings changed, before marks",
       Kill::kBeforeMarks,
       settingsChanged,
       {1, 1, 1},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    MakeNode(node);
    if (!KilledRun(node, c.kill)) GTEST_SKIP() << "strace cannot trace here";
    c.change(node);
    BinaryResult next = RunIn(node.path());
    EXPECT_TRUE(next.exitCode == 4 || next.exitCode == 0)
        << next.out << next.err;
    Count count = CountMail(node.path());
    for (int n = 0; n < 3; ++n) {
      std::string m = "<M" + std::to_string(n + 1) + ">";
      EXPECT_EQ(count.packed[m], c.packed[n]) << m;
      EXPECT_EQ(count.stored[m], c.stored[n]) << m;
    }
    EXPECT_EQ(count.broken, std::vector<std::string>{});
    EXPECT_FALSE(node.Exists("kelvarin.jnl") &&
                 node.Read("kelvarin.jnl").find("KELVJNL") != 0);
    if (c.othersPacket) {
      Packet packet = node.ReadPacket("out/00ea0007.out");
      int others = 0;
      for (const PackedMessage& m : packet.messages)
        others += m.text.find("<OTHER>") != std::string::npos;
      EXPECT_EQ(others, 2);
    }
  }
}

}  // namespace kelvarin
