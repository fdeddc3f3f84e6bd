// A fresh real directory per test; kept when the test fails.
#pragma once

#include <map>
#include <string>

namespace kelvarin {

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory, making its parents.
  void Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDirectory(const std::string& relative) const;
  // Every entry below the directory by relative path: a file's contents, or
  // "<directory>", with modification times in nanoseconds after a tab, so
  // that a run that changed nothing leaves an equal snapshot.
  std::map<std::string, std::string> Snapshot() const;

 private:
  std::string path_;
};

}  // namespace kelvarin
