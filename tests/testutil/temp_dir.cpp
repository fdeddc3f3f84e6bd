/*
 * Gives each test a fresh directory made by mkdtemp in the system temporary directory, with
 * helpers that write, read and list files below it. On destruction the directory is removed,
 * unless the test has failed, when it is kept and its path printed. Snapshot joins each entry's
 * contents with its modification time, so two snapshots are equal only when nothing changed.
 */
#include "testutil/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvarin {

namespace fs = std::filesystem;

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

ScopedTempDir::ScopedTempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "kelvarin-test-XXXXXX").string();
  // On failure the test is marked failed and path_ keeps the pattern with its XXXXXX.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "Test data has been left in %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  // Owner permissions are added first so that remove_all can enter a directory a test made
  // read-only; errors are ignored.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void ScopedTempDir::Write(const std::string& relative,
                          const std::string& contents) const {
  fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << contents;
}

std::string ScopedTempDir::Read(const std::string& relative) const {
  return ReadFileBytes((fs::path(path_) / relative).string());
}

bool ScopedTempDir::Exists(const std::string& relative) const {
  return fs::exists(fs::path(path_) / relative);
}

void ScopedTempDir::MakeDirectory(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

std::map<std::string, std::string> ScopedTempDir::Snapshot() const {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path_)) {
    std::string relative = fs::relative(entry.path(), path_).string();
    // Keys are paths relative to the directory, e.g. "mail/1.MSG".
    std::string& shown = entries[relative];
    shown = entry.is_directory() ? "<directory>" : Read(relative);
    // A file "hello" written at count 1700 shows as "hello\t1700"; a directory as "<directory>\t"
    // and its count.
    shown += "\t" + std::to_string(entry.last_write_time()
                                        .time_since_epoch()
                                        .count());
  }
  return entries;
}

}  // namespace kelvarin
