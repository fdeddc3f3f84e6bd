// Kills and power cuts over whole runs: a realistic node on the in-memory
// host is stopped at every operation of a run that can change the disk,
// either killed (the page cache survives) or by a power cut (the disk keeps
// what was synced, with each of the states ext4 leaves of unsynced data),
// and then run again by a new process. Whatever the stop, the node must
// hold what a clean run leaves: every message once in a sound packet or
// stored as a clean run stores it, Kill and KillSent mail deleted, every
// list and queue line once, no busy flag, no NUL byte in a list, the queue
// or the log. Complete mail that only a packet set aside whole still holds
// is counted apart, as stranded: the repair of broken packets frees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/journal/file_journal.h"
#include "testutil/fake_host_fs.h"
#include "testutil/message_files.h"
#include "testutil/sample_node.h"

namespace kelvarin {

namespace {

// How a run is stopped: killed, or by a power cut leaving unsynced data as
// `unsynced` says.
struct StopKind {
  const char* name;
  std::optional<UnsyncedData> unsynced;
};

const StopKind kStopKinds[] = {
    {"kill", std::nullopt},
    {"power cut, unsynced data dropped", UnsyncedData::kDropped},
    {"power cut, new size, NULs for data", UnsyncedData::kNulFilled},
    {"power cut, old size, rewritten bytes kept", UnsyncedData::kOldSize},
    {"power cut, all data kept", UnsyncedData::kKept},
};

// A node ready for the run that is stopped.
using NodeSetup = std::function<void(FakeHostFileSystem&)>;

// A packet set aside: BAD, or B01 to B99.
bool IsSetAside(const std::string& lower) {
  std::size_t dot = lower.find_last_of('.');
  if (dot == std::string::npos || lower.size() - dot != 4) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return lower.ends_with(".bad") ||
         (lower[dot + 1] == 'b' && digit(lower[dot + 2]) &&
          digit(lower[dot + 3]));
}

// The files of the mail directory and their bytes.
std::map<std::string, std::string> MailDirectory(FakeHostFileSystem& host) {
  std::map<std::string, std::string> mail;
  for (const std::string& path : host.Files()) {
    if (Lower(path).starts_with("/node/mail/"))
      mail[path] = host.Contents(path);
  }
  return mail;
}

// What a clean run leaves.
struct Expected {
  Outcome outcome;
  std::map<std::string, std::string> mail;
  std::set<std::string> log;
};

// How a node compares with the clean one, by kind of fault.
struct Verdict {
  std::vector<std::string> doubled;
  std::vector<std::string> lost;
  std::vector<std::string> flags;     // busy flags left
  std::vector<std::string> stranded;  // complete mail in set-aside packets
  std::vector<std::string> faults;    // anything else
  bool clean() const {
    return doubled.empty() && lost.empty() && flags.empty() &&
           stranded.empty() && faults.empty();
  }
  std::string Text() const {
    std::string text;
    auto add = [&](const char* kind, const std::vector<std::string>& items) {
      if (!items.empty()) text += std::string("\n ") + kind + Describe(items);
    };
    add("doubled:", doubled);
    add("lost:", lost);
    add("busy flags left:", flags);
    add("stranded in set-aside packets:", stranded);
    add("faults:", faults);
    return text;
  }
};

Verdict Judge(FakeHostFileSystem& host, const std::vector<Mail>& mail,
              const Expected& expected) {
  Verdict verdict;
  Outcome got = Inspect(host, mail);
  verdict.faults = got.faults;

  // Complete mail in a set-aside packet counts as stranded, not lost: only
  // the repair of broken packets gets it out. Bytes set aside without a
  // complete message in them hold no mail.
  std::map<std::string, int> aside;
  for (const std::string& path : host.Files()) {
    std::string lower = Lower(path);
    std::string contents = host.Contents(path);
    if (lower.ends_with(".bsy")) verdict.flags.push_back(path);
    Packet packet;
    if (IsSetAside(lower)) packet = ParsePacket(contents);
    if (!packet.messages.empty()) {
      verdict.stranded.push_back(path + ": " +
                                 std::to_string(packet.messages.size()) +
                                 " complete messages, then " + packet.error);
      for (const PackedMessage& m : packet.messages) {
        for (const auto& [what, counts] : expected.outcome.counts)
          aside[what] += Count(m.text + m.subject, what);
      }
    }
    bool text = lower.ends_with("lo") || lower.ends_with(".req") ||
                lower == "/node/kelvarin.que" || lower == "/node/kelvarin.log";
    if (text && contents.find('\0') != std::string::npos)
      verdict.faults.push_back(path + ": holds NUL bytes");
    // A run that ends leaves its journal ended, for the next run to remove;
    // anything else is work left undone.
    if (lower == "/node/kelvarin.jnl") {
      std::vector<JournalRecord> records = DecodeJournal(contents).records;
      if (records.empty() || records.back().type != JournalRecordType::kDone)
        verdict.faults.push_back(path + ": left behind, not ended");
    }
    if (lower == "/node/queue.tmp")
      verdict.faults.push_back(path + ": left behind");
  }

  for (const auto& [what, want] : expected.outcome.counts) {
    auto [packed, stored] = got.counts[what];
    std::string counts = what + ": " + std::to_string(packed) + " packed, " +
                         std::to_string(stored) +
                         " stored (clean: " + std::to_string(want.first) +
                         ", " + std::to_string(want.second) + ")";
    int total = packed + stored;
    int wantTotal = want.first + want.second;
    if (total > wantTotal) {
      verdict.doubled.push_back(counts);
    } else if (total < wantTotal && total + aside[what] < wantTotal) {
      verdict.lost.push_back(counts);
    } else if (total == wantTotal && packed != want.first) {
      verdict.faults.push_back(counts);
    }
  }

  std::set<std::string> lists;
  for (const auto& [path, lines] : got.lists) lists.insert(path);
  for (const auto& [path, lines] : expected.outcome.lists) lists.insert(path);
  for (const std::string& path : lists) {
    Lines have = got.lists[path];
    Lines want = expected.outcome.lists.count(path)
                     ? expected.outcome.lists.at(path)
                     : Lines{};
    Lines extra;
    Lines missing;
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing));
    for (const std::string& line : extra)
      verdict.doubled.push_back(path + ": '" + line + "'");
    for (const std::string& line : missing)
      verdict.lost.push_back(path + ": '" + line + "'");
  }

  // The mail directory is the clean one: Kill and KillSent mail deleted,
  // every header written back once.
  std::map<std::string, std::string> mailFiles = MailDirectory(host);
  for (const auto& [path, bytes] : mailFiles) {
    auto want = expected.mail.find(path);
    if (want == expected.mail.end()) {
      verdict.faults.push_back(path + ": left in the mail directory");
    } else if (want->second != bytes) {
      verdict.faults.push_back(path + ": not as a clean run leaves it");
    }
  }
  for (const auto& [path, bytes] : expected.mail) {
    if (!mailFiles.count(path))
      verdict.faults.push_back(path + ": missing from the mail directory");
  }

  for (const std::string& line : got.log) {
    if (line.starts_with(" Packet ") &&
        line.find(" was cut short, set aside as ") != std::string::npos) {
      continue;  // counted with the packet it names
    }
    if (!expected.log.count(line) && !line.starts_with("End, Exit (") &&
        !line.starts_with(" Runtime error ") &&
        !line.starts_with(" Recovered from a stopped run") &&
        !line.starts_with(" Recovered after a restart") &&
        !line.starts_with(" Removed busy flag")) {
      verdict.faults.push_back("log line '" + line + "'");
    }
  }
  return verdict;
}

// Figures of one sweep, printed as the fault injection test prints its own.
struct Figures {
  int cuts = 0;
  int clean = 0;
  int doubled = 0;
  int lost = 0;
  int flagsLeft = 0;
  int stranded = 0;
  int faults = 0;
};

// Stops the run `setup` prepares at every operation that can change the
// disk, the way `kind` says, runs the node again and judges it.
Figures Sweep(const NodeSetup& setup, const std::vector<Mail>& mail,
              const Expected& expected, const StopKind& kind,
              const std::string& phase, const NodeRunSetup& how) {
  Figures figures;
  int reported = 0;
  for (int n = 1;; ++n) {
    FakeHostFileSystem host;
    setup(host);
    host.StopAt(n);
    RunNode(host, how);
    if (!host.stopped()) break;
    ++figures.cuts;
    std::string where = phase + ", " + kind.name + " at change " +
                        std::to_string(n) + " (" + host.stoppedAt() + ")";
    if (kind.unsynced) {
      host.PowerCut(*kind.unsynced);
    } else {
      host.Resume();
    }
    int code = RunNode(host, how);
    Verdict verdict = Judge(host, mail, expected);
    if (code != 0 && code != 4)
      verdict.faults.push_back("next run exit " + std::to_string(code));
    figures.clean += verdict.clean();
    figures.doubled += !verdict.doubled.empty();
    figures.lost += !verdict.lost.empty();
    figures.flagsLeft += !verdict.flags.empty();
    figures.stranded += !verdict.stranded.empty();
    figures.faults += !verdict.faults.empty();
    // The first few in full; the figures count them all.
    if (!verdict.clean() && ++reported <= 3)
      ADD_FAILURE() << where << verdict.Text();
  }
  std::printf(
      "[ CUTS     ] %s, %s: %d cut points, %d clean, %d doubled, %d lost, %d "
      "flags left, %d stranded, %d other faults\n",
      phase.c_str(), kind.name, figures.cuts, figures.clean, figures.doubled,
      figures.lost, figures.flagsLeft, figures.stranded, figures.faults);
  return figures;
}

Expected CleanOutcome(const NodeSetup& setup, const std::vector<Mail>& mail,
                      const NodeRunSetup& how) {
  FakeHostFileSystem clean;
  setup(clean);
  EXPECT_EQ(RunNode(clean, how), 4);
  EXPECT_EQ(RunNode(clean, how), 0);
  Expected expected;
  expected.outcome = Inspect(clean, mail);
  EXPECT_EQ(expected.outcome.faults, std::vector<std::string>{});
  expected.mail = MailDirectory(clean);
  expected.log.insert(expected.outcome.log.begin(), expected.outcome.log.end());
  return expected;
}

void ExpectAllClean(const NodeSetup& setup, const std::vector<Mail>& mail,
                    const std::string& phase, const NodeRunSetup& how = {}) {
  Expected expected = CleanOutcome(setup, mail, how);
  for (const StopKind& kind : kStopKinds) {
    Figures figures = Sweep(setup, mail, expected, kind, phase, how);
    EXPECT_GT(figures.cuts, 20) << kind.name;
    EXPECT_EQ(figures.clean, figures.cuts) << phase << ", " << kind.name;
  }
}

// The node as MakeNode leaves it; its files get the run's time when
// written, so that a busy flag left behind reads as fresh.
void FreshNode(FakeHostFileSystem& host) {
  MakeNode(host);
  host.SetWriteTime(kSampleNow);
}

// A node after a complete run, with more mail for the routes it packed:
// its packets are appended to. Nothing in the queue has arrived, so the
// first change of the run is to a packet of the earlier run.
void NodeAfterRun(FakeHostFileSystem& host) {
  FreshNode(host);
  ASSERT_EQ(RunNode(host), 4);
  AddMail(host, LaterMail(), 10);
}

// The node with the notice's route (1:300/1) flagged busy by a directory,
// which no run takes over: the notice is kept in the mail directory.
void NodeWithTheNoticeRouteBusy(FakeHostFileSystem& host) {
  FreshNode(host);
  host.AddDirectory("/node/out/012c0001.bsy");
}

std::vector<Mail> AllMail() {
  std::vector<Mail> mail = NodeMail();
  for (const Mail& m : LaterMail()) mail.push_back(m);
  return mail;
}

}  // namespace

TEST(PowerCut, StopAtEveryChangeOfARunLosesAndDoublesNothing) {
  ExpectAllClean(FreshNode, NodeMail(), "first run");
}

TEST(PowerCut, StopWhileABatchIsMarkedBesideThePackingOfTheNext) {
  // Batches of three, each marked only after the next is packed: stops fall
  // between a commit and its marks with more mail already in the packets.
  ExpectAllClean(FreshNode, NodeMail(), "marks lagging a batch",
                 {.batchMessages = 3, .marksLag = true});
}

TEST(PowerCut, StopAfterACompleteRunKeepsItsMailWhileTheNextAppends) {
  // The stop at the first change of the second run is a cut right after
  // the first: what it made durable must all be there.
  ExpectAllClean(NodeAfterRun, AllMail(), "run after a complete one");
}

TEST(PowerCut, StopWhileANoticeForABusyRouteIsKeptLosesAndDoublesNothing) {
  // The kept notice goes with the batch of the message it answers: taken
  // back with it before the commit, on disk with it after.
  ExpectAllClean(NodeWithTheNoticeRouteBusy, NodeMail(), "notice kept");
}

}  // namespace kelvarin
