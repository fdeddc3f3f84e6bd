/*
 * Starts programs for end-to-end tests through posix_spawn, each in a process group of its own,
 * with a filtered environment, optional prlimit and faketime prefixes, and standard output and
 * error captured in temporary files. RunBinary goes Spawn, then Wait with a deadline, then Kill on
 * timeout, then Collect, which reads and deletes the files. BackgroundProgram holds the same
 * Spawned state between its constructor and Stop. The wrapper builders check their tools by
 * running a short program through RunBinary itself, so a probe pays one spawn each call.
 */
#include "testutil/binary_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testutil/temp_dir.h"

// The test process's own environment; Spawn copies it as the base of each run's environment.
extern char** environ;

namespace kelvarin {

bool HaveFaketime() { return ::access("/usr/bin/faketime", X_OK) == 0; }

namespace {

// Whether strace runs here: it needs ptrace, which a container may forbid.
bool StraceWorks() {
  if (::access("/usr/bin/strace", X_OK) != 0) return false;
  // Runs /bin/true under the same strace options the wrappers use; a nonzero exit means strace
  // could not attach here.
  BinaryResult tried = RunBinary(
      {.directory = "/",
       .program = "/bin/true",
       .wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"}});
  return tried.exitCode == 0;
}

}  // namespace

std::vector<std::string> FailSyscallsOn(const std::string& path,
                                        const std::string& syscalls,
                                        const std::string& error,
                                        const std::string& when) {
  // -P limits tracing to calls touching `path`, and the trace goes to /dev/null. For path "/x",
  // syscalls "fsync" and error "EIO", the last word is "inject=fsync:error=EIO".
  std::vector<std::string> wrapper = {
      "/usr/bin/strace", "-f",          "-qq", "-o", "/dev/null", "-P", path,
      "-e",              "trace=" + syscalls,
      "-e",              "inject=" + syscalls + ":error=" + error};
  // The condition joins the inject word, as in "inject=fsync:error=EIO:when=2".
  if (!when.empty()) wrapper.back() += ":when=" + when;
  // An empty wrapper is the signal to skip; run as is, the program would go untraced.
  if (!StraceWorks()) return {};
  return wrapper;
}

std::vector<std::string> TraceSyscalls(const std::string& output,
                                       const std::string& syscalls) {
  if (!StraceWorks()) return {};
  return {"/usr/bin/strace", "-f", "-qq", "-o", output, "-e",
          "trace=" + syscalls};
}

std::vector<std::string> SignalOnSyscall(const std::string& path,
                                         const std::string& syscalls,
                                         const std::string& signal, int when) {
  // Reuses the -P and trace words and overwrites only the inject word, so "EIO" never reaches
  // strace. With signal "TERM" and when 3 it becomes "inject=fsync:signal=TERM:when=3".
  std::vector<std::string> wrapper = FailSyscallsOn(path, syscalls, "EIO");
  if (wrapper.empty()) return wrapper;
  wrapper.back() = "inject=" + syscalls + ":signal=" + signal +
                   ":when=" + std::to_string(when);
  return wrapper;
}

std::optional<std::vector<std::string>> Unprivileged(
    const std::string& directory) {
  // An empty wrapper, unlike nullopt, means the run may go ahead unchanged.
  if (::geteuid() != 0) return std::vector<std::string>{};
  constexpr uid_t kNobody = 65534;
  namespace fs = std::filesystem;
  std::error_code error;
  // The directory first, then every entry under it; lchown changes links themselves rather than
  // their targets, and any failure gives nullopt.
  if (::chown(directory.c_str(), kNobody, kNobody) != 0) return std::nullopt;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(directory, error)) {
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
      return std::nullopt;
  }
  std::vector<std::string> wrapper = {"/usr/bin/setpriv", "--reuid=65534",
                                      "--regid=65534", "--clear-groups"};
  if (::access(wrapper[0].c_str(), X_OK) != 0) return std::nullopt;
  // The program must be reachable for that user: the build tree may not be.
  BinaryResult tried = RunBinary({.directory = directory,
                                  .arguments = {"-x", KELVARIN_BINARY},
                                  .program = "/usr/bin/test",
                                  .wrapper = wrapper});
  // `test -x` run as that user fails when the binary lies on a path it cannot search.
  if (tried.exitCode != 0) return std::nullopt;
  return wrapper;
}

namespace {

// A spawned program: its process group, and the files its output goes to.
struct Spawned {
  // -1 when posix_spawn failed; Wait and Kill treat any pid not above 0 as not started.
  pid_t pid = -1;
  std::string outName;
  std::string errName;
};

Spawned Spawn(const BinaryRun& run) {
  // A map keeps one value per name, so run.environment entries replace inherited ones, and the
  // block handed to the program comes out sorted.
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

  // The final order is wrapper, prlimit, faketime, program, arguments: with fileSizeLimit 1024 and
  // a fake time T that is [wrapper..., prlimit, --fsize=1024, --, faketime, -f, T, program,
  // args...], so the limits cover faketime and the program, and a strace wrapper sees them all.
  std::vector<std::string> argv = run.wrapper;
  std::vector<std::string> limits;
  if (run.fileSizeLimit)
    limits.push_back("--fsize=" + std::to_string(*run.fileSizeLimit));
  if (run.openFileLimit)
    limits.push_back("--nofile=" + std::to_string(*run.openFileLimit));
  if (run.addressSpaceLimit)
    limits.push_back("--as=" + std::to_string(*run.addressSpaceLimit));
  if (!limits.empty()) {
    argv.push_back("/usr/bin/prlimit");
    argv.insert(argv.end(), limits.begin(), limits.end());
    argv.push_back("--");
  }
  if (run.fakeTime) {
    env["NO_FAKE_STAT"] = "1";
    // The sanitizer runtime wants to be first in the preload order, which
    // faketime's own library takes.
    std::string& asan = env["ASAN_OPTIONS"];
    // The colon goes in only after existing options: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    asan += asan.empty() ? "" : ":";
    asan += "verify_asan_link_order=0";
    argv.insert(argv.end(), {"/usr/bin/faketime", "-f", *run.fakeTime});
  }
  argv.push_back(run.program.value_or(KELVARIN_BINARY));
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());

  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  // The pointers refer into argv and envText, which must stay unchanged until posix_spawn returns.
  std::vector<char*> argvPtrs, envPtrs;
  // posix_spawn uses argvPtrs[0] as the path to run without searching PATH, so the first word must
  // be a path.
  for (std::string& a : argv) argvPtrs.push_back(a.data());
  argvPtrs.push_back(nullptr);
  for (std::string& e : envText) envPtrs.push_back(e.data());
  envPtrs.push_back(nullptr);

  // Closed on exec: the run gets them as its standard output and error
  // only.
  char outName[] = "/tmp/kelvarin-out-XXXXXX";
  char errName[] = "/tmp/kelvarin-err-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so these arrays hold the real names handed on in
  // Spawned.
  int outFd = ::mkostemp(outName, O_CLOEXEC);
  int errFd = ::mkostemp(errName, O_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With the streams closed the temporary files receive nothing, and Collect returns empty output.
  if (run.closedStandardStreams) {
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    // Standard input reads end of file at once rather than anything of the test process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  }
  // Nothing else of the test process goes with it, so that the descriptors
  // it starts with are the same under any test runner.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
  // A group of its own, so a stop reaches what the program started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child's own PID its group ID, which is what kill(-pid, ...) in Kill
  // addresses.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  Spawned spawned{-1, outName, errName};
  pid_t pid = 0;
  // On failure the temporary files still exist; Collect removes them.
  if (posix_spawn(&pid, argvPtrs[0], &actions, &attributes, argvPtrs.data(),
                  envPtrs.data()) == 0) {
    spawned.pid = pid;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  return spawned;
}

// Waits up to `seconds` for the program to end; the exit code, or -1 when it
// was killed or did not start.
int Wait(pid_t pid, double seconds) {
  if (pid <= 0) return -1;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Death by a signal gives -1 like a failed start.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A waitpid error, such as a child already reaped, also ends with -1.
    if (done < 0) return -1;
    // -2 means still running at the deadline; only Kill and RunBinary act on it.
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ends the program and its group: SIGTERM, then SIGKILL when it lingers.
int Kill(pid_t pid) {
  if (pid <= 0) return -1;
  ::kill(-pid, SIGTERM);
  // Five seconds of grace; an exit within them returns its real code.
  int code = Wait(pid, 5);
  if (code == -2) {
    ::kill(-pid, SIGKILL);
    // This wait reaps the child after SIGKILL; the code reported stays -1.
    Wait(pid, 60);
    code = -1;
  }
  return code;
}

BinaryResult Collect(int exitCode, const Spawned& spawned) {
  BinaryResult result;
  result.exitCode = exitCode;
  // Read before unlinking, so a run killed partway still shows what it wrote.
  result.out = ReadFileBytes(spawned.outName);
  result.err = ReadFileBytes(spawned.errName);
  ::unlink(spawned.outName.c_str());
  ::unlink(spawned.errName.c_str());
  return result;
}

}  // namespace

BinaryResult RunBinary(const BinaryRun& run) {
  Spawned spawned = Spawn(run);
  int code = Wait(spawned.pid, run.timeoutSeconds);
  if (code == -2) {
    Kill(spawned.pid);
    code = -1;
  }
  BinaryResult result = Collect(code, spawned);
  // The note is added only for a started run whose code is -1 and whose standard error is empty,
  // which also covers a run ended by a signal of its own.
  if (spawned.pid > 0 && code == -1 && result.err.empty())
    result.err = "(killed after " + std::to_string(run.timeoutSeconds) + " s)";
  return result;
}

BackgroundProgram::BackgroundProgram(const BinaryRun& run) {
  Spawned spawned = Spawn(run);
  pid_ = spawned.pid;
  outName_ = spawned.outName;
  errName_ = spawned.errName;
}

BackgroundProgram::~BackgroundProgram() {
  // Stop clears outName_, so a stopped object is not stopped again here; after a failed spawn the
  // names are still set, and Stop removes the files.
  if (!outName_.empty()) Stop();
}

BinaryResult BackgroundProgram::Stop() {
  int code = Kill(pid_);
  pid_ = -1;
  // Collect uses only the names, so the PID passed is irrelevant.
  BinaryResult result = Collect(code, Spawned{-1, outName_, errName_});
  outName_.clear();
  errName_.clear();
  return result;
}

}  // namespace kelvarin
