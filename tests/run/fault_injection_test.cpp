// Fault injection over a whole run: a realistic node on the in-memory host
// is run with its n-th write operation failing (a full disk), for every n
// the run makes, and then run again with nothing failing. Whatever the
// fault, the outbound must be sound and the mail exactly that of a run
// without faults: every packet valid, every list and log line whole, every
// message packed once or kept as a clean run keeps it, no queue line lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/io_stop.h"
#include "routing/file_lists.h"
#include "run/run.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

namespace {

using Lines = std::vector<std::string>;

const LocalTime kNow{2026, 12, 12, 10, 0, 0};
const std::string kLogStamp = "12 Dec 10:00:00 Kelvarin ";

// A stored message; every one carries a marker of its own in its text.
struct Mail {
  std::string marker;
  std::string from = "John Doe";
  std::string to = "Ann Other";
  std::string subject = "Hello";
  std::uint16_t origNet = 300;
  std::uint16_t origNode = 1;
  std::uint16_t destNet = 234;
  std::uint16_t destNode = 5;
  std::uint16_t attribute = 0;
  std::string kludges;  // lines before the marker, CRs included

  std::string Bytes() const {
    MessageHeader h;
    SetField(h.fromUserName, from);
    SetField(h.toUserName, to);
    SetField(h.subject, subject);
    SetField(h.DateTime, "01 Dec 26  09:10:20");
    h.origNet = origNet;
    h.origNode = origNode;
    h.destNet = destNet;
    h.destNode = destNode;
    h.Attribute = attribute;
    return StoredMessageBytes(h, kludges + "Text " + marker + "\r" + '\0');
  }
};

// Our node 1:234/5 with points 6 and 7, NOTIFY All and FORWARD Kill.
std::vector<Mail> NodeMail() {
  std::vector<Mail> mail(6);
  // Passing through to our point 6.
  mail[0].marker = "<M1 point>";
  mail[0].kludges = "\x01TOPT 6\r";
  // Written here, to another node.
  mail[1].marker = "<M2 local>";
  mail[1].from = "Sysop";
  mail[1].origNet = 234;
  mail[1].origNode = 5;
  mail[1].destNode = 8;
  mail[1].attribute = kLocalAttribute;
  // A file attach passing through; the file is in INBOUND.
  mail[2].marker = "<M3 attach>";
  mail[2].subject = "NODELIST.ZIP";
  mail[2].destNode = 7;
  mail[2].attribute = kFileAttached;
  // A file request of our point 7: passes on and is queued.
  mail[3].marker = "<M4 request>";
  mail[3].from = "Rose Miller";
  mail[3].subject = "POINT.ZIP";
  mail[3].origNet = 234;
  mail[3].origNode = 5;
  mail[3].destNode = 8;
  mail[3].attribute = kFileRequest;
  mail[3].kludges =
      "\x01"
      "FMPT 7\r";
  // Echomail to point 2 of 1:234/7.
  mail[4].marker = "<M5 echo>";
  mail[4].destNode = 7;
  mail[4].attribute = kSent | kPrivate | kReceived;
  mail[4].kludges = "AREA:TEST\r\x01TOPT 2\r";
  // To Pat User at our node: NAMES moves it to point 6 and its sender gets
  // an address change notice.
  mail[5].marker = "<M6 moved>";
  mail[5].from = "Jane Doe";
  mail[5].to = "Pat User";
  return mail;
}

const char* const kArrivedLine = "1:234/5.7 ARRIVED.ZIP 01 Dec 10:00:00 ";
const char* const kWaitingLine = "1:234/5.6 WAITING.ZIP 01 Dec 10:00:00 ";

void MakeNode(FakeHostFileSystem& host) {
  host.AddFile("/node/KELVARIN.CTL",
               "ADDRESS 1:234/5\r\nMAIL mail\r\nINBOUND in\r\n"
               "OUTBOUND out\r\nNOTIFY All\r\nFORWARD Kill\r\n"
               "NAMES\r\nPat User .6\r\nRose Miller .7\r\nEND\r\n");
  host.AddDirectory("/node/out");
  host.AddFile("/node/in/NODELIST.ZIP", "list");
  host.AddFile("/node/in/ARRIVED.ZIP", "arrived");
  host.AddFile("/node/KELVARIN.QUE",
               std::string(kArrivedLine) + "\r\n" + kWaitingLine + "\r\n");
  std::vector<Mail> mail = NodeMail();
  for (std::size_t i = 0; i < mail.size(); ++i) {
    host.AddFile("/node/mail/" + std::to_string(i + 1) + ".MSG",
                 mail[i].Bytes());
  }
  host.SetCurrentDirectory("/node");
}

// Runs Kelvarin on `host`; an I/O stop gives its code.
int RunNode(FakeHostFileSystem& host) {
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  FixedClock clock(kNow);
  // Every run is a process of its own; the earlier ones are gone.
  static int runs = 0;
  FakeProcess process(1000 + ++runs);
  Platform platform{files, console, clock, process};
  try {
    RunOptions options;
    options.lockWaitSeconds = 0;
    return RunKelvarin(options, platform);
  } catch (const IoStop& stop) {
    return stop.code();
  }
}

std::string Lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// What a node holds after its runs, in a form two nodes can be compared by.
struct Outcome {
  // How often each marker, the address change notice and the relayed file
  // stand in packets, and in stored messages a later run will still pack
  // (echomail, or netmail not yet sent). Sent netmail left in the mail
  // directory is neither lost nor packed again.
  std::map<std::string, std::pair<int, int>> counts;
  // The lines of each list and the queue, sorted; paths in lower case.
  std::map<std::string, Lines> lists;
  // The log lines without their time stamps.
  Lines log;
  // What is wrong with the node's files.
  std::vector<std::string> faults;
};

Outcome Inspect(FakeHostFileSystem& host) {
  Outcome outcome;
  std::vector<std::string> what;
  for (const Mail& m : NodeMail()) what.push_back(m.marker);
  what.push_back("Dear Jane Doe");  // the address change notice
  what.push_back("ARRIVED.ZIP");    // the message relaying the queued file
  for (const std::string& w : what) outcome.counts[w] = {0, 0};

  for (const std::string& path : host.Files()) {
    std::string lower = Lower(path);
    std::string contents = host.Contents(path);
    if (EndsWith(lower, ".out") || EndsWith(lower, ".cut") ||
        EndsWith(lower, ".hut")) {
      Packet packet = ParsePacket(contents);
      if (!packet.error.empty()) {
        outcome.faults.push_back(path + ": " + packet.error);
      }
      for (const PackedMessage& m : packet.messages) {
        for (const std::string& w : what) {
          outcome.counts[w].first += Count(m.text + m.subject, w);
        }
      }
    } else if (lower.starts_with("/node/mail/")) {
      if (contents.size() < kMessageHeaderSize) {
        outcome.faults.push_back(path + ": shorter than a message header");
        continue;
      }
      MessageHeader header = StoredHeaderOf(contents);
      std::string text = contents.substr(kMessageHeaderSize);
      if (!text.starts_with("AREA:") && (header.Attribute & kSent)) continue;
      std::string subject = FieldText(header.subject);
      for (const std::string& w : what) {
        outcome.counts[w].second += Count(text + subject, w);
      }
    } else if (EndsWith(lower, ".flo") || EndsWith(lower, ".clo") ||
               EndsWith(lower, ".hlo") || EndsWith(lower, ".req") ||
               lower == "/node/kelvarin.que" || lower == "/node/kelvarin.log") {
      if (!contents.empty() && !EndsWith(contents, "\r\n")) {
        outcome.faults.push_back(path + ": last line has no CR LF");
      }
      Lines lines;
      for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find("\r\n", at);
        if (end == std::string::npos) end = contents.size();
        std::string line = contents.substr(at, end - at);
        at = end + 2;
        if (line.find_first_of("\r\n") != std::string::npos) {
          outcome.faults.push_back(path + ": bare CR or LF in '" + line + "'");
        }
        bool fileList = EndsWith(lower, "lo");
        std::size_t name = line.find_first_not_of("^#~");
        std::string named = name == std::string::npos ? "" : line.substr(name);
        if (fileList && !host.Exists(named)) {
          outcome.faults.push_back(path + ": names no file: '" + line + "'");
        }
        if (lower == "/node/kelvarin.log") {
          if (!line.starts_with(kLogStamp)) {
            outcome.faults.push_back(path + ": cut line '" + line + "'");
          } else {
            outcome.log.push_back(line.substr(kLogStamp.size()));
          }
        } else {
          lines.push_back(line);
        }
      }
      if (lower != "/node/kelvarin.log") {
        std::sort(lines.begin(), lines.end());
        outcome.lists[lower] = lines;
      }
    }
  }
  return outcome;
}

std::string Describe(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

}  // namespace

TEST(FaultInjection, EveryWriteFailingOnceLosesAndDoublesNothing) {
  // Without faults: one run, then a second with nothing left to do.
  FakeHostFileSystem clean;
  MakeNode(clean);
  ASSERT_EQ(RunNode(clean), 4);
  ASSERT_EQ(RunNode(clean), 0);
  Outcome expected = Inspect(clean);
  ASSERT_EQ(expected.faults, std::vector<std::string>{});
  // The clean run did what the node asks for.
  for (const Mail& m : NodeMail()) {
    auto [packed, stored] = expected.counts[m.marker];
    EXPECT_EQ(packed, 1) << m.marker;
    EXPECT_EQ(stored, 0) << m.marker;
  }
  EXPECT_EQ(expected.counts["Dear Jane Doe"].first, 1);
  EXPECT_GE(expected.counts["ARRIVED.ZIP"].first, 1);
  const Lines& queue = expected.lists["/node/kelvarin.que"];
  EXPECT_EQ(std::count(queue.begin(), queue.end(), kWaitingLine), 1);
  EXPECT_EQ(std::count(queue.begin(), queue.end(), kArrivedLine), 0);
  std::set<std::string> cleanLog(expected.log.begin(), expected.log.end());

  int faults = 0;
  int stopped = 0;
  for (int n = 1;; ++n) {
    FakeHostFileSystem host;
    MakeNode(host);
    host.FailNthWrite(n, ENOSPC);
    int code = RunNode(host);
    if (!host.nthWriteFailed()) {
      EXPECT_EQ(code, 4) << "no fault at n = " << n;
      break;
    }
    ++faults;
    if (code != 4) ++stopped;
    std::string where = "write " + std::to_string(n) + " (" +
                        host.failedWrite() + ") failing, exit " +
                        std::to_string(code);
    host.FailNthWrite(0, 0);
    RunNode(host);
    Outcome got = Inspect(host);
    EXPECT_EQ(got.faults, std::vector<std::string>{})
        << where << Describe(got.faults);
    EXPECT_EQ(got.counts, expected.counts) << where;
    EXPECT_EQ(got.lists, expected.lists) << where;
    for (const std::string& line : got.log) {
      // A run stopped by the fault logs no more than a clean run would.
      EXPECT_TRUE(cleanLog.count(line) || line.starts_with("End, Exit (") ||
                  line.starts_with(" Runtime error ") ||
                  line.starts_with(" Recovered from a stopped run") ||
                  line.starts_with(" Removed busy flag"))
          << where << ": log line '" << line << "'";
    }
  }
  std::printf("[ FAULTS   ] %d write faults injected, %d stopped the run\n",
              faults, stopped);
  ::testing::Test::RecordProperty("faultsInjected", faults);
  EXPECT_GT(faults, 20);
}

}  // namespace kelvarin
