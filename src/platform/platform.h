// The services a run uses from its host, handed over explicitly.
#pragma once

#include "platform/dos/dos_fs.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/process.h"
#include "platform/host/worker.h"

namespace kelvarin {

struct Platform {
  DosFileSystem& files;
  Console& console;
  const Clock& clock;
  Process& process;
  // Where a run carries out the marks of a committed batch while it goes
  // on; none (the default) carries them out at once.
  Worker* worker = nullptr;
};

}  // namespace kelvarin
