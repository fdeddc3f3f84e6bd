// binkd systems for end-to-end tests: each one a directory of its own with a
// configuration, an inbound and a log, listening on a free port of
// 127.0.0.1, its server stopped by its PID when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testutil/binary_runner.h"

namespace kelvarin {

// True when binkd is installed; tests that need it skip otherwise.
bool HaveBinkd();

// A network of a binkd system: binkd's "domain NAME DIRECTORY ZONE".
struct BinkdDomain {
  std::string name;
  std::string outbound;  // the outbound of its default zone
  int defaultZone = 1;
};

class BinkdSystem {
 public:
  // A system for `address` ("1:234/5", "1:234/5.6"; zone 1 is the default
  // zone of the domain) in `directory`, which is created. `outbound` is the
  // outbound of the default zone (zone directories such as `out.00a` lie
  // beside it) and `inbound` where received files go; both are created.
  BinkdSystem(std::string directory, std::string address, std::string outbound,
              std::string inbound);
  // A system in several networks: its `domains`, and its `addresses` each
  // with its network ("2:250/10@fidonet"), the first the main one.
  BinkdSystem(std::string directory, std::vector<BinkdDomain> domains,
              std::vector<std::string> addresses, std::string inbound);
  ~BinkdSystem();
  BinkdSystem(const BinkdSystem&) = delete;
  BinkdSystem& operator=(const BinkdSystem&) = delete;

  const std::string& address() const { return address_; }
  const std::string& inbound() const { return inbound_; }
  int port() const { return port_; }

  // Lets this system call `other` (and `other` be accepted here) with the
  // session password, by `other`'s main address, or by `asAddress` (one of
  // its addresses with its network).
  void AddNode(const BinkdSystem& other, const std::string& password);
  void AddNode(const BinkdSystem& other, const std::string& password,
               const std::string& asAddress);

  // Starts the server and waits until it listens; false when it does not
  // within a few seconds (the log says why).
  bool Serve();
  // Stops the server by its PID.
  void Stop();

  // One call to `address` (in FidoNet unless it names its network after
  // "@"), then binkd quits (binkd -p -P).
  BinaryResult Poll(const std::string& address);
  // The calls the outbound asks for, then binkd quits (binkd -p): crash and
  // normal mail are called for, hold mail waits for the other side.
  BinaryResult PollDue();

  std::string Log() const;

 private:
  void WriteConfig() const;
  std::string ConfigPath() const { return directory_ + "/binkd.cfg"; }

  std::string directory_;
  std::string address_;
  std::vector<BinkdDomain> domains_;
  std::vector<std::string> addresses_;  // with their networks
  std::string inbound_;
  int port_ = 0;
  std::vector<std::string> nodeLines_;
  std::unique_ptr<BackgroundProgram> server_;
};

}  // namespace kelvarin
