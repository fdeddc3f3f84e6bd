/*
 * Checks how the control file's networks fit together and turns the result into text: one
 * "Understood" line per network, findings tied to the control file line that causes them, and a
 * line per DOMAIN directory. Each function reads the same Networks view: index 0 of all() is the
 * main network from ADDRESS and OUTBOUND, and addresses() pairs each of our addresses with a
 * network index. Findings about DOMAIN lines read `settings` and `asWritten` side by side, so both
 * must hold the same DOMAIN lines in the same order. Paths are shown as host names with trailing
 * backslashes trimmed.
 */
#include "run/network_check.h"

#include <cstdint>
#include <map>

#include "support/text.h"

namespace kelvarin {

namespace {

// The cast to int32 assumes counts and line numbers stay within that range.
std::string Number(std::size_t value) {
  return LongToText(static_cast<std::int32_t>(value));
}

// The host directory of the routes of `zone` in `tree`: the tree's
// directory, or its zone directory beside it.
std::string ZoneDirectory(const OutboundTree& tree, std::uint16_t zone,
                          DosFileSystem& files) {
  // Trailing backslashes are trimmed before the host name is taken, so "OUT\" and "OUT" give one
  // directory.
  std::string host = files.HostName(TrimChar('R', '\\', tree.directory));
  // Another zone goes in a sibling directory with the zone as three lower-case hex digits: zone 2
  // beside "out" gives "out.002".
  if (zone == tree.defaultZone) return host;
  return host + "." + LowerCase(PadLeft(HexText(zone), 3, '0'));
}

// How a network is named in a finding: "fsxnet (line 12)" for one of a
// DOMAIN line, "fidonet (ADDRESS)" for the main one.
std::string NetworkNamed(const Network& network) {
  return network.name + (network.line == 0
                             ? std::string(" (ADDRESS)")
                             : " (line " + Number(network.line) + ")");
}

// Whether other networks than the main one have a DOMAIN line.
bool OthersDeclared(const Networks& networks) {
  // Starts at 1 because index 0 is the main network.
  for (std::size_t i = 1; i < networks.all().size(); ++i)
    if (networks.all()[i].declared) return true;
  return false;
}

// Whether `address` lies in one of our networks: its zone is a network's
// default zone, or the zone of one of our addresses.
bool InOurNetworks(const NetAddress& address, const Networks& networks) {
  // A zone only counts through a network that has its own DOMAIN line or through one of our
  // addresses.
  for (const Network& network : networks.all())
    if (network.declared && network.tree.defaultZone == address.zone)
      return true;
  for (const OurAddress& ours : networks.addresses())
    if (ours.address.zone == address.zone) return true;
  return false;
}

}  // namespace

std::vector<std::string> UnderstoodNetworks(const Networks& networks,
                                            DosFileSystem& files) {
  std::vector<std::string> lines;
  // With only the main network there is nothing to explain, so no lines are given.
  if (!networks.several()) return lines;
  for (std::size_t i = 0; i < networks.all().size(); ++i) {
    const Network& network = networks.all()[i];
    std::string line = "Understood: network " + network.name + ": ";
    if (network.declared) {
      line += "default zone " + Number(network.tree.defaultZone) + ", " +
              (i == 0 ? "OUTBOUND " : "DOMAIN ") +
              files.HostName(TrimChar('R', '\\', network.tree.directory));
    } else {
      // An undeclared network is only a name taken from an address; its mail goes into the main
      // network's outbound.
      line +=
          "no DOMAIN line, in the outbound of " + networks.all().front().name;
    }
    std::string addresses;
    for (const OurAddress& ours : networks.addresses()) {
      // Only addresses assigned to this network are listed, separated by spaces.
      if (ours.network != i) continue;
      addresses += (addresses.empty() ? "" : " ") + FormatAddress(ours.address);
    }
    line += addresses.empty() ? ", no address of ours"
                              : ", our address " + addresses;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<LineFinding> NetworkFindings(const ControlConfig& settings,
                                         const ControlConfig& asWritten,
                                         const Networks& networks,
                                         DosFileSystem& files) {
  std::vector<LineFinding> findings;
  const Network& main = networks.all().front();

  // DOMAIN lines, in the order of the file.
  std::map<std::string, std::size_t> seen;  // lower-case name, last line
  for (std::size_t i = 0; i < settings.DOMAIN.size(); ++i) {
    const DomainSetting& domain = settings.DOMAIN[i];
    const DomainSetting& written = asWritten.DOMAIN[i];
    auto add = [&](std::string text) {
      findings.push_back({domain.line, std::move(text)});
    };
    const std::string shown = "DOMAIN " + domain.name;
    // Names are compared case-insensitively, so "FsxNet" on a later line replaces "fsxnet".
    auto [last, first] = seen.try_emplace(LowerCase(domain.name), domain.line);
    if (!first) {
      add(shown + " given again: replaces line " + Number(last->second));
      last->second = domain.line;
    }
    // An alias only has to lead to a declared network; the directory and zone checks do not apply
    // to it.
    if (!domain.aliasFor.empty()) {
      if (networks.Find(domain.aliasFor) == networks.all().size())
        add(shown + " alias-for " + domain.aliasFor + ": no network " +
            domain.aliasFor + " is declared, so the name leads nowhere");
      continue;
    }
    const std::string host =
        files.HostName(TrimChar('R', '\\', domain.directory));
    // A DOMAIN line for the main network is reported only when it disagrees with OUTBOUND or
    // ADDRESS's zone; a matching one is silently redundant.
    if (networks.Find(domain.name) == 0) {
      const std::string outbound =
          files.HostName(TrimChar('R', '\\', main.tree.directory));
      if (host != outbound || domain.defaultZone != main.tree.defaultZone) {
        // The directory is quoted as written in the file, the comparison uses host names.
        add(shown + " " + written.directory + " " + Number(domain.defaultZone) +
            " names the main network: its outbound is OUTBOUND " + outbound +
            " and its default zone ADDRESS's zone " +
            Number(main.tree.defaultZone) + "; the line is ignored");
      }
      continue;
    }
    if (!domain.exists) {
      // A missing directory is harmless only if its parent exists, since only the last level is
      // created.
      const std::string parent = HostParent(host);
      if (files.host().Stat(parent).kind == HostKind::kDirectory) {
        add(shown + ": " + host +
            " does not exist: a run makes it for the first mail to " +
            domain.name + " (binkd's domain line must name it too)");
      } else {
        add(shown + ": " + host + " does not exist, nor does " + parent +
            ": a run that packs mail for " + domain.name +
            " stops with runtime error 3");
      }
    }
  }

  // Two networks with one default zone: the first one in the file gets the
  // zone's addresses.
  const std::vector<Network>& all = networks.all();
  // Each declared network is compared with the ones before it; the first clash found is reported
  // and the rest are skipped, so each network gets at most one finding here.
  for (std::size_t j = 1; j < all.size(); ++j) {
    if (!all[j].declared) continue;
    for (std::size_t i = 0; i < j; ++i) {
      if (!all[i].declared ||
          all[i].tree.defaultZone != all[j].tree.defaultZone)
        continue;
      findings.push_back(
          {all[j].line,
           "DOMAIN " + all[j].name + " claims default zone " +
               Number(all[j].tree.defaultZone) + ", as " +
               NetworkNamed(all[i]) + " does: mail for zone " +
               Number(all[j].tree.defaultZone) + " goes into " + all[i].name +
               "'s outbound " +
               ZoneDirectory(all[i].tree, all[i].tree.defaultZone, files)});
      break;
    }
  }

  // AKAs that fall into the main outbound while other networks have their
  // own.
  if (OthersDeclared(networks)) {
    for (std::size_t i = 0; i < settings.AKA.size(); ++i) {
      const AkaSetting& aka = settings.AKA[i];
      // Address 0 is ADDRESS, so AKA line i has our address i + 1; this relies on addresses()
      // keeping the file's AKA order.
      const Network& network = all[networks.addresses()[i + 1].network];
      if (network.declared) continue;
      findings.push_back(
          {aka.line, "AKA " + FormatAddress(aka.address) + "@" + network.name +
                         ": no DOMAIN line for " + network.name +
                         ", so its mail goes into the main outbound, " +
                         ZoneDirectory(main.tree, aka.address.zone, files)});
    }
  }
  return findings;
}

std::vector<LineFinding> FullAddressFindings(
    const std::vector<FullAddressLine>& addresses, const Networks& networks,
    DosFileSystem& files) {
  std::vector<LineFinding> findings;
  // With only the main network every zone goes into its outbound, so nothing is worth reporting.
  if (!OthersDeclared(networks)) return findings;
  const Network& main = networks.all().front();
  for (const FullAddressLine& full : addresses) {
    // An address outside all our networks still gets packed: it lands in a zone directory of the
    // main outbound.
    if (InOurNetworks(full.address, networks)) continue;
    findings.push_back(
        {full.line, full.what + ": " + FormatAddress(full.address) +
                        " is in none of our networks (no default zone and no "
                        "address of ours in zone " +
                        Number(full.address.zone) + "): a run takes it for " +
                        main.name + "'s, in " +
                        ZoneDirectory(main.tree, full.address.zone, files)});
  }
  return findings;
}

std::vector<std::string> DomainDirectoryLines(const ControlConfig& settings,
                                              const ControlConfig& asWritten,
                                              const Networks& networks,
                                              DosFileSystem& files) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < settings.DOMAIN.size(); ++i) {
    const DomainSetting& domain = settings.DOMAIN[i];
    // Lines naming the main network are left out, because the main network's directory comes from
    // OUTBOUND.
    if (domain.directory.empty() || networks.Find(domain.name) == 0) continue;
    lines.push_back(
        "DOMAIN " + domain.name + " " + asWritten.DOMAIN[i].directory + " -> " +
        files.HostName(TrimChar('R', '\\', domain.directory)) +
        (domain.exists ? " (exists)" : " (missing: a run makes it)"));
  }
  return lines;
}

}  // namespace kelvarin
