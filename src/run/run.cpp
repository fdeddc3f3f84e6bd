#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/control_file.h"
#include "config/settings_check.h"
#include "platform/file_exists.h"
#include "platform/io_stop.h"
#include "platform/posix_fs.h"
#include "relay/request_queue.h"
#include "report/activity_log.h"
#include "routing/packet_writer.h"
#include "routing/password_file.h"
#include "run/banner.h"
#include "run/message_pass.h"
#include "run/time_zone.h"
#include "support/text.h"

namespace kelvarin {

int EndRun(RunState& state, Platform& platform, std::uint8_t code) {
  platform.console.EndLine();
  DisposeTable(state.namesTable);
  DisposeTable(state.passwordTable);
  platform.console.RestoreColours();
  platform.console.WriteLine("Exit (" + LongToText(code) + ")");
  platform.console.Flush();
  return code;
}

int RunKelvarin(const RunOptions& options, Platform& platform) {
  // The run state holds the one message record, reused for every message.
  auto owned = std::make_unique<RunState>();
  RunState& state = *owned;
  platform.console.SetCharacterMode(options.firstArgument &&
                                    UpperCase(*options.firstArgument) == "-B");
  state.utcOffsetHours = ReadTimeZoneOffset(options.tzValue);

  // Configuration. Its failures are shown without a banner and end the run.
  if (std::optional<std::uint8_t> failure =
          LoadControlFile(state.ourAddress, state.settings, state.namesTable,
                          platform.files, platform.console)) {
    return EndRun(state, platform, *failure);
  }
  if (!CheckSettings(state.ourAddress, state.settings, platform.files,
                     platform.console)) {
    return EndRun(state, platform, kExitBadSettings);
  }
  LoadPasswordFile(state.settings.PWFILE, state.ourAddress, state.passwordTable,
                   platform.files);
  NormaliseSettings(state.settings);

  ShowBanner(NameAndVersion, platform.console);
  ShowSettingsReport(state.ourAddress, state.settings, platform.console);

  // Two runs at once (cron and a hand-started one) would pack the same
  // messages twice: the second waits for the first, and gives up in time.
  if (!platform.files.Lock(kLockFileName, options.lockWaitSeconds,
                           state.runLock)) {
    platform.console.WriteLine(
        "Another Kelvarin run holds " + platform.files.HostName(kLockFileName) +
        "; gave up after " + LongToText(options.lockWaitSeconds) + " seconds.");
    return EndRun(state, platform, kExitBusy);
  }
  ScanMessageDirectory(state.settings.MAIL, state.messageNumbers,
                       platform.files);
  WriteLogLine("Begin " + ExtractWords(2, 1, NameAndVersion), state.settings,
               platform);
  if (FileExists(kQueueFileName, platform.files)) {
    RelayRequestQueue(state.messageNumbers, state.settings, state.ourAddress,
                      state.currentMessage, platform);
  }
  while (!IsEmpty(state.messageNumbers)) {
    ProcessMessage(TakeLowest(state.messageNumbers), state, platform);
  }
  ClosePackets(state.openPackets);
  ReleaseRoutes(state.openPackets);
  if (state.exitCode == kExitNoMail) {
    WriteLogLine(" No Mail", state.settings, platform);
  }
  WriteLogLine("End, Exit (" + LongToText(state.exitCode) + ")", state.settings,
               platform);
  return EndRun(state, platform, state.exitCode);
}

int RunFromCommandLine(int argc, char** argv) {
  TerminalConsole console;
  SystemClock clock;
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap::FromEnvironment());
  Platform platform{files, console, clock};

  RunOptions options;
  if (argc > 1) options.firstArgument = argv[1];
  if (const char* tz = std::getenv("TZ")) options.tzValue = tz;
  if (const char* wait = std::getenv("KELVARIN_LOCK_WAIT")) {
    options.lockWaitSeconds = std::max(0, std::atoi(wait));
  }
  try {
    return RunKelvarin(options, platform);
  } catch (const IoStop& stop) {
    console.Flush();
    std::fprintf(stderr, "%s\n", stop.what());
    return stop.code();
  }
}

}  // namespace kelvarin
