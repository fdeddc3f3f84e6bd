// The services a run uses from its host, handed over explicitly.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/process.h"

namespace kelvarin {

struct Platform {
  DosFileSystem& files;
  Console& console;
  const Clock& clock;
  Process& process;
};

}  // namespace kelvarin
