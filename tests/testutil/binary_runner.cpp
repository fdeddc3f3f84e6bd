#include "testutil/binary_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kelvarin {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace

bool HaveFaketime() { return ::access("/usr/bin/faketime", X_OK) == 0; }

BinaryResult RunBinary(const BinaryRun& run) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (name == "TZ" || name == "NO_COLOR" ||
        name.starts_with("KELVARIN_DRIVE_"))
      continue;
    env[name] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : run.environment) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }

  std::vector<std::string> argv;
  if (run.fakeTime) {
    env["NO_FAKE_STAT"] = "1";
    // The sanitizer runtime wants to be first in the preload order, which
    // faketime's own library takes.
    std::string& asan = env["ASAN_OPTIONS"];
    asan += asan.empty() ? "" : ":";
    asan += "verify_asan_link_order=0";
    argv = {"/usr/bin/faketime", "-f", *run.fakeTime};
  }
  argv.push_back(run.program.value_or(KELVARIN_BINARY));
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());

  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> argvPtrs, envPtrs;
  for (std::string& a : argv) argvPtrs.push_back(a.data());
  argvPtrs.push_back(nullptr);
  for (std::string& e : envText) envPtrs.push_back(e.data());
  envPtrs.push_back(nullptr);

  char outName[] = "/tmp/kelvarin-out-XXXXXX";
  char errName[] = "/tmp/kelvarin-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());

  BinaryResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, argvPtrs[0], &actions, nullptr, argvPtrs.data(),
                  envPtrs.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  result.out = Slurp(outName);
  result.err = Slurp(errName);
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

}  // namespace kelvarin
