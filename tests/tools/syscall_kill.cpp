#include "tools/syscall_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

namespace kelvarin {

namespace {

// Which arguments of a call are worth showing: the paths it names (an `At`
// path is relative to a directory descriptor, shown by the path alone) or
// the descriptor it works on.
enum class Args {
  kNone,
  kPath,          // path in argument 0
  kTwoPaths,      // paths in arguments 0 and 1
  kAtPath,        // path in argument 1
  kAtTwoPaths,    // paths in arguments 1 and 3
  kDescriptor,    // descriptor in argument 0
  kMapDescriptor  // mmap: descriptor in argument 4
};

struct CallInfo {
  long number;
  const char* name;
  Args args;
};

// The calls a run of a C++ program on Linux makes, and a few more; the
// legacy path calls exist on x86-64 only, where glibc still uses some.
constexpr CallInfo kCalls[] = {
    {SYS_read, "read", Args::kDescriptor},
    {SYS_write, "write", Args::kDescriptor},
    {SYS_pread64, "pread64", Args::kDescriptor},
    {SYS_pwrite64, "pwrite64", Args::kDescriptor},
    {SYS_readv, "readv", Args::kDescriptor},
    {SYS_writev, "writev", Args::kDescriptor},
    {SYS_close, "close", Args::kDescriptor},
    {SYS_lseek, "lseek", Args::kDescriptor},
    {SYS_fstat, "fstat", Args::kDescriptor},
    {SYS_fsync, "fsync", Args::kDescriptor},
    {SYS_fdatasync, "fdatasync", Args::kDescriptor},
    {SYS_syncfs, "syncfs", Args::kDescriptor},
    {SYS_ftruncate, "ftruncate", Args::kDescriptor},
    {SYS_fallocate, "fallocate", Args::kDescriptor},
    {SYS_getdents64, "getdents64", Args::kDescriptor},
    {SYS_flock, "flock", Args::kDescriptor},
    {SYS_fcntl, "fcntl", Args::kDescriptor},
    {SYS_ioctl, "ioctl", Args::kDescriptor},
    {SYS_fchmod, "fchmod", Args::kDescriptor},
    {SYS_dup, "dup", Args::kDescriptor},
    {SYS_dup3, "dup3", Args::kDescriptor},
    {SYS_sync, "sync", Args::kNone},
    {SYS_openat, "openat", Args::kAtPath},
    {SYS_newfstatat, "newfstatat", Args::kAtPath},
    {SYS_statx, "statx", Args::kAtPath},
    {SYS_faccessat, "faccessat", Args::kAtPath},
    {SYS_faccessat2, "faccessat2", Args::kAtPath},
    {SYS_unlinkat, "unlinkat", Args::kAtPath},
    {SYS_mkdirat, "mkdirat", Args::kAtPath},
    {SYS_readlinkat, "readlinkat", Args::kAtPath},
    {SYS_utimensat, "utimensat", Args::kAtPath},
    {SYS_fchmodat, "fchmodat", Args::kAtPath},
    {SYS_renameat, "renameat", Args::kAtTwoPaths},
    {SYS_renameat2, "renameat2", Args::kAtTwoPaths},
    {SYS_linkat, "linkat", Args::kAtTwoPaths},
    {SYS_getcwd, "getcwd", Args::kNone},
    {SYS_chdir, "chdir", Args::kPath},
    {SYS_truncate, "truncate", Args::kPath},
    {SYS_execve, "execve", Args::kPath},
    {SYS_mmap, "mmap", Args::kMapDescriptor},
    {SYS_munmap, "munmap", Args::kNone},
    {SYS_mprotect, "mprotect", Args::kNone},
    {SYS_mremap, "mremap", Args::kNone},
    {SYS_brk, "brk", Args::kNone},
    {SYS_madvise, "madvise", Args::kNone},
    {SYS_rt_sigaction, "rt_sigaction", Args::kNone},
    {SYS_rt_sigprocmask, "rt_sigprocmask", Args::kNone},
    {SYS_rt_sigreturn, "rt_sigreturn", Args::kNone},
    {SYS_sigaltstack, "sigaltstack", Args::kNone},
    {SYS_set_tid_address, "set_tid_address", Args::kNone},
    {SYS_set_robust_list, "set_robust_list", Args::kNone},
    {SYS_rseq, "rseq", Args::kNone},
    {SYS_prlimit64, "prlimit64", Args::kNone},
    {SYS_getrandom, "getrandom", Args::kNone},
    {SYS_getpid, "getpid", Args::kNone},
    {SYS_gettid, "gettid", Args::kNone},
    {SYS_getuid, "getuid", Args::kNone},
    {SYS_geteuid, "geteuid", Args::kNone},
    {SYS_kill, "kill", Args::kNone},
    {SYS_tgkill, "tgkill", Args::kNone},
    {SYS_clock_gettime, "clock_gettime", Args::kNone},
    {SYS_gettimeofday, "gettimeofday", Args::kNone},
    {SYS_nanosleep, "nanosleep", Args::kNone},
    {SYS_clock_nanosleep, "clock_nanosleep", Args::kNone},
    {SYS_futex, "futex", Args::kNone},
    {SYS_uname, "uname", Args::kNone},
    {SYS_exit, "exit", Args::kNone},
    {SYS_exit_group, "exit_group", Args::kNone},
    {SYS_clone, "clone", Args::kNone},
    {SYS_wait4, "wait4", Args::kNone},
#if defined(__x86_64__)
    {SYS_arch_prctl, "arch_prctl", Args::kNone},
    {SYS_open, "open", Args::kPath},
    {SYS_creat, "creat", Args::kPath},
    {SYS_stat, "stat", Args::kPath},
    {SYS_lstat, "lstat", Args::kPath},
    {SYS_access, "access", Args::kPath},
    {SYS_unlink, "unlink", Args::kPath},
    {SYS_mkdir, "mkdir", Args::kPath},
    {SYS_rmdir, "rmdir", Args::kPath},
    {SYS_readlink, "readlink", Args::kPath},
    {SYS_chmod, "chmod", Args::kPath},
    {SYS_rename, "rename", Args::kTwoPaths},
    {SYS_link, "link", Args::kTwoPaths},
    {SYS_symlink, "symlink", Args::kTwoPaths},
    {SYS_dup2, "dup2", Args::kDescriptor},
    {SYS_fork, "fork", Args::kNone},
    {SYS_vfork, "vfork", Args::kNone},
    {SYS_time, "time", Args::kNone},
#endif
};

const CallInfo* FindCall(long number) {
  for (const CallInfo& call : kCalls) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

// A NUL-terminated string of the stopped tracee, cut at 256 bytes. It is
// read page by page, so that a string ending just before an unmapped page
// is still read.
std::string TraceeString(pid_t pid, std::uint64_t address) {
  std::string text;
  const long page = ::sysconf(_SC_PAGESIZE);
  while (text.size() < 256) {
    char buffer[256];
    std::size_t toPageEnd = page - address % page;
    std::size_t want = std::min(sizeof buffer, toPageEnd);
    iovec local{buffer, want};
    iovec remote{reinterpret_cast<void*>(address), want};
    ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) return text + "...";
    std::size_t length = ::strnlen(buffer, static_cast<std::size_t>(got));
    text.append(buffer, length);
    if (length < static_cast<std::size_t>(got)) return text;
    address += static_cast<std::uint64_t>(got);
  }
  return text;
}

// "3 = /path/of/the/file" for a descriptor of the stopped tracee.
std::string DescriptorText(pid_t pid, std::uint64_t fd) {
  std::string text = std::to_string(static_cast<int>(fd));
  std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[4096];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length > 0) text += " = " + std::string(target, length);
  return text;
}

std::string Describe(pid_t pid, const __ptrace_syscall_info& info) {
  const long number = static_cast<long>(info.entry.nr);
  const auto* args = info.entry.args;
  auto path = [&](int i) { return "\"" + TraceeString(pid, args[i]) + "\""; };
  const CallInfo* call = FindCall(number);
  if (call == nullptr) return SyscallName(number) + "()";
  std::string shown;
  switch (call->args) {
    case Args::kNone:
      break;
    case Args::kPath:
      shown = path(0);
      break;
    case Args::kTwoPaths:
      shown = path(0) + ", " + path(1);
      break;
    case Args::kAtPath:
      shown = path(1);
      // An empty path with AT_EMPTY_PATH means the descriptor itself.
      if (shown == "\"\"") shown = DescriptorText(pid, args[0]);
      break;
    case Args::kAtTwoPaths:
      shown = path(1) + ", " + path(3);
      break;
    case Args::kDescriptor:
      shown = DescriptorText(pid, args[0]);
      break;
    case Args::kMapDescriptor:
      if (static_cast<int>(args[4]) >= 0) shown = DescriptorText(pid, args[4]);
      break;
  }
  return std::string(call->name) + "(" + shown + ")";
}

// Waits for `pid` until it has ended, so that nothing of it is left.
void Reap(pid_t pid, ProgramResult& result) {
  // The program's other threads are reaped too (a traced thread is reported
  // to the tracer), and the process itself only once they are gone.
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(-1, &status, __WALL);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return;
    if (done != pid) continue;
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      return;
    }
    if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
      return;
    }
    // Still stopped in a trace stop: SIGKILL ends it from there.
  }
}

// The child side: standard streams, directory, tracing, then the program.
// Only async-signal-safe calls between fork and exec.
[[noreturn]] void StartChild(const ProgramRun& run, char* const* argv,
                             char* const* envp) {
  auto openOutput = [](const std::string& name) {
    return ::open(name.empty() ? "/dev/null" : name.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
  };
  int in = ::open("/dev/null", O_RDONLY);
  int out = openOutput(run.outputFile);
  int err = openOutput(run.errorFile);
  if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(err, 2) < 0 || ::chdir(run.directory.c_str()) != 0) {
    ::_exit(126);
  }
  // Nothing else of ours reaches the program (a worker's open result file,
  // say): its descriptors are those of a run started from a shell.
  ::close_range(3, ~0U, 0);
  if (run.openFileLimit > 0) {
    const auto limit = static_cast<rlim_t>(run.openFileLimit);
    const struct rlimit files = {limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
  }
  if (run.killAt && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    ::_exit(125);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

std::string SyscallName(long number) {
  const CallInfo* call = FindCall(number);
  return call ? call->name : "syscall " + std::to_string(number);
}

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  std::vector<std::string> argvText = {run.program};
  argvText.insert(argvText.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> envText = run.environment;
  std::vector<char*> argv, envp;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) StartChild(run, argv.data(), envp.data());

  if (!run.killAt) {
    Reap(pid, result);
    return result;
  }

  // The first stop is the SIGTRAP after exec; a child that could not start
  // ends with its own code instead.
  int status = 0;
  if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
      result.error = "ptrace is not permitted here";
    } else {
      result.error = "the program did not start under ptrace";
    }
    Reap(pid, result);
    return result;
  }
  // EXITKILL: should the tracer die, so does the program. A process the
  // program starts would be traced (and reported) rather than run free.
  long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                 PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0) {
    result.error = std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno);
    ::kill(pid, SIGKILL);
    Reap(pid, result);
    return result;
  }

  // The program's threads are traced as they start, and their calls
  // counted with the rest: the n-th call is the n-th any thread entered.
  std::set<pid_t> started{pid};
  pid_t resume = pid;
  int deliver = 0;
  for (;;) {
    // A thread that ended meanwhile is reported by waitpid below.
    if (resume != 0) ::ptrace(PTRACE_SYSCALL, resume, nullptr, deliver);
    resume = 0;
    deliver = 0;
    const pid_t task = ::waitpid(-1, &status, __WALL);
    if (task < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (task != pid) continue;  // one of its threads ended
      if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
      } else {
        result.signal = WTERMSIG(status);
      }
      return result;
    }
    if (!WIFSTOPPED(status)) continue;
    resume = task;
    const int stop = WSTOPSIG(status);
    const int event = status >> 16;
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, task, sizeof info, &info) <= 0 ||
          info.op != PTRACE_SYSCALL_INFO_ENTRY) {
        continue;
      }
      ++result.calls;
      if (run.describeCalls) result.callTexts.push_back(Describe(task, info));
      if (result.calls == *run.killAt) {
        result.killedAt = Describe(task, info);
        result.killed = true;
        ::kill(pid, SIGKILL);
        Reap(pid, result);
        return result;
      }
    } else if (event == PTRACE_EVENT_CLONE) {
      // A thread: traced already, it reports its first stop (below).
    } else if (event != 0) {
      // A fork: the sweep counts the calls of one process.
      unsigned long child = 0;
      ::ptrace(PTRACE_GETEVENTMSG, task, nullptr, &child);
      result.error = "the program started another process";
      if (child != 0) {
        ::kill(static_cast<pid_t>(child), SIGKILL);
        int ignored = 0;
        ::waitpid(static_cast<pid_t>(child), &ignored, __WALL);
      }
      ::kill(pid, SIGKILL);
      Reap(pid, result);
      return result;
    } else if (stop == SIGSTOP && started.insert(task).second) {
      // A new thread's first stop (which may come before the clone is
      // reported): no signal for the program.
    } else if (stop != SIGTRAP) {
      deliver = stop;  // a signal for the program: it gets it
    }
  }
  ::kill(pid, SIGKILL);
  Reap(pid, result);
  return result;
}

}  // namespace kelvarin
