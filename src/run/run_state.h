// The state one run owns from start to exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "config/control_config.h"
#include "config/name_table.h"
#include "config/net_address.h"
#include "config/networks.h"
#include "msgbase/message_numbers.h"
#include "msgbase/stored_message.h"
#include "platform/journal/file_journal.h"
#include "routing/packet_writer.h"
#include "run/batch.h"
#include "run/pass_observer.h"
#include "support/program_name.h"

namespace kelvarin {

// Exit codes the program itself produces.
enum ExitCode : std::uint8_t {
  kExitNoMail = 0,         // the run completed and packed nothing
  kExitNoControlFile = 1,  // KELVARIN.CTL is not in the current directory
  kExitBadSettings = 2,    // the settings check failed
  kExitNoDirectory = 3,    // INBOUND, OUTBOUND or MAIL does not exist
  kExitMailPacked = 4,     // at least one message went into a packet
  kExitSystem = 71,        // the system leaves the run too few open files,
                           // or no standard streams (EX_OSERR)
  kExitBusy = 75,          // another run held the node directory too long
  kExitSignal = 128,       // plus the number of the signal that stopped it
};

struct RunState {
  std::uint8_t exitCode = kExitNoMail;
  std::int8_t utcOffsetHours = 0;  // hours to add to local time for UTC
  NetAddress ourAddress{1, 0, 0, 0};
  ControlConfig settings;
  // Our networks and our address in each (ourAddress the main one), built
  // once the settings are read: which of our addresses serves a message,
  // and which outbound its route lies in.
  Networks networks;
  NameTable namesTable;
  NameTable passwordTable;
  MessageNumberSet messageNumbers;
  StoredMessage currentMessage;  // reused for every message loaded or composed
  OpenPackets openPackets;       // the packets written so far, kept open
  DosFile runLock;               // the node directory's lock, held all run
  std::unique_ptr<FileJournal> journal;  // written ahead of every change
  Batch batch;                       // messages handled since the last commit
  PassObserver* observer = nullptr;  // told of every message; none normally
};

}  // namespace kelvarin
