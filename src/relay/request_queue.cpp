#include "relay/request_queue.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "msgbase/compose.h"
#include "routing/file_lists.h"
#include "support/date_time.h"
#include "support/file_exists.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The text of the messages that carry the files.
constexpr std::string_view kRelayText = "Your file(s)....";
constexpr std::size_t kSubjectRoom = 71;

std::string SubjectText(const StoredMessage& message) {
  const auto& subject = message.header.subject;
  std::string_view text(subject.data(), subject.size());
  text = text.substr(0, text.find('\0'));
  return TrimChar('B', ' ', TrimChar('B', '\0', text));
}

// Whether the requested file is in the INBOUND directory. The name is taken
// literally, as the attach list of the relayed message takes it: a request
// for "*.*" must not collect every file in INBOUND for one point.
bool HasArrived(std::string_view fileName, std::string_view inbound,
                DosFileSystem& files) {
  FileSpec fileSpec = SplitFileName(fileName);
  std::string literal = fileSpec.name + fileSpec.extension;
  if (literal.empty() || literal.front() == '.' ||
      literal.find_first_of("*?") != std::string::npos) {
    return false;
  }
  std::optional<HostStat> stat = files.Stat(std::string(inbound) + literal);
  return stat && stat->kind == HostKind::kFile;
}

// The next free message number above the highest one.
std::uint16_t NextMessageNumber(MessageNumberSet& numbers,
                                const ControlConfig& settings,
                                DosFileSystem& files) {
  // Never write over an existing message, also when the numbers wrap.
  for (;;) {
    std::uint16_t number =
        static_cast<std::uint16_t>(numbers.highestNumber + 1);
    numbers.highestNumber = number;
    if (!FileExists(settings.MAIL + LongToText(number) + ".MSG", files))
      return number;
  }
}

}  // namespace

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
    if (word.starts_with("!")) continue;
    lines.push_back(prefix + word + " " +
                    DateTimeText(platform.clock.Now(), false, 0));
  }
  platform.files.AppendLines(kQueueFileName, lines);
}

void RelayRequestQueue(MessageNumberSet& messageNumbers,
                       const ControlConfig& settings,
                       const NetAddress& ourAddress, StoredMessage& message,
                       Platform& platform) {
  DosFileSystem& files = platform.files;
  LineQueue arrived;
  LineQueue waiting;
  // Lines are kept whole: a cut line would await a file name that never
  // comes.
  for (const std::string& line :
       files.ReadTextLines(kQueueFileName, kMaxText)) {
    std::string fileName = ExtractWords(2, 1, line);
    Add(line,
        HasArrived(fileName, settings.INBOUND, files) ? arrived : waiting);
  }

  std::vector<std::string> stillWaiting;
  while (!IsEmpty(waiting)) stillWaiting.push_back(TakeLowest(waiting));
  files.CreateTextFile(kQueueScratchName, stillWaiting);

  std::string fromName =
      std::string(ProgramName) + " on " + FormatAddress(ourAddress);
  while (!IsEmpty(arrived)) {
    std::string line = TakeLowest(arrived);
    std::uint16_t number = NextMessageNumber(messageNumbers, settings, files);
    NetAddress requester = ParseAddressText(ExtractWords(1, 1, line));
    std::string fileName = ExtractWords(2, 1, line);
    // The subject names the arrived file with its INBOUND path; where that
    // does not fit the field, the name alone does, as the file is looked up
    // in INBOUND by its name anyway.
    std::string subject = settings.INBOUND + fileName;
    if (subject.size() > kSubjectRoom) subject = fileName;
    ComposeMessage(fromName, "File Requestor", subject, ourAddress, requester,
                   platform.clock.Now(), message);
    AppendText(kRelayText, message);
    AppendText(std::string(1, '\0'), message);
    message.fileName = settings.MAIL + LongToText(number) + ".MSG";
    SetAttribute(kPrivate | kFileAttached | kKillSent, true, message);
    WriteMessage(true, message, files);
    Add(number, messageNumbers);
  }
  // One rename replaces the queue, so the waiting lines are never only in
  // the scratch file.
  files.Rename(kQueueScratchName, kQueueFileName);
}

}  // namespace kelvarin
