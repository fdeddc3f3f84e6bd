#include "platform/host/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/clock.h"

namespace kelvarin {

namespace {

// Set by the handler, read by the run between messages.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStopSignal(int signal) { stopSignal = signal; }

// Seconds since the epoch at which process `pid` started, or -1 when that
// cannot be read (no /proc).
long long StartTime(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The command name in parentheses may hold blanks; the fields after it
  // are plain numbers, the start time (in clock ticks after boot) being the
  // 20th of them.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  long long ticks = 0;
  try {
    ticks = std::stoll(field);
  } catch (const std::exception&) {
    return -1;
  }
  std::ifstream procStat("/proc/stat");
  long long bootTime = -1;
  for (std::string key; procStat >> key;) {
    if (key == "btime") {
      procStat >> bootTime;
      break;
    }
    std::getline(procStat, key);
  }
  long hz = ::sysconf(_SC_CLK_TCK);
  if (bootTime < 0 || hz <= 0) return -1;
  return bootTime + ticks / hz;
}

}  // namespace

SystemProcess::SystemProcess() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls in progress are restarted, so no write is cut by the handler;
  // the handler then gives way to the default, so a second signal ends the
  // process at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

int SystemProcess::Id() const { return static_cast<int>(::getpid()); }

bool SystemProcess::IsGone(int pid, const LocalTime& written) const {
  if (pid <= 0) return true;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  long long started = StartTime(pid);
  if (started < 0) return false;
  long long writtenAt = HostTimeOf(written).value_or(-1);
  // Start times are known to the clock tick and file times to the second
  // (rounded down to even): a process that started two seconds or more
  // after the write did not write it.
  return started > writtenAt + 2;
}

std::string SystemProcess::CommandName(int pid) const {
  if (pid <= 0) return {};
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

int SystemProcess::StopSignal() const { return PendingStopSignal(); }

std::string SystemProcess::BootId() const {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id;
}

std::string SystemProcess::UserName() const {
  const uid_t user = ::geteuid();
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

int PendingStopSignal() { return stopSignal; }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

long RaiseOpenFileLimit(long wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t target = static_cast<rlim_t>(wanted);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < target)
    target = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
    struct rlimit raised = limit;
    raised.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted
                                         : static_cast<long>(limit.rlim_cur);
}

bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one closed.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

long OpenDescriptorsBelow(long limit) {
  long open = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd == own) continue;
      if (fd < limit) ++open;
    }
    ::closedir(dir);
    return open;
  }
  // Without /proc: each number asked in turn.
  for (long fd = 0; fd < limit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace kelvarin
