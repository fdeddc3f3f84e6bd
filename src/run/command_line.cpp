#include "run/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/io_stop.h"
#include "platform/host/node_owner.h"
#include "platform/host/posix_fs.h"
#include "run/control_check.h"
#include "run/dry_run.h"
#include "run/file_budget.h"
#include "run/run.h"
#include "run/status_command.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr int kExitUsage = 64;  // EX_USAGE: the command line is wrong
// EX_NOPERM: started as root in another user's node, it could not become
// that user.
constexpr int kExitNotOwner = 77;

constexpr std::string_view kUsage =
    "Usage: kelvarin [-B] [-q] [-n] [-C DIR]\n"
    "       kelvarin [-C DIR] --check | --status [--json]\n"
    "       kelvarin --help | --version\n"
    "\n"
    "Routes the stored netmail of the node directory (the current directory,\n"
    "which holds KELVARIN.CTL) into the outbound for the mailer, and relays\n"
    "file requests for the node's points.\n"
    "\n"
    "  -B               write the screen one character at a time\n"
    "  -q, --quiet      no screen output; errors still go to standard error\n"
    "  -n, --dry-run    show what a run would do, message by message, and\n"
    "                   exit with its code; writes nothing\n"
    "  -C, --node DIR   run in the node directory DIR\n"
    "  --check          check KELVARIN.CTL and the password file and report\n"
    "                   what a run would take from them; changes nothing\n"
    "  --status         show the outbound as the mailer sees it: packets,\n"
    "                   listed files, busy flags and queued requests\n"
    "  --json           with --status: the same as JSON\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the name and version and exit\n"
    "\n"
    "Exit codes: 0 no mail packed, 4 mail packed, 1-3 the control file or its\n"
    "settings are wrong, 5, 17, 100, 101 (and 2, 3) a file operation failed,\n"
    "64 a wrong option, 65 a damaged journal, 71 too few open files allowed\n"
    "(ulimit -n), 75 another run held the node directory too long, 77 started\n"
    "as root in another user's node directory and could not become that user,\n"
    "78 the journal belongs to another node directory, 129, 130, 143 stopped\n"
    "by SIGHUP, SIGINT, SIGTERM (finished next run), 203 out of memory\n"
    "(finished next run). --check exits 0 when it finds nothing, 1-3 as a run\n"
    "would stop, 77 when a run could not write all it writes, 78 when lines\n"
    "of the control file are in error.\n"
    "See kelvarin(1).\n";

// What the command line asks for.
enum class Request { kRun, kCheck, kStatus, kHelp, kVersion, kUsageError };

struct CommandLine {
  Request request = Request::kRun;
  RunOptions options;
  bool json = false;
  std::optional<std::string> nodeDirectory;
  std::string problem;  // what is wrong with a kUsageError command line
};

CommandLine UsageError(std::string problem) {
  CommandLine wrong;
  wrong.request = Request::kUsageError;
  wrong.problem = std::move(problem);
  return wrong;
}

// Reads the whole command line before anything is done: an option the
// program does not know, with one dash or two, stops it before any file is
// touched, so that a guessed option never runs a live pass. --help and
// --version win wherever they stand.
CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool check = false;
  bool status = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      line.request = Request::kHelp;
      return line;
    }
    if (argument == "--version") {
      line.request = Request::kVersion;
      return line;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-B" || argument == "-b") {
      line.options.characterMode = true;
    } else if (argument == "-q" || argument == "--quiet") {
      line.options.quiet = true;
    } else if (argument == "-n" || argument == "--dry-run") {
      line.options.dryRun = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--status") {
      status = true;
    } else if (argument == "--json") {
      line.json = true;
    } else if (argument == "-C" || argument == "--node") {
      if (i + 1 >= argc)
        return UsageError(std::string(argument) + " needs a directory");
      line.nodeDirectory = argv[++i];
    } else if (argument.starts_with("--node=")) {
      line.nodeDirectory = argument.substr(7);
    } else if (argument.starts_with("-")) {
      return UsageError("unknown option " + Printable(argument));
    } else {
      return UsageError("unexpected argument " + Printable(argument));
    }
  }
  if (line.nodeDirectory && line.nodeDirectory->empty())
    return UsageError("-C needs a directory");
  if (check + status + line.options.dryRun > 1)
    return UsageError("--check, --status and --dry-run go one at a time");
  if (line.json && !status) return UsageError("--json goes with --status");
  if (check) line.request = Request::kCheck;
  if (status) line.request = Request::kStatus;
  return line;
}

}  // namespace

int RunFromCommandLine(int argc, char** argv) {
  CommandLine line = ReadCommandLine(argc, argv);
  switch (line.request) {
    case Request::kHelp:
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    case Request::kVersion:
      std::printf("%.*s\n", static_cast<int>(NameAndVersion.size()),
                  NameAndVersion.data());
      return 0;
    case Request::kUsageError:
      std::fprintf(stderr, "kelvarin: %s (kelvarin --help lists the options)\n",
                   line.problem.c_str());
      return kExitUsage;
    case Request::kCheck:
    case Request::kStatus:
    case Request::kRun:
      break;
  }
  if (line.nodeDirectory && ::chdir(line.nodeDirectory->c_str()) != 0) {
    std::fprintf(stderr, "kelvarin: cannot change to node directory %s: %s\n",
                 Printable(*line.nodeDirectory).c_str(), std::strerror(errno));
    return kExitUsage;
  }

  // Started as root in a node another user owns, the run becomes that user
  // before it touches a file: files root made there (the lock, the log, a
  // zone directory) would stop every later run as the owner.
  std::string userNote;
  {
    std::string node = ".";
    if (char* here = ::getcwd(nullptr, 0)) {
      node = here;
      std::free(here);
    }
    const OwnerSwitch owner = BecomeOwnerOf(node);
    if (owner.outcome == OwnerSwitch::Outcome::kRefused) {
      std::fprintf(stderr,
                   "kelvarin: cannot run as user %s, the owner of %s (%s); "
                   "nothing was done: start it as that user\n",
                   Printable(owner.user).c_str(), Printable(node).c_str(),
                   owner.problem.c_str());
      return kExitNotOwner;
    }
    if (owner.outcome == OwnerSwitch::Outcome::kSwitched)
      userNote = "Running as user " + owner.user + ", the owner of " + node;
  }

  TerminalConsole terminal;
  QuietConsole quiet(terminal);
  Console& console =
      line.options.quiet ? static_cast<Console&>(quiet) : terminal;
  SystemClock clock;
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap::FromEnvironment());
  SystemProcess process;
  // Declared after the file system it works on, so that it is waited for
  // before that goes.
  ThreadWorker worker;
  Platform platform{files, console, clock, process, &worker};

  RunOptions& options = line.options;
  if (const char* tz = std::getenv("TZ")) options.tzValue = tz;
  // Every message of a batch keeps its file open until its mark is carried
  // out, which for a committed batch goes on while the next one is read, and
  // the packets and text files in use are kept open too: the batches and the
  // files kept open are as large as the open-file limit allows, down to one
  // message a batch. Below what a run needs it does not start: it would
  // pack a few messages and stop on the next open, again and again.
  const long limit = RaiseOpenFileLimit(16384);
  if (line.request == Request::kRun) {
    const long available = limit - OpenDescriptorsBelow(limit);
    std::optional<FileBudget> budget = ShareOutDescriptors(available);
    if (!budget) {
      std::fprintf(stderr,
                   "kelvarin: the open-file limit (ulimit -n %ld) leaves a run "
                   "%ld descriptors, and it needs %ld; nothing was done\n",
                   limit, available, kFewestRunDescriptors);
      return kExitSystem;
    }
    options.batchMessages = budget->batchMessages;
    options.filesKeptOpen = budget->filesKeptOpen;
  }
  if (const char* wait = std::getenv("KELVARIN_LOCK_WAIT")) {
    options.lockWaitSeconds = std::max(0, std::atoi(wait));
  }
  options.userNote = userNote;
  // The check and the status say it first; a run says it on the screen
  // and in its log.
  if (!userNote.empty() && (line.request == Request::kCheck ||
                            (line.request == Request::kStatus && !line.json)))
    console.WriteLine(Printable(userNote));
  try {
    if (line.request == Request::kCheck) return CheckControl(platform);
    if (options.dryRun) {
      return DryRun(options, host, DriveMap::FromEnvironment(), console, clock,
                    process);
    }
    if (line.request == Request::kStatus)
      return ShowOutboundStatus(platform, line.json);
    return RunKelvarin(options, platform);
  } catch (const IoStop& stop) {
    console.Flush();
    std::fprintf(stderr, "%s\n", stop.what());
    return stop.code();
  } catch (const std::bad_alloc&) {
    // Out of memory where the run has nothing to hand over: before its
    // journal, or again while it stopped.
    console.Flush();
    std::fprintf(stderr, "%s\n", OutOfMemoryStop().what());
    return kHeapOverflow;
  }
}

}  // namespace kelvarin
