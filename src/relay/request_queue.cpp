#include "relay/request_queue.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "msgbase/compose.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/io_stop.h"
#include "routing/file_lists.h"
#include "support/date_time.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The text of the messages that carry the files.
constexpr std::string_view kRelayText = "Your file(s)....";
constexpr std::size_t kSubjectRoom = 71;

// The name a queued word is looked up by in the INBOUND directory: its name
// (at most 8 characters) and extension alone, taken literally, as the attach
// list of the relayed message takes them. A path must not reach outside
// INBOUND, and a request for "*.*" must not collect every file there for one
// point. A name holding a subject separator is none either: the relayed
// message's subject would be split there and name another file. Empty when
// the word gives no such name.
std::string InboundName(std::string_view queuedWord) {
  FileSpec fileSpec = SplitFileName(queuedWord);
  std::string name = fileSpec.name + fileSpec.extension;
  if (name.empty() || name.front() == '.' || HasWildcards(name) ||
      name.find_first_of(kSubjectSeparators) != std::string::npos) {
    return {};
  }
  return name;
}

// An arrived line and the number of the message that relays its file.
struct RelayedLine {
  std::string line;
  std::uint16_t number = 0;
};

// The next free message number (NextFreeNumber), not one a line relayed in
// this pass already has.
std::optional<std::uint16_t> NextMessageNumber(
    MessageNumberSet& numbers, const std::vector<RelayedLine>& relayed,
    const ControlConfig& settings, DosFileSystem& files) {
  return NextFreeNumber(numbers, settings.MAIL, files, [&](std::uint16_t n) {
    return std::ranges::any_of(
        relayed, [n](const RelayedLine& r) { return r.number == n; });
  });
}

}  // namespace

// Unlike a control file, the queue does not end at a Ctrl-Z: a queued name
// holding one must not cost every line behind it.
std::vector<std::string> QueueLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool QueuedFileArrived(std::string_view queuedWord, std::string_view inbound,
                       DosFileSystem& files) {
  std::string name = InboundName(queuedWord);
  if (name.empty()) return false;
  std::optional<HostStat> stat = files.Stat(std::string(inbound) + name);
  return stat && stat->kind == HostKind::kFile;
}

void Clear(LineQueue& queue) { queue.lines.clear(); }

bool IsEmpty(const LineQueue& queue) { return queue.lines.empty(); }

void Add(std::string_view line, LineQueue& queue) {
  queue.lines.emplace_back(line);
  std::push_heap(queue.lines.begin(), queue.lines.end(), std::greater<>());
}

std::string TakeLowest(LineQueue& queue) {
  std::pop_heap(queue.lines.begin(), queue.lines.end(), std::greater<>());
  std::string lowest = std::move(queue.lines.back());
  queue.lines.pop_back();
  return lowest;
}

void QueueFileRequests(const StoredMessage& message,
                       const NetAddress& requester, Platform& platform) {
  std::string subject = SubjectText(message);
  std::string prefix = FormatAddress(requester) + " ";
  std::vector<std::string> lines;
  for (std::size_t i = 1, n = WordCount(subject); i <= n; ++i) {
    std::string word = ExtractWords(i, 1, subject);
    // A control character would end or split the line in the queue.
    if (word.starts_with("!") || HasControlCharacter(word)) continue;
    lines.push_back(prefix + word + " " +
                    DateTimeText(platform.clock.Now(), false, 0));
  }
  platform.files.AppendLines(kQueueFileName, lines);
}

void RelayRequestQueue(MessageNumberSet& messageNumbers,
                       const ControlConfig& settings,
                       const NetAddress& ourAddress, StoredMessage& message,
                       FileJournal& journal, Platform& platform) {
  RelayRequestQueue(messageNumbers, settings,
                    Networks(ourAddress, {settings.OUTBOUND, ourAddress.zone}),
                    message, journal, platform);
}

void RelayRequestQueue(MessageNumberSet& messageNumbers,
                       const ControlConfig& settings, const Networks& networks,
                       StoredMessage& message, FileJournal& journal,
                       Platform& platform) {
  DosFileSystem& files = platform.files;
  std::string queueText = files.ReadFile(kQueueFileName);
  LineQueue arrived;
  LineQueue waiting;
  // Lines are kept whole, however long: a cut line would await a file name
  // that never comes. A line holding a control character (left by an older
  // run or an editor) names no file that can be sent, and is not written
  // back.
  for (const std::string& line : QueueLines(queueText)) {
    if (HasControlCharacter(line)) continue;
    bool hasArrived =
        QueuedFileArrived(ExtractWords(2, 1, line), settings.INBOUND, files);
    Add(line, hasArrived ? arrived : waiting);
  }

  // Each arrived file gets its message number before the queue is
  // rewritten: when every number is taken, its line keeps waiting. No number
  // comes free during the pass, so the search stops at the first failure.
  std::vector<RelayedLine> relayed;
  bool numbersLeft = true;
  while (!IsEmpty(arrived)) {
    std::string line = TakeLowest(arrived);
    std::optional<std::uint16_t> number;
    if (numbersLeft) {
      number = NextMessageNumber(messageNumbers, relayed, settings, files);
      numbersLeft = number.has_value();
    }
    if (number) {
      relayed.push_back({std::move(line), *number});
    } else {
      Add(line, waiting);
    }
  }

  std::vector<std::string> stillWaiting;
  while (!IsEmpty(waiting)) stillWaiting.push_back(TakeLowest(waiting));
  std::string waitingText;
  for (const std::string& line : stillWaiting) waitingText += line + "\r\n";
  // Nothing arrived and the queue already reads as it would be rewritten:
  // it stays as it is.
  if (relayed.empty() && waitingText == queueText) return;

  // The relay is one transaction of the journal: a stop before its commit
  // takes back the scratch file and the messages written (a half-written
  // one included), so the next run relays each file exactly once; after
  // it, the rename is completed. The undo records of all its files go to
  // disk in one write before the first file is made, and the files in one
  // sync of their file systems before the commit.
  std::string scratch = files.WritePath(kQueueScratchName);
  std::vector<std::string> created{std::string(kQueueScratchName)};
  journal.BeforeChange(scratch, true, 0, "");

  struct NewMessage {
    std::string fileName;
    std::string bytes;
    std::uint16_t number;
  };
  std::vector<NewMessage> messages;
  for (const auto& [line, number] : relayed) {
    NetAddress requester = ParseAddressText(ExtractWords(1, 1, line));
    // A point of ours in another network gets its file from our address
    // there.
    const NetAddress& ourAddress = networks.OurAddressFor(requester);
    std::string fromName =
        std::string(ProgramName) + " on " + FormatAddress(ourAddress);
    // The subject names the file that arrived: the INBOUND directory and the
    // name it was found by, not the path the point asked for. Where that does
    // not fit the field, or INBOUND holds a character that separates the
    // words of a subject (a host path with a blank), the name alone does, as
    // the attach list looks it up in INBOUND by its name anyway; split, the
    // path would be packed as the name of a file of its own.
    std::string name = InboundName(ExtractWords(2, 1, line));
    std::string subject = settings.INBOUND + name;
    if (subject.size() > kSubjectRoom ||
        settings.INBOUND.find_first_of(kSubjectSeparators) !=
            std::string::npos) {
      subject = name;
    }
    ComposeMessage(fromName, "File Requestor", subject, ourAddress, requester,
                   platform.clock.Now(), message);
    AppendText(kRelayText, message);
    AppendText(std::string(1, '\0'), message);
    message.fileName = settings.MAIL + LongToText(number) + ".MSG";
    SetAttribute(kPrivate | kFileAttached | kKillSent, true, message);
    std::array<std::uint8_t, kMessageHeaderSize> header =
        EncodeHeader(message.header);
    std::string bytes(header.begin(), header.end());
    bytes += message.text;
    journal.BeforeCreate(files.WritePath(message.fileName), bytes);
    messages.push_back({message.fileName, std::move(bytes), number});
  }

  bool committed = false;
  try {
    journal.Flush();
    DosFile scratchFile = files.Open(kQueueScratchName, OpenMode::kReplace);
    scratchFile.WriteAt(0, waitingText);
    scratchFile.Close();
    for (const NewMessage& relayedMessage : messages) {
      // Created, never written over: the number was free when it was
      // chosen, and a file another program put there since is not ours.
      DosFile file = files.Open(relayedMessage.fileName, OpenMode::kCreateNew);
      created.push_back(relayedMessage.fileName);
      file.WriteAt(0, relayedMessage.bytes);
      file.Close();
      Add(relayedMessage.number, messageNumbers);
    }
    files.SyncFileSystems({".", settings.MAIL});
    journal.WillRename(scratch, files.WritePath(kQueueFileName));
    journal.Commit();
    committed = true;
    // One rename replaces the queue, so the waiting lines are never only in
    // the scratch file.
    files.Rename(kQueueScratchName, kQueueFileName);
    journal.CarriedOut();
  } catch (...) {
    // Before the commit, the relay is taken back at once: the scratch file
    // and the messages written go (a half-written one included), and the
    // transaction leaves the journal. Should that fail too, the next run
    // takes it back. After the commit, the next run completes the rename.
    if (!committed) {
      try {
        for (const std::string& name : created) {
          if (files.Stat(name)) files.Remove(name);
        }
        files.SyncDirectories();
        journal.DropUncommitted();
      } catch (const IoStop&) {
        journal.Abandon();
      }
    }
    throw;
  }
}

}  // namespace kelvarin
