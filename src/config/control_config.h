// The settings of a run, named after the keywords of the control file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/net_address.h"

namespace kelvarin {

// One of our addresses in another network: an AKA line.
struct AkaSetting {
  NetAddress address;
  std::string network;   // as written after "@"; empty when not given
  std::size_t line = 0;  // of the control file, the first is 1
};

// Another network's outbound tree, in binkd's syntax: a DOMAIN line.
struct DomainSetting {
  std::string name;               // the network, as written
  std::string directory;          // as written; once prepared its full DOS
                                  // path ending in "\", existing or not
  std::uint16_t defaultZone = 0;  // its routes lie in the directory itself
  std::string aliasFor;  // "DOMAIN fido alias-for fidonet": another name
  bool exists = false;   // the directory was there when it was prepared
  std::size_t line = 0;
};

struct ControlConfig {
  std::string MAIL;      // stored messages, ends in "\" once prepared
  std::string INBOUND;   // received files, ends in "\" once prepared
  std::string OUTBOUND;  // packets for the mailer, ends in "\" once prepared
  std::string PWFILE =
      "KELVARIN.CTL";  // password lines; by default the control file
  std::string LOG = "KELVARIN.LOG";  // activity log
  std::string MODE = "Node";       // bundling: "Node" or "Net" once normalised
  std::string FORWARD = "Save";    // forwarded messages: "Kill" or "Save"
  std::string FILEFWD = "Kill";    // forwarded files: "Kill" or "Save"
  bool nodeMode = true;            // MODE is Node
  bool forwardKill = false;        // FORWARD is Kill
  bool fileFwdKill = true;         // FILEFWD is Kill
  std::string setBitText;          // SETBIT digits as joined and padded
  std::string stripBitText;        // STRIPBIT digits as joined and padded
  std::uint16_t setBitMask = 0;    // Attribute bits set on processed netmail
  std::uint16_t stripBitMask = 0;  // Attribute bits cleared after that
  std::string NOTIFY = "None";     // address change notices: All, OurNet, None
  bool ZONEGATE = false;           // route other zones through the zone gate
  std::string addressNetwork;      // ADDRESS's "@network"; empty when none
  std::vector<AkaSetting> AKA;     // our addresses in other networks
  std::vector<DomainSetting> DOMAIN;  // the other networks' outbounds
  // The lines of the NAMES block as read, so that each AKA completes the
  // partial addresses of the block from itself.
  std::vector<std::string> namesLines;
};

}  // namespace kelvarin
