/*
 * Builds the networks and our addresses from the settings, and answers which network an address is
 * in, which of our addresses mail goes from, and which NAMES table belongs to that address.
 * FromSettings fills networks_ first, then addresses_, because placing an AKA looks up both, and
 * builds the AKA NAMES tables last. Entry i above 0 of addresses_ pairs with akaNames_[i - 1],
 * which NamesFor relies on.
 */
#include "config/networks.h"

#include <utility>

#include "config/names_block.h"
#include "support/text.h"

namespace kelvarin {

Networks::Networks(const NetAddress& ourAddress, OutboundTree tree) {
  networks_.push_back({std::string(kDefaultName), std::move(tree), true, 0});
  addresses_.push_back({ourAddress, 0});
}

Networks Networks::FromSettings(const NetAddress& ourAddress,
                                const ControlConfig& settings) {
  // The default constructor leaves one network and the address 1:0/0.0; both are cleared so the
  // main network comes from the settings instead.
  Networks networks;
  networks.networks_.clear();
  networks.addresses_.clear();
  networks.networks_.push_back({settings.addressNetwork.empty()
                                    ? std::string(kDefaultName)
                                    : settings.addressNetwork,
                                {settings.OUTBOUND, ourAddress.zone},
                                true,
                                0});
  // All aliases are gathered before any network is added, so a DOMAIN line may use an alias
  // written below it.
  for (const DomainSetting& domain : settings.DOMAIN) {
    if (!domain.aliasFor.empty())
      networks.aliases_.emplace_back(LowerCase(domain.name),
                                     LowerCase(domain.aliasFor));
  }
  for (const DomainSetting& domain : settings.DOMAIN) {
    if (!domain.aliasFor.empty()) continue;
    const std::size_t known = networks.Find(domain.name);
    if (known == 0) continue;  // OUTBOUND and ADDRESS's zone say it all
    Network network{
        domain.name, {domain.directory, domain.defaultZone}, true, domain.line};
    // The last line of a network wins, as for every setting.
    if (known < networks.networks_.size()) {
      networks.networks_[known] = std::move(network);
    } else {
      networks.networks_.push_back(std::move(network));
    }
  }

  networks.addresses_.push_back({ourAddress, 0});
  // An AKA that names its network is in it; one that does not goes by the
  // rule of an address, the AKAs that name theirs counting as ours.
  std::vector<OurAddress> akas(settings.AKA.size());
  // AKAs that name their network are placed first and pushed onto addresses_ for now, so that
  // NetworkOf in the next loop finds them as our addresses in their zones; AKAs without a name do
  // not see one another.
  for (std::size_t i = 0; i < akas.size(); ++i) {
    const AkaSetting& aka = settings.AKA[i];
    if (aka.network.empty()) continue;
    akas[i] = {aka.address, networks.NetworkNamed(aka.network)};
    networks.addresses_.push_back(akas[i]);
  }
  for (std::size_t i = 0; i < akas.size(); ++i) {
    const AkaSetting& aka = settings.AKA[i];
    if (!aka.network.empty()) continue;
    akas[i] = {aka.address, networks.NetworkOf(aka.address)};
  }
  // Drops those temporary entries and appends every AKA in its written order, so ADDRESS stays at
  // index 0 and AKA i sits at i + 1.
  networks.addresses_.resize(1);
  networks.addresses_.insert(networks.addresses_.end(), akas.begin(),
                             akas.end());

  // Each AKA gets its own table from all the NAMES lines, completed from that AKA's address, with
  // no findings.
  for (const OurAddress& aka : akas) {
    NameTable& table = networks.akaNames_.emplace_back();
    for (const std::string& line : settings.namesLines)
      ReadNamesLine(line, aka.address, table);
  }
  return networks;
}

std::size_t Networks::NetworkOf(const NetAddress& address) const {
  for (std::size_t i = 0; i < networks_.size(); ++i) {
    if (networks_[i].declared && networks_[i].tree.defaultZone == address.zone)
      return i;
  }
  for (const OurAddress& ours : addresses_) {
    if (ours.address.zone == address.zone) return ours.network;
  }
  return 0;
}

std::size_t Networks::Find(std::string_view name) const {
  std::string lower = LowerCase(name);
  // Only one alias step is followed; an alias that names another alias is not resolved further.
  for (const auto& [alias, network] : aliases_) {
    if (alias == lower) {
      lower = network;
      break;
    }
  }
  for (std::size_t i = 0; i < networks_.size(); ++i) {
    if (LowerCase(networks_[i].name) == lower) return i;
  }
  return networks_.size();
}

std::size_t Networks::AddressIndexFor(const NetAddress& destination) const {
  // ADDRESS is at index 0, so it wins over any AKA in the same zone.
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    if (addresses_[i].address.zone == destination.zone) return i;
  }
  const std::size_t network = NetworkOf(destination);
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    if (addresses_[i].network == network) return i;
  }
  return 0;
}

const NameTable& Networks::NamesFor(std::size_t index,
                                    const NameTable& mainTable) const {
  // Index 0 is ADDRESS, which has no entry in akaNames_; an index past the AKAs also falls back to
  // the main table.
  if (index == 0 || index > akaNames_.size()) return mainTable;
  return akaNames_[index - 1];
}

std::size_t Networks::NetworkNamed(const std::string& name) {
  const std::size_t known = Find(name);
  if (known < networks_.size()) return known;
  networks_.push_back({name, networks_.front().tree, false, 0});
  return networks_.size() - 1;
}

}  // namespace kelvarin
