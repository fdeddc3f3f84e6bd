// The dry run on the real binary: the example node with a busy route and a
// notice whose route is busy besides its held message, notices, attach and
// point's file request. The dry run leaves every byte and time as it was,
// exits as a run does, and what it shows is what a run on a copy then does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "e2e/node_fixture.h"

namespace kelvarin {
namespace {

// The screen lines, each as it stands after its last carriage return (the
// progress marks are written over).
Lines ScreenLines(const std::string& out) {
  Lines lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::size_t cr = line.find_last_of('\r');
    lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
  }
  return lines;
}

bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The example node, with a message to 2:250/30, whose busy flag a mailer
// holds, the busy flag of 2:250/20, where Ann Smith's notice goes, and a
// file that is no message.
void MakeExampleNode(const std::string& path) {
  namespace fs = std::filesystem;
  fs::copy(KELVARIN_SOURCE_DIR "/examples/node", path,
           fs::copy_options::recursive);
  Message busy;
  busy.from = "Sysop";
  busy.to = "Bob Busy";
  busy.origNet = 250;
  busy.origNode = 10;
  busy.destNet = 250;
  busy.destNode = 30;
  std::ofstream(path + "/mail/8.msg", std::ios::binary) << busy.Bytes();
  // A file too short to be a message.
  std::ofstream(path + "/mail/9.msg") << "not mail";
  // The flags are an hour old at the time of the runs: fresh.
  for (const char* flag : {"/out/00fa001e.bsy", "/out/00fa0014.bsy"}) {
    std::ofstream(path + flag) << "999\n";
    SetFileTimeUtc(path + flag, 2026, 12, 8, 11, 34, 56);
  }
}

BinaryResult RunAt(const std::string& path, std::vector<std::string> arguments,
                   std::map<std::string, std::optional<std::string>> env = {}) {
  env["TZ"] = "UTC";
  return RunBinary({.directory = path,
                    .arguments = std::move(arguments),
                    .environment = env,
                    .fakeTime = kNow});
}

// The lines of a CR LF text file.
Lines FileLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class DryRunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  }
};

TEST_F(DryRunEndToEnd, ShowsWhatARunDoesAndWritesNothing) {
  ScopedTempDir dry;
  ScopedTempDir live;
  MakeExampleNode(dry.path());
  MakeExampleNode(live.path());
  const std::map<std::string, std::string> untouched = dry.Snapshot();

  BinaryResult shown = RunAt(dry.path(), {"-n"});
  EXPECT_EQ(dry.Snapshot(), untouched) << "the dry run changed the node";
  std::map<std::string, std::string> before = live.Snapshot();
  BinaryResult run = RunAt(live.path(), {});
  std::map<std::string, std::string> after = live.Snapshot();
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_EQ(shown.exitCode, run.exitCode) << shown.out << shown.err;
  EXPECT_EQ(shown.err, "");

  Lines lines = ScreenLines(shown.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("Dry run: nothing is written")) << lines[0];
  // The outcomes the pass tells apart, as the run's log has them too.
  for (const char* expected : {
           "#001 to 2:250/10.1 -> 2:250/10.1 OUT "
           "out/00fa000a.pnt/00000001.out: packed, readdressed from "
           "2:250/10.0, message killed",
           "#001 notice to Jane Doe @ 2:250/1.0 -> 2:250/1.0 OUT "
           "out/00fa0001.out: packed",
           "#002 held by NAMES: stays in mail/2.msg",
           "#003 to 2:250/10.2 -> 2:250/10.2 OUT "
           "out/00fa000a.pnt/00000002.out: packed, addressee renamed \"Tom "
           "Baker\" -> \"Tom B.\", readdressed from 2:250/10.5, message killed",
           "#003 notice -> 2:250/20.0: route busy, kept for the next run as "
           "#011",
           "#004 to 2:250/10.1 -> 2:250/10.1 CUT "
           "out/00fa000a.pnt/00000001.cut: packed, message killed",
           "#006 echomail to 2:250/1.0 -> 2:250/1.0 OUT out/00fa0001.out: "
           "packed, message killed",
           "#008 -> 2:250/30.0: route busy, left for the next run",
           "#009 skipped: mail/9.msg: shorter than a message header",
           "queue kelvarin.que: a queued file has arrived, message #010 sends "
           "it on",
       }) {
    EXPECT_TRUE(Has(lines, expected)) << expected << "\n" << shown.out;
  }
  EXPECT_TRUE(Has(lines,
                  "Dry run: nothing was written; a run would exit "
                  "with 4."))
      << shown.out;

  // Each packet holds as many messages as were shown packed into it; a
  // killed message is gone, every other one stays.
  std::map<std::string, std::size_t> packed;
  for (const std::string& line : lines) {
    if (!line.starts_with("#")) continue;
    std::string file =
        "mail/" + std::to_string(std::stoi(line.substr(1))) + ".msg";
    std::size_t colon = line.find(": packed");
    if (colon != std::string::npos) {
      std::size_t space = line.rfind(' ', colon);
      ++packed[line.substr(space + 1, colon - space - 1)];
    }
    if (line.find(" notice") == 4) continue;
    SCOPED_TRACE(line);
    if (line.ends_with("message killed")) {
      EXPECT_FALSE(live.Exists(file));
    } else if (line.find("route busy") != std::string::npos) {
      EXPECT_EQ(after.at(file), before.at(file));
    } else {
      EXPECT_TRUE(live.Exists(file));
    }
  }
  ASSERT_FALSE(packed.empty());
  for (const auto& [packet, count] : packed) {
    Packet written = ParsePacket(live.Read(packet));
    EXPECT_EQ(written.error, "") << packet;
    EXPECT_EQ(written.messages.size(), count) << packet;
  }

  // The list and queue lines, in order, are those the run wrote.
  std::map<std::string, Lines> listed;
  for (const std::string& line : lines) {
    for (const char* kind : {"  list ", "  queue "}) {
      if (!line.starts_with(kind)) continue;
      std::size_t colon = line.find(": ");
      std::size_t start = std::string_view(kind).size();
      // Files are listed by their host paths, in the node directory.
      std::string listedLine = line.substr(colon + 2);
      std::size_t at = listedLine.find(dry.path());
      if (at != std::string::npos)
        listedLine.replace(at, dry.path().size(), live.path());
      listed[line.substr(start, colon - start)].push_back(listedLine);
    }
  }
  EXPECT_EQ(listed.size(), 4u);  // two attach lists, a request list, queue
  for (const auto& [path, listLines] : listed) {
    // A request password is shown as there being one, never in the clear.
    Lines written = FileLines(live.Read(path));
    for (std::string& line : written) {
      std::size_t bang = line.find(" !");
      if (bang != std::string::npos)
        line = line.substr(0, bang) + " (with password)";
    }
    EXPECT_EQ(written, listLines) << path;
  }
  EXPECT_EQ(shown.out.find("secret"), std::string::npos);

  // The changes summed up are those the run made: every file created,
  // changed (bytes or time) or removed, and every directory made.
  std::set<std::string> summed;
  auto from = std::find(lines.begin(), lines.end(),
                        "Dry run: a run would leave these changes:");
  ASSERT_NE(from, lines.end()) << shown.out;
  for (++from; from != lines.end() && from->starts_with("  "); ++from) {
    std::string change = from->substr(2);
    std::size_t size = change.find(" (");
    summed.insert(change.substr(0, size));
    if (size == std::string::npos) continue;
    std::string path =
        change.substr(change.find(' ') + 1, size - change.find(' ') - 1);
    EXPECT_EQ(change.substr(size),
              " (" + std::to_string(live.Read(path).size()) + " bytes)")
        << change;
  }
  std::set<std::string> made;
  for (const auto& [path, state] : after) {
    bool directory = state.starts_with("<directory>");
    if (!before.contains(path)) {
      made.insert((directory ? "created directory " : "created ") + path);
    } else if (!directory && before.at(path) != state) {
      made.insert("changed " + path);
    }
  }
  for (const auto& [path, state] : before) {
    if (!after.contains(path)) made.insert("removed " + path);
  }
  EXPECT_EQ(summed, made);
}

// A dry run waits for a run in progress as a run does, and gives up with
// the same code, leaving the node as it was.
TEST_F(DryRunEndToEnd, WaitsForARunInProgress) {
  ScopedTempDir node;
  MakeExampleNode(node.path());
  int fd = ::open((node.path() + "/kelvarin.lck").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::map<std::string, std::string> untouched = node.Snapshot();
  BinaryResult shown =
      RunAt(node.path(), {"--dry-run"}, {{"KELVARIN_LOCK_WAIT", "1"}});
  EXPECT_EQ(shown.exitCode, 75) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("Another Kelvarin run holds "), std::string::npos)
      << shown.out;
  EXPECT_EQ(node.Snapshot(), untouched);
  ::close(fd);
  // Once the run is over the dry run goes ahead, still writing nothing.
  shown = RunAt(node.path(), {"-n"});
  EXPECT_EQ(shown.exitCode, 4) << shown.out << shown.err;
  EXPECT_EQ(node.Snapshot(), untouched);
}

}  // namespace
}  // namespace kelvarin
