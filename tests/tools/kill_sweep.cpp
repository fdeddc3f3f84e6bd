// The kill sweep: the real kelvarin binary killed with SIGKILL at every
// system call of a realistic run, each time followed by one untouched run,
// as the next scheduled run of a node would be.
//
//   kelvarin_kill_sweep [options] PROGRAM
//
// The node is the example node (examples/node: its control file, six
// messages, a queue with an arrived file) plus 30 netmails over 13 routes
// (each with its busy flag): nodes, points, two zone gates, another zone's
// outbound, crash and hold, KillSent, FORWARD Kill, NAMES redirects with
// address change notices, echomail, attaches (passing through, and local
// with a wildcard), file requests of points that are queued, and mail that
// stays (held, sent before, for the sysop). Run with 64 descriptors, it
// commits every 13 messages; one run makes some 860 system calls, those of
// the thread that marks committed batches included, and the sweep takes
// about 40 s on two cores.
//
// Steps:
//   1. The node is run untouched twice; what it then holds is the clean
//      outcome, which must be what the node asks for (each message packed
//      once or kept, each notice and the relayed file packed).
//   2. A traced run counts the system calls N (and `--list` shows them);
//      it and an untouched run after it must leave the clean outcome too.
//   3. For each n in 1..N: a fresh copy of the node, a run killed as it
//      enters call n (so calls 1..n-1 are done and call n is not, which is
//      also "killed right after call n-1 returned"), the killed process
//      reaped, then one untouched run. The node must then match the clean
//      outcome: every marker in a sound packet exactly once or stored
//      unsent as the clean run leaves it, Kill and KillSent messages gone,
//      no list or queue line doubled or missing, no busy flag left, no
//      short message file, no stray file, every packet ending at its end
//      marker. The kill points are shared out over `--jobs` processes.
//   4. It prints the dirty points (the call killed at and what was wrong,
//      worst first), then the figures: kill points, clean, and for each
//      kind of finding the number of points that have it. It exits 0 when
//      every kill point is clean, 1 otherwise, 2 when the sweep itself
//      cannot work (the clean run is not as expected) and 77 when ptrace is
//      not permitted here.
//
// Options: --every K (each K-th call only; KELVARIN_SWEEP_EVERY=K in the
// environment does the same), --from N and --to N (a range of calls),
// --jobs J (default: the number of processors), --show S (dirty points
// shown, default 10), --findings F (findings shown per point, default 6),
// --keep (keeps the node directories of dirty points and names them),
// --list (shows the calls of a clean run and stops), --node DIR (writes
// the sweep's node into DIR and stops, for a look by hand), --example DIR
// (the example node to start from).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/stored_message.h"
#include "routing/file_lists.h"
#include "testutil/message_files.h"
#include "tools/node_outcome.h"
#include "tools/syscall_kill.h"

extern char** environ;

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

// A netmail message added to the example node. Its marker is in its text
// and nowhere else.
struct SweepMail {
  unsigned number;
  const char* marker;
  const char* from;
  const char* to;
  const char* subject;
  std::uint16_t origNet, origNode, destNet, destNode;
  std::uint16_t attribute;
  const char* kludges;  // lines in front of the text, CRs included
  bool packs;           // an untouched run packs it; else it stays stored
};

constexpr std::uint16_t kLocal = kLocalAttribute;

// Our node is 2:250/10 with MODE Node, FORWARD Kill, FILEFWD Kill, NOTIFY
// OurNet, ZONEGATE On, SETBIT KillSent and NAMES for Rose Miller (.1), Tom
// Baker (renamed Tom B., .2) and Night Owl (HOLD).
const SweepMail kMail[] = {
    // passing through to a node of our net (FORWARD Kill deletes it)
    {10, "<K10>", "John Smith", "Sue Green", "Passing through", 250, 1, 250, 20,
     0, "", true},
    // to a point of another node: goes to that node (MODE Node)
    {11, "<K11>", "John Smith", "Al Point", "To a point of a neighbour", 250, 1,
     250, 20, 0, "\x01TOPT 4\r", true},
    // crash
    {12, "<K12>", "John Smith", "Bob Ray", "Crash mail", 250, 1, 250, 30,
     kCrash, "", true},
    // crash attach passing through: the file from INBOUND into the .clo
    {13, "<K13>", "John Smith", "Bob Ray", "REPORT.TXT", 250, 1, 250, 30,
     kCrash | kFileAttached, "", true},
    // written here, to another net
    {14, "<K14>", "Sysop", "Dan White", "Written here", 250, 10, 251, 5, kLocal,
     "", true},
    // a local attach with a wildcard: both files into the .flo, no ^
    {15, "<K15>", "Sysop", "Dan White", "FILES\\*.TXT", 250, 10, 251, 5,
     kLocal | kFileAttached, "", true},
    // NAMES redirects it to point 1; its sender gets a notice
    {16, "<K16>", "Carl Brown", "Rose Miller", "Moved", 250, 30, 250, 10, 0, "",
     true},
    // zone 1 to zone 3: through the zone gate 1:1/3 (out.001)
    {17, "<K17>", "Eve Black", "Gus Grey", "Zone to zone", 234, 5, 633, 1, 0,
     "\x01MSGID: 1:234/5 5eed0017\r\x01INTL 3:633/1 1:234/5\r", true},
    // written here to zone 1: through the zone gate 2:2/1
    {18, "<K18>", "Sysop", "Eve Black", "To zone 1", 250, 10, 234, 5, kLocal,
     "\x01INTL 1:234/5 2:250/10\r", true},
    // within zone 1: straight into out.001
    {19, "<K19>", "Eve Black", "Fay Blue", "Within zone 1", 234, 5, 234, 6, 0,
     "\x01MSGID: 1:234/5 5eed0019\r\x01INTL 1:234/6 1:234/5\r", true},
    // to our point 3 (a point directory of its own)
    {20, "<K20>", "John Smith", "Carl Point", "To point 3", 250, 1, 250, 10, 0,
     "\x01TOPT 3\r", true},
    // crash to point 3
    {21, "<K21>", "John Smith", "Carl Point", "Crash to point 3", 250, 1, 250,
     10, kCrash, "\x01TOPT 3\r", true},
    // from our point 1, passing through
    {22, "<K22>", "Rose Miller", "Sue Green", "From point 1", 250, 10, 250, 20,
     0, "\001FMPT 1\r", true},
    // a file request of point 2: into the .req and queued
    {23, "<K23>", "Tom B.", "Sue Green", "PICS.ZIP", 250, 10, 250, 20,
     kFileRequest, "\001FMPT 2\r", true},
    // echomail, packed unchanged and deleted
    {24, "<K24>", "Tom B.", "All", "Echo one", 250, 10, 250, 20, 0,
     "AREA:LOCAL.TEST\r", true},
    // echomail to the hub
    {25, "<K25>", "Rose Miller", "All", "Echo two", 250, 10, 250, 1, 0,
     "AREA:FIDO.TALK\r", true},
    // to our node for a name without a NAMES entry: stays
    {26, "<K26>", "John Smith", "Sysop", "For the sysop", 250, 1, 250, 10, 0,
     "", false},
    // sent before: left alone
    {27, "<K27>", "John Smith", "Sue Green", "Sent before", 250, 1, 250, 20,
     kSent, "", false},
    // crash with KillSent
    {28, "<K28>", "John Smith", "Sue Green", "Crash, KillSent", 250, 1, 250, 20,
     kCrash | kKillSent, "", true},
    // hold for pickup (STRIPBIT clears the bit)
    {29, "<K29>", "John Smith", "Hal Hold", "Hold for pickup", 250, 1, 250, 40,
     kHoldForPickup, "", true},
    // for Night Owl: NAMES holds it
    {30, "<K30>", "John Smith", "Night Owl", "Held here", 250, 1, 250, 10, 0,
     "", false},
    // NAMES renames Tom Baker to Tom B. at point 2; the sender gets a notice
    {31, "<K31>", "Sue Green", "Tom Baker", "Renamed", 250, 20, 250, 10, 0, "",
     true},
    // an attach for point 2 passing through
    {32, "<K32>", "John Smith", "Tom B.", "MAP.GIF", 250, 1, 250, 10,
     kFileAttached, "\x01TOPT 2\r", true},
    // to another node
    {33, "<K33>", "John Smith", "Ian Ink", "Another node", 250, 1, 250, 50, 0,
     "", true},
    // a file request of point 1: into the .req and queued
    {34, "<K34>", "Rose Miller", "Ian Ink", "LIST.TXT", 250, 10, 250, 50,
     kFileRequest, "\001FMPT 1\r", true},
    // straight to point 1
    {35, "<K35>", "John Smith", "Rose Miller", "Straight to point 1", 250, 1,
     250, 10, 0, "\x01TOPT 1\r", true},
    // from zone 1 to our point 2
    {36, "<K36>", "Eve Black", "Tom B.", "From zone 1 to point 2", 234, 5, 250,
     10, 0,
     "\x01MSGID: 1:234/5 5eed0036\r\x01INTL 2:250/10 1:234/5\r\x01TOPT 2\r",
     true},
    // crash with KillSent to another node
    {37, "<K37>", "John Smith", "Joe Jet", "Crash, KillSent", 250, 1, 250, 60,
     kCrash | kKillSent, "", true},
    // the same node, normal
    {38, "<K38>", "John Smith", "Joe Jet", "Normal", 250, 1, 250, 60, 0, "",
     true},
    // written here with KillSent, to the hub
    {39, "<K39>", "Sysop", "Jane Doe", "Written here, KillSent", 250, 10, 250,
     1, kLocal | kKillSent, "", true},
};

// What the clean run leaves of each marker: packed this often (at least,
// for `orMore`), stored unsent this often. A notice goes with the message
// it answers: when that one is left unsent, so is the notice.
struct Expectation {
  std::string marker;
  int packed;
  int stored;
  bool orMore = false;
  std::string goesWith = {};
};

std::vector<Expectation> Expectations() {
  std::vector<Expectation> expected = {
      // The example's six messages (examples/node/README.md), by their
      // MSGID serial numbers or text.
      {"65a1b2c3", 1, 0},          // to Rose Miller, redirected to point 1
      {"65a1b2c4", 0, 1},          // to Night Owl, held
      {"65a1b2c5", 1, 0},          // to Tom Baker, renamed, to point 2
      {"65a1b2c6", 1, 0},          // crash attach for point 1
      {"65a1b2c7", 1, 0},          // file request of point 1, queued
      {"Hello everybody.", 1, 0},  // echomail
      // The address change notices to the senders of redirected mail.
      {"Dear Jane Doe", 1, 0, false, "65a1b2c3"},
      {"Dear Ann Smith", 1, 0, false, "65a1b2c5"},
      {"Dear Carl Brown", 1, 0, false, "<K16>"},
      {"Dear Sue Green", 1, 0, false, "<K31>"},
      // The message relaying the arrived queued file to point 2 (its
      // subject and text name it).
      {"NODELIST.342", 1, 0, true},
  };
  for (const SweepMail& m : kMail) {
    const bool keptUnsent = !m.packs && !(m.attribute & kSent);
    expected.push_back({m.marker, m.packs ? 1 : 0, keptUnsent ? 1 : 0});
  }
  return expected;
}

Lines Markers() {
  Lines markers;
  for (const Expectation& e : Expectations()) markers.push_back(e.marker);
  return markers;
}

std::map<std::string, std::string> NoticesGoWith() {
  std::map<std::string, std::string> goesWith;
  for (const Expectation& e : Expectations()) {
    if (!e.goesWith.empty()) goesWith[e.marker] = e.goesWith;
  }
  return goesWith;
}

void WriteFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The example node with the sweep's mail and the files it attaches.
void MakeNode(const fs::path& example, const fs::path& node) {
  fs::copy(example, node, fs::copy_options::recursive);
  for (const SweepMail& m : kMail) {
    MessageHeader h;
    SetField(h.fromUserName, m.from);
    SetField(h.toUserName, m.to);
    SetField(h.subject, m.subject);
    SetField(h.DateTime, "08 Dec 26  09:15:00");
    h.origNet = m.origNet;
    h.origNode = m.origNode;
    h.destNet = m.destNet;
    h.destNode = m.destNode;
    h.Attribute = m.attribute;
    std::string text =
        std::string(m.kludges) + "Mail " + m.marker + "\r" + '\0';
    WriteFile(node / "mail" / (std::to_string(m.number) + ".msg"),
              StoredMessageBytes(h, text));
  }
  WriteFile(node / "in" / "REPORT.TXT", "report\r\n");
  WriteFile(node / "in" / "MAP.GIF", "GIF89a");
  WriteFile(node / "files" / "A.TXT", "a\r\n");
  WriteFile(node / "files" / "B.TXT", "b\r\n");
}

struct Options {
  std::string program;
  std::string example = KELVARIN_SOURCE_DIR "/examples/node";
  long every = 1;
  long from = 1;
  long to = 0;  // 0: the last call
  int jobs = 0;
  int show = 10;
  int findings = 6;  // findings shown per dirty point
  bool keep = false;
  bool list = false;
  std::string node;  // --node: where to write the node, then stop
};

// The environment of every run: ours without what changes Kelvarin's
// behaviour, a fixed time zone, and no waiting for the lock (a killed run
// holds none: it is reaped before the next starts).
std::vector<std::string> RunEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.starts_with("TZ=") || entry.starts_with("NO_COLOR=") ||
        entry.starts_with("KELVARIN_")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("TZ=UTC");
  env.push_back("KELVARIN_LOCK_WAIT=0");
  return env;
}

// The result of one kill point.
struct Point {
  long call = 0;
  bool reached = true;  // false: the run ended before that call
  std::string killedAt;
  std::vector<Finding> findings;
  std::string kept;  // the node directory, with --keep
};

class Sweep {
 public:
  Sweep(Options options, fs::path work)
      : options_(std::move(options)), work_(std::move(work)) {}

  // Steps 1 and 2. False when the sweep ends there (it cannot work, which
  // it prints, or --list), with `code` the exit code.
  bool Prepare(int& code);
  int Run();

 private:
  ProgramRun RunIn(const fs::path& node) const {
    ProgramRun run;
    run.program = options_.program;
    run.directory = node.string();
    run.environment = environment_;
    // Few descriptors make the run commit every dozen messages, so that
    // kills also fall while one batch's marks are carried out beside the
    // packing of the next, and packets are closed and opened again.
    run.openFileLimit = 64;
    return run;
  }
  Point SweepPoint(long call, const fs::path& scratch) const;
  void Report(const std::vector<Point>& points, double seconds) const;

  Options options_;
  fs::path work_;
  fs::path template_;
  std::vector<std::string> environment_ = RunEnvironment();
  Lines markers_ = Markers();
  std::map<std::string, std::string> goesWith_ = NoticesGoWith();
  NodeOutcome clean_;
  long calls_ = 0;
};

// The text with the node directory's path taken out of the paths in it.
std::string Shortened(std::string text, const fs::path& node) {
  for (const std::string& prefix :
       {fs::weakly_canonical(node).string() + "/", node.string() + "/"}) {
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) {
      text.erase(at, prefix.size());
    }
  }
  return text;
}

bool Sweep::Prepare(int& code) {
  code = 2;
  template_ = work_ / "template";
  MakeNode(options_.example, template_);

  fs::path clean = work_ / "clean";
  fs::copy(template_, clean, fs::copy_options::recursive);
  ProgramResult first = RunProgram(RunIn(clean));
  ProgramResult second = RunProgram(RunIn(clean));
  if (first.exitCode != 4 || second.exitCode != 0) {
    std::printf("kill sweep: the untouched runs exit %d and %d, not 4 and 0\n",
                first.exitCode, second.exitCode);
    return false;
  }
  clean_ = InspectNode(clean.string(), markers_);
  // The clean outcome must be what the node asks for, or the sweep would
  // compare against a broken run and find nothing.
  std::vector<std::string> wrong;
  for (const Expectation& e : Expectations()) {
    int packed = clean_.packed[e.marker], stored = clean_.stored[e.marker];
    if ((e.orMore ? packed < e.packed : packed != e.packed) ||
        stored != e.stored) {
      wrong.push_back(e.marker + " packed " + std::to_string(packed) +
                      ", stored " + std::to_string(stored) + ", expected " +
                      std::to_string(e.packed) + ", " +
                      std::to_string(e.stored));
    }
  }
  // Compared with itself, an outcome shows only its own faults.
  for (const Finding& f : CompareOutcomes(clean_, clean_)) {
    wrong.push_back(f.kind + ": " + f.text);
  }
  if (!wrong.empty()) {
    std::printf("kill sweep: the untouched run is not as expected:\n");
    for (const std::string& w : wrong) std::printf("  %s\n", w.c_str());
    return false;
  }

  fs::path counted = work_ / "counted";
  fs::copy(template_, counted, fs::copy_options::recursive);
  ProgramRun traced = RunIn(counted);
  traced.killAt = 0;
  traced.describeCalls = options_.list;
  ProgramResult count = RunProgram(traced);
  if (!count.error.empty()) {
    std::printf("kill sweep: %s; skipped\n", count.error.c_str());
    code = 77;
    return false;
  }
  if (count.exitCode != 4) {
    std::printf("kill sweep: the traced run exits %d, not 4\n", count.exitCode);
    return false;
  }
  // The traced run and its rerun leave what the untouched runs left, or
  // every kill point would look dirty for reasons of its own.
  RunProgram(RunIn(counted));
  std::vector<Finding> differ =
      CompareOutcomes(clean_, InspectNode(counted.string(), markers_));
  if (!differ.empty()) {
    std::printf("kill sweep: two untouched nodes differ:\n");
    for (const Finding& f : differ) {
      std::printf("  %s: %s\n", f.kind.c_str(), f.text.c_str());
    }
    return false;
  }
  calls_ = count.calls;
  if (options_.list) {
    for (std::size_t i = 0; i < count.callTexts.size(); ++i) {
      std::printf("%5zu %s\n", i + 1,
                  Shortened(count.callTexts[i], counted).c_str());
    }
    code = 0;
    return false;
  }
  fs::remove_all(clean);
  fs::remove_all(counted);
  return true;
}

Point Sweep::SweepPoint(long call, const fs::path& scratch) const {
  Point point;
  point.call = call;
  fs::path node = scratch / "node";
  fs::remove_all(node);
  fs::copy(template_, node, fs::copy_options::recursive);

  ProgramRun killed = RunIn(node);
  killed.killAt = call;
  ProgramResult result = RunProgram(killed);
  if (!result.killed) {
    point.reached = false;
    return point;
  }
  point.killedAt = Shortened(result.killedAt, node);

  ProgramRun again = RunIn(node);
  again.errorFile = (scratch / "rerun.err").string();
  ProgramResult rerun = RunProgram(again);
  point.findings =
      CompareOutcomes(clean_, InspectNode(node.string(), markers_), goesWith_);
  if (rerun.exitCode != 0 && rerun.exitCode != 4) {
    std::string err = ReadFile(again.errorFile);
    err = err.substr(0, err.find('\n'));
    point.findings.insert(
        point.findings.begin(),
        {"rerun failed", "the next run exits " +
                             std::to_string(rerun.exitCode) +
                             (err.empty() ? "" : ": " + Shortened(err, node))});
  }
  if (options_.keep && !point.findings.empty()) {
    fs::path kept = work_ / ("call-" + std::to_string(call));
    fs::rename(node, kept);
    point.kept = kept.string();
  }
  return point;
}

// Points travel from the worker processes in a text file: one line per
// point and per finding, fields separated by tabs.
std::string Clean(std::string text) {
  for (char& ch : text) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return text;
}

void WritePoint(std::ostream& out, const Point& p) {
  out << "P\t" << p.call << '\t' << p.reached << '\t' << Clean(p.killedAt)
      << '\t' << Clean(p.kept) << '\n';
  for (const Finding& f : p.findings) {
    out << "F\t" << f.kind << '\t' << Clean(f.text) << '\n';
  }
}

std::vector<Point> ReadPoints(const fs::path& file) {
  std::vector<Point> points;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) {
      fields.push_back(field);
    }
    fields.resize(5);
    if (fields[0] == "P") {
      Point p;
      p.call = std::stol(fields[1]);
      p.reached = fields[2] == "1";
      p.killedAt = fields[3];
      p.kept = fields[4];
      points.push_back(p);
    } else if (fields[0] == "F" && !points.empty()) {
      points.back().findings.push_back({fields[1], fields[2]});
    }
  }
  return points;
}

int Sweep::Run() {
  auto start = std::chrono::steady_clock::now();
  std::vector<long> calls;
  long last = options_.to > 0 ? std::min(options_.to, calls_) : calls_;
  for (long n = options_.from; n <= last; n += options_.every) {
    calls.push_back(n);
  }
  int jobs =
      std::max(1, std::min<int>(options_.jobs, static_cast<int>(calls.size())));
  std::printf(
      "kill sweep: %s, a run of %ld system calls; killing at %zu of "
      "them (calls %ld..%ld, every %ld), %d jobs\n",
      options_.program.c_str(), calls_, calls.size(), options_.from, last,
      options_.every, jobs);
  std::fflush(stdout);

  // Each worker takes every jobs-th point, so that both halves of the run
  // (the cheap start-up calls, the costly mail calls) are shared out.
  std::vector<pid_t> workers;
  for (int w = 0; w < jobs; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // A worker ends here, whatever happens: it must not unwind into the
      // parent's clean-up.
      try {
        fs::path scratch = work_ / ("job-" + std::to_string(w));
        fs::create_directories(scratch);
        std::ofstream out(scratch / "points");
        for (std::size_t i = w; i < calls.size(); i += jobs) {
          WritePoint(out, SweepPoint(calls[i], scratch));
        }
        out.close();
        std::fflush(stdout);
        std::_Exit(out ? 0 : 1);
      } catch (const std::exception& e) {
        std::printf("kill sweep: %s\n", e.what());
        std::fflush(stdout);
        std::_Exit(1);
      }
    }
    workers.push_back(pid);
  }
  bool workersOk = true;
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    workersOk = workersOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::vector<Point> points;
  for (int w = 0; w < jobs; ++w) {
    std::vector<Point> some =
        ReadPoints(work_ / ("job-" + std::to_string(w)) / "points");
    points.insert(points.end(), some.begin(), some.end());
  }
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.call < b.call; });
  if (!workersOk || points.size() != calls.size()) {
    std::printf("kill sweep: a worker failed (%zu of %zu points done)\n",
                points.size(), calls.size());
    return 2;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  Report(points, seconds);
  for (const Point& p : points) {
    if (!p.findings.empty()) return 1;
  }
  return 0;
}

void Sweep::Report(const std::vector<Point>& points, double seconds) const {
  std::map<std::string, int> pointsWith;
  int reached = 0, clean = 0, dirty = 0, shown = 0;
  for (const Point& p : points) {
    if (!p.reached) continue;
    ++reached;
    if (p.findings.empty()) {
      ++clean;
      continue;
    }
    ++dirty;
    std::set<std::string> kinds;
    for (const Finding& f : p.findings) kinds.insert(f.kind);
    for (const std::string& kind : kinds) ++pointsWith[kind];
    if (shown >= options_.show) continue;
    ++shown;
    std::printf("call %ld, killed at %s:\n", p.call, p.killedAt.c_str());
    const std::size_t most = static_cast<std::size_t>(options_.findings);
    for (std::size_t i = 0; i < p.findings.size() && i < most; ++i) {
      std::printf("  %s: %s\n", p.findings[i].kind.c_str(),
                  p.findings[i].text.c_str());
    }
    if (p.findings.size() > most) {
      std::printf("  (%zu more)\n", p.findings.size() - most);
    }
    if (!p.kept.empty()) std::printf("  node kept in %s\n", p.kept.c_str());
  }
  if (dirty > shown) {
    std::printf("(%d more points not clean; --show N shows more)\n",
                dirty - shown);
  }
  std::printf("\nkill points        %6d\n", reached);
  std::printf("clean              %6d\n", clean);
  std::printf("not clean          %6d\n", dirty);
  std::printf("points with:\n");
  for (std::size_t i = 0; i < kFindingKindCount; ++i) {
    auto it = pointsWith.find(kFindingKinds[i]);
    std::printf("  %-18s%6d\n", kFindingKinds[i],
                it == pointsWith.end() ? 0 : it->second);
  }
  if (reached < static_cast<int>(points.size())) {
    std::printf("calls not reached  %6zu (the run ended before them)\n",
                points.size() - reached);
  }
  std::printf("%.1f s\n", seconds);
  if (dirty == 0) {
    std::printf("kill sweep: all %d kill points clean\n", reached);
  } else {
    std::printf("kill sweep: %d of %d kill points not clean\n", dirty, reached);
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  if (const char* every = std::getenv("KELVARIN_SWEEP_EVERY")) {
    options.every = std::atol(every);
  }
  options.jobs = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](long& out) {
      if (i + 1 >= argc) return false;
      out = std::atol(argv[++i]);
      return true;
    };
    long number = 0;
    if (arg == "--every" && value(number)) {
      options.every = number;
    } else if (arg == "--from" && value(number)) {
      options.from = number;
    } else if (arg == "--to" && value(number)) {
      options.to = number;
    } else if (arg == "--jobs" && value(number)) {
      options.jobs = static_cast<int>(number);
    } else if (arg == "--show" && value(number)) {
      options.show = static_cast<int>(number);
    } else if (arg == "--findings" && value(number)) {
      options.findings = static_cast<int>(number);
    } else if (arg == "--example" && i + 1 < argc) {
      options.example = argv[++i];
    } else if (arg == "--node" && i + 1 < argc) {
      options.node = argv[++i];
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (!arg.starts_with("--") && options.program.empty()) {
      options.program = arg;
    } else {
      return false;
    }
  }
  return (!options.program.empty() || !options.node.empty()) &&
         options.every >= 1 && options.from >= 1 && options.jobs >= 1;
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--every K] [--from N] [--to N] [--jobs J] "
                 "[--show S] [--findings F] [--keep] [--list] "
                 "[--example DIR] PROGRAM\n"
                 "       %s [--example DIR] --node DIR\n",
                 argv[0], argv[0]);
    return 2;
  }
  int code = 2;
  try {
    if (!options.node.empty()) {
      MakeNode(options.example, options.node);
      return 0;
    }
    options.program = fs::absolute(options.program).string();
    std::string pattern =
        (fs::temp_directory_path() / "kelvarin-sweep-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    const fs::path work = pattern;
    try {
      Sweep sweep(options, work);
      if (sweep.Prepare(code)) code = sweep.Run();
    } catch (const std::exception& e) {
      std::printf("kill sweep: %s\n", e.what());
      code = 2;
    }
    if (options.keep && code == 1) {
      std::printf("kill sweep: dirty nodes kept in %s\n", work.c_str());
    } else {
      fs::remove_all(work);
    }
  } catch (const std::exception& e) {
    std::printf("kill sweep: %s\n", e.what());
    code = 2;
  }
  return code;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) { return kelvarin::Main(argc, argv); }
