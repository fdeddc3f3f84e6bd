// The settings of a run, named after the keywords of the control file.
#pragma once

#include <cstdint>
#include <string>

namespace kelvarin {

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
};

}  // namespace kelvarin
