#include "platform/dos/text_appends.h"

#include <algorithm>

#include "platform/dos/dos_fs.h"
#include "platform/dos/io_stop.h"

namespace kelvarin {

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Whether the file of `size` bytes ends with LF (or is empty).
bool EndsWithLine(DosFile& file, std::uint64_t size) {
  return size == 0 || file.ReadAt(size - 1, 1) == "\n";
}

// Cuts a run of NUL bytes off the end of the file; gives the new size.
std::uint64_t CutNulTail(DosFile& file, std::uint64_t size) {
  // Read backwards a block at a time until a byte that is not NUL.
  constexpr std::uint64_t kBlock = 4096;
  std::uint64_t end = size;
  while (end > 0) {
    std::uint64_t start = end > kBlock ? end - kBlock : 0;
    std::string block =
        file.ReadAt(start, static_cast<std::size_t>(end - start));
    std::size_t last = block.find_last_not_of('\0');
    if (last != std::string::npos) {
      end = start + last + 1;
      break;
    }
    end = start;
  }
  if (end != size) file.Truncate(end);
  return end;
}

// Appends `text` (whole lines) to `file` of `size` bytes with one write,
// after CR LF when the file does not end with a whole line; a failed write
// is taken back to `size`.
void AppendText(DosFile& file, std::uint64_t& size, bool& endsWithLine,
                std::string& text) {
  if (!endsWithLine) text.insert(0, "\r\n");
  try {
    file.Append(text);
  } catch (const IoStop&) {
    try {
      file.Truncate(size);
    } catch (const IoStop&) {
      // The failed append is the one to report.
    }
    throw;
  }
  size += text.size();
  endsWithLine = true;
}

// Lines gathered for one file beyond this are written at once.
constexpr std::size_t kMaxPendingBytes = 1 << 20;

}  // namespace

TextAppends::TextAppends(DosFileSystem& files) : files_(files) {}

TextAppends::~TextAppends() {
  try {
    FlushLines();
  } catch (...) {
    // Nothing to stop any more (a file error, or out of memory): the run
    // has ended.
  }
}

TextAppends::KeptOpen& TextAppends::FileOf(std::string_view name) {
  auto kept =
      std::find_if(kept_.begin(), kept_.end(),
                   [&](const KeptOpen& item) { return item.name == name; });
  if (kept != kept_.end()) {
    kept->lastUse = ++useClock_;
    return *kept;
  }
  if (kept_.size() >= std::max<std::size_t>(1, capacity_))
    CloseLeastRecentlyUsed();
  KeptOpen opened{std::string(name), files_.Open(name, OpenMode::kAppend)};
  opened.lastUse = ++useClock_;
  opened.size = CutNulTail(opened.file, opened.file.Stat().size);
  opened.endsWithLine = EndsWithLine(opened.file, opened.size);
  kept_.push_back(std::move(opened));
  return kept_.back();
}

void TextAppends::AppendLines(std::string_view name,
                              const std::vector<std::string>& lines) {
  KeptOpen& kept = FileOf(name);
  std::string text = JoinLines(lines);
  AppendText(kept.file, kept.size, kept.endsWithLine, text);
  kept.written = true;
}

void TextAppends::AppendLine(std::string_view name, std::string_view line) {
  KeptOpen& kept = FileOf(name);
  // The lines of another file go first, so that the lines waiting are
  // always the newest.
  if (kept.pending.empty()) {
    for (KeptOpen& other : kept_) {
      if (!other.pending.empty()) Flush(other);
    }
  }
  gathered_ += line.size() + 2;
  kept.pending += line;
  kept.pending += "\r\n";
  // A long batch does not gather its whole log in memory.
  if (kept.pending.size() >= kMaxPendingBytes) Flush(kept);
}

void TextAppends::Flush(KeptOpen& kept) {
  if (kept.pending.empty()) return;
  // Not due for Sync: the log is the run's record, not part of what a
  // commit stands on, and reaches the disk in its own time.
  std::string text = std::move(kept.pending);
  kept.pending.clear();
  AppendText(kept.file, kept.size, kept.endsWithLine, text);
}

void TextAppends::FlushLines() {
  for (KeptOpen& kept : kept_) Flush(kept);
}

void TextAppends::TakeBackLines(std::uint64_t mark) {
  if (mark >= gathered_) return;
  for (KeptOpen& kept : kept_) {
    if (kept.pending.empty()) continue;
    std::uint64_t start = gathered_ - kept.pending.size();
    kept.pending.resize(mark > start ? mark - start : 0);
    gathered_ = std::max(mark, start);
    return;
  }
}

std::uint64_t TextAppends::Prepare(std::string_view name) {
  return FileOf(name).size;
}

void TextAppends::CloseLeastRecentlyUsed() {
  auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                 [](const KeptOpen& a, const KeptOpen& b) {
                                   return a.lastUse < b.lastUse;
                                 });
  Flush(*oldest);
  KeptOpen closing = std::move(*oldest);
  kept_.erase(oldest);
  if (closing.written) closedUnsynced_.push_back(closing.file.hostPath());
  closing.file.Close();
}

void TextAppends::Sync() {
  for (KeptOpen& kept : kept_) {
    if (!kept.written) continue;
    kept.file.Sync();
    kept.written = false;
  }
  files_.SyncClosedFiles(closedUnsynced_);
}

std::vector<std::string> TextAppends::UnsyncedPaths() const {
  std::vector<std::string> paths = closedUnsynced_;
  for (const KeptOpen& kept : kept_) {
    if (kept.written) paths.push_back(kept.file.hostPath());
  }
  return paths;
}

void TextAppends::MarkSynced() {
  for (KeptOpen& kept : kept_) kept.written = false;
  closedUnsynced_.clear();
}

void TextAppends::CloseAll() {
  FlushLines();
  std::vector<KeptOpen> closing = std::move(kept_);
  kept_.clear();
  for (KeptOpen& kept : closing) kept.file.Close();
}

void TextAppends::Close(const std::string& hostPath) {
  for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
    if (kept->file.hostPath() != hostPath) continue;
    Flush(*kept);
    // What was appended is due at the next sync, which will not see this
    // file any more: it is synced now.
    KeptOpen closing = std::move(*kept);
    kept_.erase(kept);
    if (closing.written) closing.file.Sync();
    closing.file.Close();
    return;
  }
}

}  // namespace kelvarin
