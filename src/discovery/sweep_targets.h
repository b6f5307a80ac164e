// The addresses a discovery run asks one by one: those of its search ranges
// that lie outside every local subnet. Broadcasts reach the local subnets;
// the rest of a range lies behind a router and answers only a unicast.
// The targets are walked lazily, so a large range costs no memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/address_range.h"
#include "discovery/discovery_settings.h"
#include "discovery/local_subnets.h"
#include "snmp/address.h"

namespace discovery {

class SweepTargets {
public:
    SweepTargets() = default;
    // Each range is cut to its first `maxPerRange` addresses (a range of
    // more is refused before a run; this only keeps a run finite).
    SweepTargets(std::vector<AddressRange> ranges, std::vector<LocalSubnet> localSubnets,
                 uint64_t maxPerRange = kMaxRangeAddresses);

    // The addresses to ask, all ranges together.
    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // A range was longer than the cap and was cut.
    bool Capped() const { return capped_; }
    // The ranges as "FROM-TO", joined by ", " (as given, before the cut).
    std::string Text() const;
    const std::vector<AddressRange>& Ranges() const { return ranges_; }

    // The next address to ask, in range order; nullopt once all were given.
    std::optional<snmp::IpAddress> Next();

private:
    bool Asks(const snmp::IpAddress& address) const;

    std::vector<AddressRange> ranges_;
    std::vector<uint64_t> lengths_;  // each range's walked length, after the cut
    std::vector<LocalSubnet> localSubnets_;
    uint64_t count_ = 0;
    bool capped_ = false;
    size_t range_ = 0;
    uint64_t index_ = 0;
};

// The targets of a run by `settings`: the IPv4 search range when IPv4 is
// searched, the IPv6 one when IPv6 is; none for a local-subnet search.
SweepTargets SweepTargetsFor(const DiscoverySettings& settings, bool ipv4, bool ipv6);

}  // namespace discovery
