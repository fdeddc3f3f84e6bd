/*
 * Builds a sample node on the in-memory host and inspects what runs of the program leave behind.
 * MakeNode writes the control file, two INBOUND files, the queue and NodeMail() as 1.MSG to 6.MSG;
 * AddMail can store more mail, such as LaterMail(), under later numbers. RunNode runs the program
 * once on the host with a fixed clock as a new process, optionally with a worker that holds each
 * job back until it is waited for. Inspect then walks every host file and turns packets, stored
 * messages, file lists, the queue and the log into an Outcome of marker counts, sorted lines, log
 * lines and faults.
 */
#include "testutil/sample_node.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "platform/dos/io_stop.h"
#include "platform/host/worker.h"
#include "routing/file_lists.h"
#include "run/run.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

// Must stay in step with kLogStamp, or every log line is reported as cut.
const LocalTime kSampleNow{2026, 12, 12, 10, 0, 0};

namespace {

// The prefix of each log line written at kSampleNow; Inspect strips it and reports any line
// without it as cut.
const std::string kLogStamp = "12 Dec 10:00:00 Kelvarin ";

}  // namespace

// Every message gets the same date text and the text kludges, "Text ", marker, CR, NUL, so each
// marker stands exactly once in its message; mail[0] of NodeMail() gives "\x01TOPT 6\rText <M1
// point>\r" and a NUL.
std::string Mail::Bytes() const {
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
  // The NUL is added as a char of its own, since the literals' own terminators are not part of the
  // strings.
  return StoredMessageBytes(h, kludges + "Text " + marker + "\r" + '\0');
}

// Fields not set here keep the Mail defaults: from John Doe at 300/1 to Ann Other at 234/5, our
// node.
std::vector<Mail> NodeMail() {
  std::vector<Mail> mail(6);
  // Passing through to our point 6.
  mail[0].marker = "<M1 point>";
  // The TOPT kludge names point 6 of the destination 234/5.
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
  // Flagged sent, yet Inspect still counts it as stored because its text starts with AREA:.
  mail[4].attribute = kSent | kPrivate | kReceived;
  mail[4].kludges = "AREA:TEST\r\x01TOPT 2\r";
  // To Pat User at our node: NAMES moves it to point 6 and its sender gets
  // an address change notice.
  mail[5].marker = "<M6 moved>";
  // No kludge moves it; the control file's NAMES line "Pat User .6" is what sends it to point 6.
  mail[5].from = "Jane Doe";
  mail[5].to = "Pat User";
  return mail;
}

// Meant to be stored after NodeMail(), e.g. with AddMail(host, LaterMail(), 7) as 7.MSG to 10.MSG.
std::vector<Mail> LaterMail() {
  std::vector<Mail> mail(4);
  // Passing through to our point 6 again.
  mail[0].marker = "<L1 point>";
  mail[0].kludges = "\x01TOPT 6\r";
  // Written here with KillSent, to the node of the local mail.
  mail[1].marker = "<L2 killsent>";
  mail[1].from = "Sysop";
  mail[1].origNet = 234;
  mail[1].origNode = 5;
  mail[1].destNode = 8;
  mail[1].attribute = kLocalAttribute | kKillSent;
  // Passing through to 1:234/7, crash: a packet of its own.
  mail[2].marker = "<L3 crash>";
  mail[2].destNode = 7;
  mail[2].attribute = kCrash;
  // Echomail to point 2 of 1:234/7 again.
  mail[3].marker = "<L4 echo>";
  mail[3].destNode = 7;
  mail[3].attribute = kSent | kPrivate | kReceived;
  mail[3].kludges = "AREA:TEST\r\x01TOPT 2\r";
  return mail;
}

// ARRIVED.ZIP is made in /node/in by MakeNode, WAITING.ZIP is not, so only the first line has a
// file to relay.
const char* const kArrivedLine = "1:234/5.7 ARRIVED.ZIP 01 Dec 10:00:00 ";
const char* const kWaitingLine = "1:234/5.6 WAITING.ZIP 01 Dec 10:00:00 ";

void MakeNode(FakeHostFileSystem& host) {
  // Lines end in CR LF; the NAMES block runs until END and maps names to points of 1:234/5.
  host.AddFile("/node/KELVARIN.CTL",
               "ADDRESS 1:234/5\r\nMAIL mail\r\nINBOUND in\r\n"
               "OUTBOUND out\r\nNOTIFY All\r\nFORWARD Kill\r\n"
               "NAMES\r\nPat User .6\r\nRose Miller .7\r\nEND\r\n");
  // The outbound directory is made empty; nothing else here creates it.
  host.AddDirectory("/node/out");
  host.AddFile("/node/in/NODELIST.ZIP", "list");
  host.AddFile("/node/in/ARRIVED.ZIP", "arrived");
  host.AddFile("/node/KELVARIN.QUE",
               std::string(kArrivedLine) + "\r\n" + kWaitingLine + "\r\n");
  // Numbering from 1 gives 1.MSG to 6.MSG.
  AddMail(host, NodeMail(), 1);
  host.SetCurrentDirectory("/node");
}

void AddMail(FakeHostFileSystem& host, const std::vector<Mail>& mail,
             int firstNumber) {
  // File numbers follow the vector order: firstNumber 7 with four mails gives 7.MSG to 10.MSG.
  for (std::size_t i = 0; i < mail.size(); ++i) {
    host.AddFile("/node/mail/" + std::to_string(firstNumber + i) + ".MSG",
                 mail[i].Bytes());
  }
}

namespace {

// Runs a job only when it is waited for, on the caller's thread.
class LaggingWorker : public Worker {
 public:
  // Runs the job handed over before and keeps the new one, so at most one job waits and jobs run
  // in the order given; the last one runs only when Wait is called.
  void Start(std::function<void()> job) override {
    Wait();
    job_ = std::move(job);
  }
  void Wait() override {
    // job_ is cleared before the call, so each job runs at most once.
    if (std::function<void()> job = std::exchange(job_, nullptr)) job();
  }

 private:
  std::function<void()> job_;
};

}  // namespace

int RunNode(FakeHostFileSystem& host, const NodeRunSetup& setup) {
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  FixedClock clock(kSampleNow);
  // Every run is a process of its own; the earlier ones are gone.
  static int runs = 0;
  FakeProcess process(1000 + ++runs);
  LaggingWorker lagging;
  Platform platform{files, console, clock, process,
                    setup.marksLag ? &lagging : nullptr};
  try {
    RunOptions options;
    // No waiting for the lock, so a test never stalls on one.
    options.lockWaitSeconds = 0;
    options.batchMessages = setup.batchMessages;
    return RunKelvarin(options, platform);
  } catch (const IoStop& stop) {
    return stop.code();
  } catch (const std::bad_alloc&) {
    // Out of memory before the run had anything to hand over, as the
    // program's entry reports it.
    return kHeapOverflow;
  }
}

// Only ASCII A to Z are changed.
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

// The next search starts one past a match, so overlapping matches count: Count("aaa", "aa") is 2.
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// In each count pair, first is the number of times in packets, second in stored messages a later
// run would still pack.
Outcome Inspect(FakeHostFileSystem& host, const std::vector<Mail>& mail) {
  Outcome outcome;
  std::vector<std::string> what;
  for (const Mail& m : mail) what.push_back(m.marker);
  what.push_back("Dear Jane Doe");  // the address change notice
  what.push_back("ARRIVED.ZIP");    // the message relaying the queued file
  // Every key is preset to {0, 0} so a marker found nowhere still shows up and two outcomes
  // compare key for key.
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
          // The subject is searched too, since a file such as ARRIVED.ZIP may be named there.
          outcome.counts[w].first += Count(m.text + m.subject, w);
        }
      }
    } else if (lower.starts_with("/node/mail/")) {
      // Such a file cannot be read as a message; it is reported and not counted.
      if (contents.size() < kMessageHeaderSize) {
        outcome.faults.push_back(path + ": shorter than a message header");
        continue;
      }
      MessageHeader header = StoredHeaderOf(contents);
      std::string text = contents.substr(kMessageHeaderSize);
      // Sent netmail is skipped, as it will not be packed again; echomail counts even with the
      // sent bit, as in NodeMail's M5.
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
      // After the last line at is past the end and the loop stops; text without a final CR LF
      // still yields its last line.
      for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find("\r\n", at);
        if (end == std::string::npos) end = contents.size();
        std::string line = contents.substr(at, end - at);
        at = end + 2;
        // A CR or LF left inside a line split at CR LF can only be a bare one.
        if (line.find_first_of("\r\n") != std::string::npos) {
          outcome.faults.push_back(path + ": bare CR or LF in '" + line + "'");
        }
        // True for .flo, .clo and .hlo, not for .req, the queue or the log.
        bool fileList = EndsWith(lower, "lo");
        // Leading ^, # and ~ are stripped before the existence check: "^/node/in/NODELIST.ZIP"
        // must name /node/in/NODELIST.ZIP on the host.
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
        // Sorted so that the order lines were written in does not matter when two outcomes are
        // compared.
        std::sort(lines.begin(), lines.end());
        outcome.lists[lower] = lines;
      }
    }
  }
  return outcome;
}

// Each item goes on a line of its own after a newline and two spaces, for appending to a failure
// message.
std::string Describe(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

}  // namespace kelvarin
