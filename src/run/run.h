// A run of Kelvarin from start-up to exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/own_files.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace kelvarin {

// What a run takes from its process.
struct RunOptions {
  bool characterMode = false;  // -B: the screen one character at a time
  bool quiet = false;          // -q: no screen output; errors on stderr
  bool dryRun = false;         // -n: show what a run would do, write nothing
  std::string tzValue;         // TZ, empty when unset
  // How long a run waits for another run in the same node directory.
  int lockWaitSeconds = 120;
  // Messages handled before their packets are made durable and they are
  // marked; each keeps its file open until then.
  std::size_t batchMessages = 1000;
  // Told what the run does, message by message (the dry run); none in a
  // normal run. Must outlive the run.
  PassObserver* observer = nullptr;
  // Packets, and text files (lists, queue, log), kept open at once each.
  std::size_t filesKeptOpen = 256;
  // Shown first and logged after "Begin": the user the run switched to, if
  // it did ("Running as user ftn, the owner of /var/spool/ftn/node").
  std::string userNote;
};

// Runs the whole sequence and returns the exit code. File errors after
// start-up leave as IoStop.
int RunKelvarin(const RunOptions& options, Platform& platform);

// Ends the run: ends the screen line, releases both tables, restores the
// screen colours, shows "Exit (<code>)" and gives back the code.
int EndRun(RunState& state, Platform& platform, std::uint8_t code);

}  // namespace kelvarin
