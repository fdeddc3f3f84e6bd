// The dry run: the whole run on a copy-on-write layer over the node, so that
// it writes nothing, with a line for everything the run would do.
//
// After the run's own screen output for each message come its lines:
//   #001 to 2:250/10.1 -> 2:250/10.1 OUT out/00fa000a.pnt/00000001.out: packed,
//   message killed #001 notice to Jane Doe @ 2:250/1 -> 2:250/1.0 OUT
//   out/00fa0001.out: packed #002 held by NAMES: stays in mail/2.msg #004 ->
//   2:250/1.0: route busy, left for the next run #005 skipped: mail/5.msg:
//   <why>
//     list out/00fa000a.pnt/00000001.clo: ^/node/in/NODEDIFF.A42
//     queue kelvarin.que: 2:250/10.1 FILES 08 Dec 12:34:56
// and, after the run, the files it would create, change and remove. Paths
// below the node directory are shown relative to it, others in full.
#pragma once

#include "platform/dos/drive_map.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/host_fs.h"
#include "platform/host/process.h"
#include "run/run.h"

namespace kelvarin {

// Runs Kelvarin as `options` says over `disk` without writing to it, shows
// what the run would do and returns the exit code the run would give. File
// errors leave as IoStop, as from a run.
int DryRun(RunOptions options, HostFileSystem& disk, DriveMap drives,
           Console& console, const Clock& clock, Process& process);

}  // namespace kelvarin
