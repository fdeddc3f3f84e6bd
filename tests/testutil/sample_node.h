// A realistic node on the in-memory host, for tests that stop a run
// anywhere and check what the next run makes of it: our node 1:234/5 with
// points 6 and 7, NOTIFY All and FORWARD Kill, stored mail that takes every
// kind of route, and an inspection of the node's files that two nodes can
// be compared by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testutil/fake_host_fs.h"

namespace kelvarin {

// The time of every run.
extern const LocalTime kSampleNow;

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

  std::string Bytes() const;
};

// The mail the node holds to begin with (1.MSG to 6.MSG): passing through
// to a point, local, a file attach, a point's file request, echomail, and
// mail that NAMES moves to a point with an address change notice.
std::vector<Mail> NodeMail();
// Mail that arrives after a first run, for the routes that already have
// packets and a new crash route: appended to packets of an earlier run.
std::vector<Mail> LaterMail();

// The queue's lines at the start: a file that has arrived in INBOUND and
// one still awaited.
extern const char* const kArrivedLine;
extern const char* const kWaitingLine;

// The node in /node, holding NodeMail() and the queue.
void MakeNode(FakeHostFileSystem& host);
// Stores `mail` as N.MSG from `firstNumber` on.
void AddMail(FakeHostFileSystem& host, const std::vector<Mail>& mail,
             int firstNumber);

// How a run of the node goes: by default one batch whose marks are carried
// out as it is committed. With `marksLag`, each committed batch's marks are
// carried out only when the run next waits for them, as by a second thread
// that lags behind the run: the run packs the next batch first.
struct NodeRunSetup {
  std::size_t batchMessages = 1000;
  bool marksLag = false;
};

// Runs Kelvarin on `host` as a process of its own (every earlier run is
// gone); an I/O stop gives its code, running out of memory 203.
int RunNode(FakeHostFileSystem& host, const NodeRunSetup& setup = {});

using Lines = std::vector<std::string>;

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

// Inspects the node, counting the markers of `mail`.
Outcome Inspect(FakeHostFileSystem& host,
                const std::vector<Mail>& mail = NodeMail());

// The path in lower case, as the outcome names lists.
std::string Lower(std::string text);
bool EndsWith(const std::string& text, const std::string& end);
// How often `what` stands in `text`.
int Count(const std::string& text, const std::string& what);
// The items, one an indented line.
std::string Describe(const std::vector<std::string>& items);

}  // namespace kelvarin
