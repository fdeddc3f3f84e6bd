#include "run/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "config/control_file.h"
#include "config/settings_check.h"
#include "platform/dos/file_exists.h"
#include "platform/dos/io_stop.h"
#include "platform/journal/journal_recovery.h"
#include "relay/request_queue.h"
#include "report/activity_log.h"
#include "routing/packet_writer.h"
#include "routing/password_file.h"
#include "run/banner.h"
#include "run/file_budget.h"
#include "run/message_pass.h"
#include "run/run_lock.h"
#include "run/time_zone.h"
#include "support/text.h"

namespace kelvarin {

int EndRun(RunState& state, Platform& platform, std::uint8_t code) {
  platform.files.FlushLines();
  platform.console.EndLine();
  DisposeTable(state.namesTable);
  DisposeTable(state.passwordTable);
  platform.console.RestoreColours();
  platform.console.WriteLine("Exit (" + LongToText(code) + ")");
  platform.console.Flush();
  return code;
}

namespace {

// The next morning's log says why the mail did not go: a run stopped by a
// file error ends its log with the error and the exit code. When the log is
// what failed, standard error alone has it.
void LogStop(const IoStop& stop, const std::string& note, RunState& state,
             Platform& platform) {
  try {
    WriteLogLine(std::string(" ") + stop.what(), state.settings, platform);
    if (!note.empty()) WriteLogLine(" " + note, state.settings, platform);
    WriteLogLine("End, Exit (" + LongToText(stop.code()) + ")", state.settings,
                 platform);
    platform.files.FlushLines();
  } catch (const IoStop&) {
  }
}


// A run that stops at start-up names what stopped it on the screen and
// standard error; standard error also says where to look further.
void PointToCheck(std::uint8_t failure, Platform& platform) {
  if (failure == kExitNoControlFile) {
    platform.console.WriteErrorLine(
        "Start kelvarin in the node directory, or name that with -C DIR "
        "(kelvarin --help lists the options)");
  } else {
    platform.console.WriteErrorLine(
        "kelvarin --check shows what a run takes from each line of " +
        platform.files.HostName(kControlFileName));
  }
}

// Without its password file every packet goes without a password, which the
// systems at the routes may refuse: a run says so every time.
void WarnOfMissingPasswordFile(RunState& state, Platform& platform) {
  const std::string& passwords = state.settings.PWFILE;
  if (FileExists(passwords, platform.files)) return;
  std::string line = "Password file " + platform.files.HostName(passwords) +
                     " not found: packets carry no passwords";
  platform.console.WriteLine(line);
  WriteLogLine(" " + line, state.settings, platform);
}

// Finishes what an earlier run left when it was stopped, and says so.
void RecoverStoppedRun(RunState& state, Platform& platform) {
  RecoveryReport report =
      RecoverJournal(kJournalFileName, platform.files, platform.process,
                     WrittenDirectories(state.settings));
  if (!report.found) return;
  // The journal of a run that ended normally is checked again after a
  // restart (a power cut may have taken what it did); that is worth a line
  // only when it found something to do.
  if (report.ended && report.completed == 0 && report.takenBack == 0 &&
      report.flagsRemoved.empty()) {
    return;
  }
  std::vector<std::string> lines;
  if (!report.copiedFrom.empty()) {
    lines.push_back("Removed the journal copied from " + report.copiedFrom +
                    " with this node directory; its run had ended");
  } else {
    if (!report.movedFrom.empty()) {
      lines.push_back("The journal was written in " + report.movedFrom +
                      ": recovered in this node directory, moved from there");
    }
    lines.push_back(std::string(report.ended ? "Recovered after a restart: "
                                             : "Recovered from a stopped "
                                               "run: ") +
                    LongToText(report.completed) + " changes completed, " +
                    LongToText(report.takenBack) + " taken back");
    if (report.committedWithoutRecord) {
      lines.push_back(
          "The journal's last commit record was missing, but its marks had "
          "been carried out: completed, not taken back");
    }
  }
  for (const std::string& line : lines) {
    platform.console.WriteLine(line);
    WriteLogLine(" " + line, state.settings, platform);
  }
  for (const std::string& file : report.leftAlone) {
    WriteLogLine(" Left " + file +
                     " as it is: it is no longer the file the stopped run "
                     "changed",
                 state.settings, platform);
  }
  for (const RecoveryReport::SetAside& aside : report.setAside) {
    WriteLogLine(" Set aside " + LongToText(static_cast<long>(aside.bytes)) +
                     " bytes of " + aside.path + " as " + aside.aside +
                     ": not what the stopped run wrote there",
                 state.settings, platform);
  }
  for (const std::string& flag : report.flagsRemoved) {
    WriteLogLine(" Removed busy flag " + flag + " of a stopped run",
                 state.settings, platform);
  }
}

// Ends the message work: the last batch committed and carried out, the
// packets closed, the busy flags removed, and the journal ended; the next
// run makes that durable and removes it.
void FinishWork(RunState& state, Platform& platform) {
  CommitBatch(state, platform, true);
  ClosePackets(state.openPackets);
  ReleaseRoutes(state.openPackets);
  FinishMarks(state, platform);
  std::vector<std::string> directories = WrittenDirectories(state.settings);
  state.journal->Finish(
      StorageInstance(platform.files, platform.process, directories),
      directories);
}

// After a file error (or running out of memory): the run takes its
// unfinished batch back itself, so that the outbound holds only sound
// packets of committed mail and no busy flag of this run, and the batch's
// messages stay as they are for the next run. The journal keeps only what
// was committed and not carried out (a mark that failed), for the next run
// to complete. Where the take-back itself fails, the journal and the flags
// stay for the next run's recovery. Gives the line that says which.
std::string FinishAfterStop(RunState& state, Platform& platform) {
  bool marksDone = true;
  try {
    FinishMarks(state, platform);
  } catch (const IoStop&) {
    marksDone = false;  // the first failure is the one reported
  }
  // A batch committed but not handed over for marking (the stop came
  // between) has its marks in the journal only: the next run makes them.
  std::size_t messages = 0;
  bool takenBack = false;
  if (std::optional<std::size_t> taken = TakeBackBatch(state, platform)) {
    messages = *taken;
    takenBack = true;
  }
  if (takenBack) {
    try {
      std::vector<std::string> directories = WrittenDirectories(state.settings);
      ClosePackets(state.openPackets);
      ReleaseRoutes(state.openPackets);
      platform.files.SyncFileSystems(directories);
      state.journal->DropUncommitted();
      if (marksDone && !state.journal->outstanding()) {
        state.journal->Finish(
            StorageInstance(platform.files, platform.process, directories),
            directories);
      }
    } catch (const IoStop&) {
      takenBack = false;
      state.journal->Abandon();
    }
  }
  if (!takenBack) {
    KeepRoutesBusy(state.openPackets);
    try {
      ClosePackets(state.openPackets);
    } catch (const IoStop&) {
      // As above.
    }
    return "The unfinished batch could not be taken back: the next run "
           "takes it back";
  }
  if (messages == 0) return {};
  return "Unfinished batch taken back: " +
         LongToText(static_cast<long>(messages)) +
         (messages == 1 ? " message stays" : " messages stay") +
         " for the next run";
}

// Hands a run stopped by `stop` over to the next one, and says why.
void HandOverStop(const IoStop& stop, RunState& state, Platform& platform) {
  std::string note = FinishAfterStop(state, platform);
  if (!note.empty()) {
    platform.console.ToColumnOne();
    platform.console.WriteLine(note);
  }
  LogStop(stop, note, state, platform);
}

}  // namespace

int RunKelvarin(const RunOptions& options, Platform& platform) {
  // The run state holds the one message record, reused for every message.
  auto owned = std::make_unique<RunState>();
  RunState& state = *owned;
  platform.console.SetCharacterMode(options.characterMode);
  state.utcOffsetHours = ReadTimeZoneOffset(options.tzValue);

  if (!options.userNote.empty()) platform.console.WriteLine(options.userNote);

  // Configuration. Its failures are shown without a banner and end the run.
  ControlNotices notices;
  if (std::optional<std::uint8_t> failure = LoadControlFile(
          state.ourAddress, state.settings, state.namesTable, platform.files,
          platform.console, nullptr, &notices)) {
    PointToCheck(*failure, platform);
    return EndRun(state, platform, *failure);
  }
  if (!CheckSettings(state.ourAddress, state.settings, platform.files,
                     platform.console)) {
    PointToCheck(kExitBadSettings, platform);
    return EndRun(state, platform, kExitBadSettings);
  }
  LoadPasswordFile(state.settings.PWFILE, state.ourAddress, state.passwordTable,
                   platform.files);
  NormaliseSettings(state.settings);
  state.networks = Networks::FromSettings(state.ourAddress, state.settings);
  // The one message record keeps these for every message, loaded or
  // composed (the request relay composes before the first is loaded).
  state.currentMessage.defaultZone = state.ourAddress.zone;
  state.currentMessage.zonesInIntl = state.networks.several();

  ShowBanner(NameAndVersion, platform.console);
  ShowSettingsReport(state.ourAddress, state.settings, platform.console);
  // The report shows what the run took each setting for; these lines say
  // where that is not what the control file wrote.
  for (const LineFinding& value : notices.values)
    platform.console.WriteLine(
        Printable(ControlLineText(value, platform.files)));

  // Two runs at once (cron and a hand-started one) would pack the same
  // messages twice: the second waits for the first, and gives up in time.
  if (!TakeRunLock(kLockFileName, options.lockWaitSeconds, state.runLock,
                   platform)) {
    if (int signal = platform.process.StopSignal()) {
      platform.console.WriteLine(std::string("Stopped by ") +
                                 StopSignalName(signal));
      return EndRun(state, platform,
                    static_cast<std::uint8_t>(kExitSignal + signal));
    }
    const std::string lockFile = platform.files.HostName(kLockFileName);
    const std::string waited = LongToText(options.lockWaitSeconds);
    platform.console.WriteLine("Another Kelvarin run holds " + lockFile +
                               "; gave up after " + waited + " seconds.");
    // Cron mails standard error, and the log is where the sysop looks the
    // next morning for why the mail did not go.
    const std::string gaveUp = "Gave up after " + waited +
                               " seconds: " + lockFile + " is held by " +
                               LockHolder(kLockFileName, platform.files);
    platform.console.WriteErrorLine(gaveUp);
    WriteLogLine(" " + gaveUp, state.settings, platform);
    WriteLogLine("End, Exit (" + LongToText(kExitBusy) + ")", state.settings,
                 platform);
    return EndRun(state, platform, kExitBusy);
  }
  WriteLogLine("Begin " + ExtractWords(2, 1, NameAndVersion), state.settings,
               platform);
  if (!options.userNote.empty())
    WriteLogLine(" " + options.userNote, state.settings, platform);
  std::vector<LineFinding> remarks = notices.unknownKeywords;
  remarks.insert(remarks.end(), notices.values.begin(), notices.values.end());
  std::stable_sort(remarks.begin(), remarks.end(),
                   [](const LineFinding& a, const LineFinding& b) {
                     return a.line < b.line;
                   });
  for (const LineFinding& remark : remarks)
    WriteLogLine(" " + Printable(ControlLineText(remark, platform.files)),
                 state.settings, platform);
  WarnOfMissingPasswordFile(state, platform);
  state.journal = std::make_unique<FileJournal>(platform.files,
                                                std::string(kJournalFileName));
  state.openPackets.journal = state.journal.get();
  state.openPackets.processId = platform.process.Id();
  state.batch.limit = std::max<std::size_t>(1, options.batchMessages);
  state.observer = options.observer;
  state.openPackets.capacity = options.filesKeptOpen;
  platform.files.SetAppendsKeptOpen(options.filesKeptOpen);
  int stopSignal = 0;
  try {
    RecoverStoppedRun(state, platform);
    ScanMessageDirectory(state.settings.MAIL, state.messageNumbers,
                         platform.files);
    stopSignal = platform.process.StopSignal();
    if (stopSignal == 0 && FileExists(kQueueFileName, platform.files)) {
      RelayRequestQueue(state.messageNumbers, state.settings, state.networks,
                        state.currentMessage, *state.journal, platform);
      if (state.observer) state.observer->QueueRelayed(state);
    }
    while (stopSignal == 0 && !IsEmpty(state.messageNumbers)) {
      ProcessMessage(TakeLowest(state.messageNumbers), state, platform);
      if (state.batch.marks.size() >= state.batch.limit)
        CommitBatch(state, platform);
      stopSignal = platform.process.StopSignal();
    }
    FinishWork(state, platform);
  } catch (const IoStop& stop) {
    HandOverStop(stop, state, platform);
    throw;
  } catch (const std::bad_alloc&) {
    // Memory can run out between any two steps, not only where a file
    // operation could fail: the run stops as on a file error, taking its
    // unfinished batch back.
    const IoStop stop = OutOfMemoryStop();
    HandOverStop(stop, state, platform);
    throw stop;
  }
  if (stopSignal != 0) {
    // Stopped between two messages: what was done is complete and durable,
    // the rest waits for the next run.
    std::string line = std::string("Stopped by ") + StopSignalName(stopSignal);
    platform.console.ToColumnOne();
    platform.console.WriteLine(line);
    WriteLogLine(" " + line, state.settings, platform);
    std::uint8_t code = static_cast<std::uint8_t>(kExitSignal + stopSignal);
    WriteLogLine("End, Exit (" + LongToText(code) + ")", state.settings,
                 platform);
    return EndRun(state, platform, code);
  }
  if (state.exitCode == kExitNoMail) {
    WriteLogLine(" No Mail", state.settings, platform);
  }
  WriteLogLine("End, Exit (" + LongToText(state.exitCode) + ")", state.settings,
               platform);
  return EndRun(state, platform, state.exitCode);
}

}  // namespace kelvarin
