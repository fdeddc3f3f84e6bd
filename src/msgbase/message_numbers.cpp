#include "msgbase/message_numbers.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/dos/file_exists.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::size_t kNumberCount = 65536;

}  // namespace

void Clear(MessageNumberSet& set) {
  set.entries.clear();
  set.highestNumber = 0;
}

void Add(std::uint16_t number, MessageNumberSet& set) {
  set.entries.push_back(number);
  std::push_heap(set.entries.begin(), set.entries.end(), std::greater<>());
  if (number > set.highestNumber) set.highestNumber = number;
}

std::uint16_t TakeLowest(MessageNumberSet& set) {
  std::pop_heap(set.entries.begin(), set.entries.end(), std::greater<>());
  std::uint16_t lowest = set.entries.back();
  set.entries.pop_back();
  return lowest;
}

bool IsEmpty(const MessageNumberSet& set) { return set.entries.empty(); }

std::optional<std::uint16_t> MessageNumberOf(std::string_view fileName) {
  std::string_view digits = fileName.substr(0, fileName.find('.'));
  // The pass opens a message by its number written without leading zeros, so
  // only names written that way can be opened again; "05.MSG" or "README.MSG"
  // would be read as another message or as a missing file.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value >= kNumberCount) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> NextFreeNumber(
    MessageNumberSet& set, std::string_view mailDirectory, DosFileSystem& files,
    const std::function<bool(std::uint16_t)>& taken) {
  for (std::size_t tries = 0; tries < kNumberCount; ++tries) {
    std::uint16_t number = static_cast<std::uint16_t>(set.highestNumber + 1);
    set.highestNumber = number;
    if (taken && taken(number)) continue;
    if (!FileExists(std::string(mailDirectory) + LongToText(number) + ".MSG",
                    files)) {
      return number;
    }
  }
  return std::nullopt;
}

void ScanMessageDirectory(std::string_view mailDirectory, MessageNumberSet& set,
                          DosFileSystem& files) {
  Clear(set);
  std::string pattern(mailDirectory);
  pattern += "*.msg";
  // Host names differ in case where DOS names do not, so 5.MSG and 5.msg can
  // both exist; each number is handed over once, because the pass deletes a
  // killed message and a second turn on it would find the file missing.
  std::vector<bool> seen(kNumberCount, false);
  // A mail directory that cannot be read must not look empty: the run
  // would report no mail while mail waits.
  files.ListOrStop(mailDirectory);
  files.SearchEach(pattern, kAttrArchive, [&](const FoundEntry& entry) {
    if (entry.isDirectory) return;
    std::optional<std::uint16_t> number = MessageNumberOf(entry.name);
    if (!number || seen[*number]) return;
    seen[*number] = true;
    Add(*number, set);
  });
}

}  // namespace kelvarin
