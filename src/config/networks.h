// The networks a node is in and our address in each, as binkd keeps them:
// the main network (ADDRESS, OUTBOUND, whose default zone is ADDRESS's
// zone), the networks of the DOMAIN lines, and our AKAs.
//
// The network of an address: the network whose default zone is the
// address's zone; else the network of our address in that zone; else the
// main network. A network's routes lie in its outbound directory when their
// zone is its default zone, else in "<directory>.zzz". Our address for a
// message: ours in its destination's zone; else our first address in its
// destination's network; else ADDRESS. Without AKA and DOMAIN lines there
// is one network, and every answer is ADDRESS and OUTBOUND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/name_table.h"
#include "config/net_address.h"

namespace kelvarin {

// Where a network's packets, lists and busy flags go: its outbound
// directory (a full DOS path ending in "\") and its default zone.
struct OutboundTree {
  std::string directory;
  std::uint16_t defaultZone = 0;
};

struct Network {
  std::string name;       // as first written; names compare without case
  OutboundTree tree;      // a network without a DOMAIN line uses the main one's
  bool declared = false;  // the main network, or one with a DOMAIN line
  std::size_t line = 0;   // its DOMAIN line; 0 for the main network
};

// One of our addresses: ADDRESS first, then the AKAs in their order.
struct OurAddress {
  NetAddress address;
  std::size_t network = 0;  // index into Networks::all()
};

class Networks {
 public:
  // The name of the main network when ADDRESS does not give one.
  static constexpr std::string_view kDefaultName = "fidonet";

  // One network: ADDRESS and the outbound `tree`, as a node without AKA and
  // DOMAIN lines has it.
  Networks(const NetAddress& ourAddress, OutboundTree tree);
  // The same for the start-up address 1:0/0.0, before the settings are read.
  Networks() : Networks(NetAddress{1, 0, 0, 0}, {}) {}

  // The networks and addresses of prepared settings (OUTBOUND and the
  // DOMAIN directories full DOS paths). Alias names of DOMAIN lines lead to
  // the network they name; a DOMAIN line for the main network's name, or
  // one given again, adds no network (the check reports them).
  static Networks FromSettings(const NetAddress& ourAddress,
                               const ControlConfig& settings);

  const std::vector<Network>& all() const { return networks_; }
  const std::vector<OurAddress>& addresses() const { return addresses_; }
  // True with more than one network or address.
  bool several() const { return networks_.size() > 1 || addresses_.size() > 1; }

  // The index of the network of `address` (binkd's rule above).
  std::size_t NetworkOf(const NetAddress& address) const;
  // The index of the network called `name` (any case, aliases followed);
  // all().size() when there is none.
  std::size_t Find(std::string_view name) const;

  // The index into addresses() of our address for mail to `destination`.
  std::size_t AddressIndexFor(const NetAddress& destination) const;
  const NetAddress& OurAddressFor(const NetAddress& destination) const {
    return addresses_[AddressIndexFor(destination)].address;
  }

  // The outbound tree the packets for `route` go into.
  const OutboundTree& TreeOf(const NetAddress& route) const {
    return networks_[NetworkOf(route)].tree;
  }

  // The NAMES entries with their partial addresses completed from our
  // address `index`: the table the control file gave for ADDRESS
  // (`mainTable`), or the one built for an AKA.
  const NameTable& NamesFor(std::size_t index,
                            const NameTable& mainTable) const;

 private:
  // Adds the network `name` without a DOMAIN line (it uses the main tree)
  // unless there is one by that name; its index.
  std::size_t NetworkNamed(const std::string& name);

  std::vector<Network> networks_;  // the main network first
  std::vector<OurAddress> addresses_;
  // Another name of a network, lower case, and the network it stands for.
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::vector<NameTable> akaNames_;  // one for each AKA, in order
};

}  // namespace kelvarin
