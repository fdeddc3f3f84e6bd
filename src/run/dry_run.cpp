/*
 * Runs the real run over a copy-on-write layer laid on the disk, with a DryRunReport as its pass
 * observer, then reports what the layer would leave changed and the exit code. The pass calls
 * Loaded, then any of RouteBusy, Packed or Skipped, then Finished for each message, and
 * QueueRelayed when the relay queue is handled. The report's Current holds what one message came
 * to; it is reset at Loaded and shown at Finished. Loaded and QueueRelayed take and drop the
 * layer's appends, so Finished sees only the list and queue lines written while its message was
 * handled.
 */
#include "run/dry_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/dry/copy_on_write_fs.h"
#include "relay/request_queue.h"
#include "routing/packet_writer.h"
#include "run/pass_observer.h"
#include "run/run_state.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// A request list line names the file and, after "!", the password the
// other system asked for: the screen shows that there is one, not what it
// is.
std::string WithoutPassword(const std::string& line) {
  // Only the first " !" counts: "NODELIST.ZIP !pw" is shown as "NODELIST.ZIP (with password)", and
  // a line without one is shown unchanged.
  std::size_t bang = line.find(" !");
  if (bang == std::string::npos) return line;
  return line.substr(0, bang) + " (with password)";
}

// "#007".
std::string NumberText(std::uint16_t number) {
  return "#" + PadLeft(LongToText(number), 3, '0');
}

// A name field up to its first NUL, control characters as "?".
std::string NameText(const std::array<char, 36>& field) {
  std::string_view name(field.data(), field.size());
  // With no NUL, find gives npos and substr keeps all 36 characters.
  return Printable(name.substr(0, name.find('\0')));
}

// The CR LF ended lines of an appended text.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A last line without CR LF is kept, and a closing CR LF adds no empty line: "A\r\nB" gives "A"
  // and "B", "A\r\n" gives only "A".
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Collects what the pass does to each message and shows it once the
// message is done, with the list and queue lines the layer saw appended.
class DryRunReport : public PassObserver {
 public:
  DryRunReport(CopyOnWriteFileSystem& layer, DosFileSystem& files,
               Console& console)
      : layer_(layer),
        files_(files),
        console_(console),
        nodeDirectory_(layer.CurrentDirectory()) {}

  void QueueRelayed(const RunState& state) override {
    // Appends made before the queue is handled are dropped, so they are not shown under the next
    // message.
    layer_.TakeAppends();
    std::string queue = files_.HostName(kQueueFileName);
    std::optional<std::string> mail = files_.HostPath(state.settings.MAIL);
    bool rewritten = false;
    // Any change to the queue file means it was rewritten; a file created straight in the MAIL
    // directory is a queued file that arrived, and its base name up to the dot is the number of
    // the message that sends it on, "12.msg" giving "#012".
    for (const CopyOnWriteFileSystem::Change& change : layer_.Changes()) {
      if (change.path == queue) rewritten = true;
      if (change.kind != CopyOnWriteFileSystem::ChangeKind::kCreated || !mail ||
          HostParent(change.path) != TrimChar('R', '/', *mail)) {
        continue;
      }
      std::string base = HostBase(change.path);
      Show("queue " + Shown(queue) + ": a queued file has arrived, message #" +
           PadLeft(base.substr(0, base.find('.')), 3, '0') + " sends it on");
    }
    if (!rewritten) return;
    std::string text;
    // The queue is read back through the layer, so the lines shown are those the run left in it.
    layer_.ReadFile(queue, text);
    std::vector<std::string> lines = TextLines(text);
    Show("queue " + Shown(queue) + " rewritten, " + CountText(lines.size()) +
         " waiting:");
    for (const std::string& line : lines)
      Show("  queue " + Shown(queue) + ": " + Printable(line));
  }

  void Loaded(std::uint16_t, const RunState& state) override {
    // Drops what was appended between messages, so Finished shows only this message's lines.
    layer_.TakeAppends();
    const StoredMessage& message = state.currentMessage;
    current_ = Current{};
    current_.toName = NameText(message.header.toUserName);
    current_.addressedTo = GetDestAddress(message);
    current_.isNetmail = message.isNetmail;
    current_.path = message.file ? message.file->hostPath() : message.fileName;
    // The marks made before this message; Finished compares the count with it to tell whether this
    // message was marked.
    current_.marks = state.batch.marks.size();
    // The three paths are taken at the first message, once the settings are read; Finished uses
    // them to keep log and journal appends off the screen and to label queue lines.
    if (logPath_.empty()) {
      logPath_ = files_.HostName(state.settings.LOG);
      journalPath_ = files_.HostName(kJournalFileName);
      queuePath_ = files_.HostName(kQueueFileName);
    }
  }

  void Skipped(std::uint16_t number, const std::string& where) override {
    Show(NumberText(number) + " skipped: " + Shown(where));
  }

  void RouteBusy(Packing what, const NetAddress& route,
                 std::optional<std::uint16_t> keptAs) override {
    std::string text = " -> " + FormatAddress(route) + ": route busy, ";
    // A busy route for the message sets its own line; for its notice it sets only the notice line,
    // saying whether the notice was kept under a number.
    if (what == Packing::kMessage) {
      current_.line = text + "left for the next run";
    } else if (keptAs) {
      current_.notice =
          " notice" + text + "kept for the next run as " + NumberText(*keptAs);
    } else {
      current_.notice = " notice" + text + "not sent";
    }
  }

  void Packed(Packing what, const StoredMessage& packed, const Route& route,
              const std::string& packetPath, const RunState&) override {
    std::string_view flavour = Flavour(packed);
    std::string packet = Shown(files_.HostName(packetPath));
    std::string hop = " -> " + FormatAddress(route.address) +
                      (route.zoneGate ? " (zone gate) " : " ") +
                      std::string(flavour) + " " + packet + ": packed";
    // A packed notice fills only the notice line and leaves packed false, so the message itself is
    // reported on its own terms.
    if (what == Packing::kNotice) {
      current_.notice = " notice to " + NameText(packed.header.toUserName) +
                        " @ " + FormatAddress(packed.destAddress) + hop;
      return;
    }
    current_.line = std::string(current_.isNetmail ? "" : " echomail") +
                    " to " + FormatAddress(packed.destAddress) + hop;
    current_.packed = true;
    current_.destination = packed.destAddress;
  }

  void Finished(std::uint16_t number, const RunState& state) override {
    std::vector<CopyOnWriteFileSystem::Appended> appends = layer_.TakeAppends();
    // A mark added since Loaded is this message's, so the last mark tells whether it is removed.
    bool marked = state.batch.marks.size() > current_.marks;
    bool killed = marked && state.batch.marks.back().remove;
    std::string line = current_.line;
    if (current_.packed) {
      std::string toName = NameText(state.currentMessage.header.toUserName);
      // The addressee as loaded against the one now in hand shows a rename made on the way.
      if (toName != current_.toName) {
        line += ", addressee renamed \"" + current_.toName + "\" -> \"" +
                toName + "\"";
      }
      // Only netmail is compared with its loaded address for a readdressing.
      if (current_.isNetmail &&
          !SameAddress(current_.destination, current_.addressedTo)) {
        line += ", readdressed from " + FormatAddress(current_.addressedTo);
      }
      line += killed ? ", message killed" : ", message kept, marked sent";
    } else if (line.empty() && marked) {
      line = " held by NAMES: stays in " + Shown(current_.path);
    }
    // Nothing packed, held or busy: the message is only counted, for the summary.
    if (line.empty()) {
      ++leftAlone_;
      return;
    }
    std::string number3 = NumberText(number);
    console_.ToColumnOne();
    Show(number3 + line);
    for (const CopyOnWriteFileSystem::Appended& append : appends) {
      // Log and journal appends are left out; queue appends are labelled "queue", all others
      // "list", with any password hidden.
      if (append.path == logPath_ || append.path == journalPath_) continue;
      std::string what = append.path == queuePath_ ? "  queue " : "  list ";
      for (const std::string& text : TextLines(append.text))
        Show(what + Shown(append.path) + ": " +
             Printable(WithoutPassword(text)));
    }
    if (!current_.notice.empty()) Show(number3 + current_.notice);
  }

  // After the run: what it would leave changed on the disk, and its code.
  void Summary(int exitCode) {
    console_.ToColumnOne();
    // The layer's changes against the disk for the whole run, not for one message.
    std::vector<CopyOnWriteFileSystem::Change> changes = layer_.Changes();
    if (changes.empty()) {
      Show("Dry run: a run would change no file.");
    } else {
      Show("Dry run: a run would leave these changes:");
    }
    for (const CopyOnWriteFileSystem::Change& change : changes) {
      std::string size = " (" + std::to_string(change.size) + " bytes)";
      switch (change.kind) {
        case CopyOnWriteFileSystem::ChangeKind::kCreated:
          Show("  created " + Shown(change.path) + size);
          break;
        case CopyOnWriteFileSystem::ChangeKind::kChanged:
          Show("  changed " + Shown(change.path) + size);
          break;
        case CopyOnWriteFileSystem::ChangeKind::kRemoved:
          Show("  removed " + Shown(change.path));
          break;
        case CopyOnWriteFileSystem::ChangeKind::kDirectoryCreated:
          Show("  created directory " + Shown(change.path));
          break;
      }
    }
    if (leftAlone_ > 0) {
      Show("Dry run: " + std::to_string(leftAlone_) +
           (leftAlone_ == 1 ? " message not for routing is left as it is."
                            : " messages not for routing are left as they "
                              "are."));
    }
    Show("Dry run: nothing was written; a run would exit with " +
         LongToText(exitCode) + ".");
    console_.Flush();
  }

 private:
  // What the message in hand came to so far.
  struct Current {
    std::string toName;      // the addressee as loaded
    NetAddress addressedTo;  // the address as loaded
    NetAddress destination;  // where it was packed for
    bool isNetmail = true;
    std::string path;       // the message file's host path
    std::size_t marks = 0;  // messages marked before this one
    bool packed = false;
    std::string line;    // what became of it, after its number
    std::string notice;  // what became of its notice, after its number
  };

  static std::string CountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
  }

  // A host path below the node directory relative to it, others in full.
  std::string Shown(const std::string& path) const {
    // The slash is added so that a node directory "/node" does not match "/node2/x";
    // "/node/out/a.pkt" is shown as "out/a.pkt".
    std::string prefix = nodeDirectory_;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
  }

  void Show(const std::string& line) { console_.WriteLine(line); }

  CopyOnWriteFileSystem& layer_;
  DosFileSystem& files_;
  Console& console_;
  std::string nodeDirectory_;
  std::string logPath_;
  std::string journalPath_;
  std::string queuePath_;
  Current current_;
  // Messages that finished with nothing to show.
  long leftAlone_ = 0;
};

}  // namespace

int DryRun(RunOptions options, HostFileSystem& disk, DriveMap drives,
           Console& console, const Clock& clock, Process& process) {
  // Every write of the run goes to this layer over the disk, and the run's DOS names map onto it
  // as onto the disk.
  CopyOnWriteFileSystem layer(disk, clock);
  DosFileSystem files(layer, std::move(drives));
  Platform platform{files, console, clock, process};
  DryRunReport report(layer, files, console);
  console.WriteLine(
      "Dry run: nothing is written; the lines beginning \"#\" and \"queue\" "
      "tell what a run would do.");
  // Options came by value, so the observer is set only for this run.
  options.observer = &report;
  // The run takes the same steps as a real one; the report hears each message through the
  // observer.
  int code = RunKelvarin(options, platform);
  // The summary comes after the run's own output, and the code is returned as the run would give
  // it.
  report.Summary(code);
  return code;
}

}  // namespace kelvarin
