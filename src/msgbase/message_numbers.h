// The numbers of the stored messages, handed out lowest first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos/dos_fs.h"

namespace kelvarin {

// A min-heap of message numbers. The same number may be added twice.
struct MessageNumberSet {
  std::vector<std::uint16_t>
      entries;  // heap order: entries[(k-1)/2] <= entries[k]
  std::uint16_t highestNumber =
      0;  // largest added since Clear; never lowered by taking
};

void Clear(MessageNumberSet& set);
void Add(std::uint16_t number, MessageNumberSet& set);
// Removes and returns the smallest number; the set must not be empty.
std::uint16_t TakeLowest(MessageNumberSet& set);
bool IsEmpty(const MessageNumberSet& set);

// The message number a file name stands for: the part before the first "."
// is a decimal number from 0 to 65535 without leading zeros ("124.MSG" is
// 124; "05.MSG", "README.MSG" and "70000.MSG" are none).
std::optional<std::uint16_t> MessageNumberOf(std::string_view fileName);

// The next number above the highest one (wrapping after 65535) that no
// message file in the mail directory (a path ending in "\") has and that
// `taken`, when given, does not claim; `highestNumber` becomes it, but the
// number is not added. nullopt when every number is taken. A new message
// gets it, so that none is ever written over.
std::optional<std::uint16_t> NextFreeNumber(
    MessageNumberSet& set, std::string_view mailDirectory, DosFileSystem& files,
    const std::function<bool(std::uint16_t)>& taken = {});

// Clears the set and adds the number of every message file ("*.msg") in the
// mail directory (a path ending in "\"), each number once.
void ScanMessageDirectory(std::string_view mailDirectory, MessageNumberSet& set,
                          DosFileSystem& files);

}  // namespace kelvarin
