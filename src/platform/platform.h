// The services a run uses from its host, handed over explicitly.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/process.h"
#include "platform/worker.h"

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
