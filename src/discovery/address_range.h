// An inclusive range of IPv4 or IPv6 addresses: the search range of the
// discovery settings and of `discover --range`, and what a unicast sweep
// walks address by address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/discovery_settings.h"
#include "snmp/address.h"

namespace discovery {

// The most addresses one range may hold: a sweep of more would take longer
// than anyone waits for a dialog.
inline constexpr uint64_t kMaxRangeAddresses = 65536;

struct AddressRange {
    // Of one family, unscoped, first <= last.
    snmp::IpAddress first;
    snmp::IpAddress last;

    // The addresses in the range, UINT64_MAX for any IPv6 range of more.
    uint64_t Count() const;
    // The address `index` places after `first`; index < Count().
    snmp::IpAddress At(uint64_t index) const;
    bool Contains(const snmp::IpAddress& candidate) const;
    // "FIRST-LAST" in the addresses' printable forms.
    std::string Text() const;

    bool operator==(const AddressRange&) const = default;
};

// A range from two addresses of one family; nullopt when either is no
// address, the families differ or last is below first.
std::optional<AddressRange> MakeAddressRange(const snmp::IpAddress& first, const snmp::IpAddress& last);

struct ParsedRange {
    std::optional<AddressRange> range;
    std::string error;  // why the text is no range, when range is empty
};
// "FROM-TO" or "ADDRESS/PREFIX" (every address of that network, its first
// and last included), IPv4 or IPv6. Spaces around the parts are allowed.
ParsedRange ParseAddressRange(std::string_view text);

// The IPv4 and IPv6 ranges a search by range uses: nullopt for a local-subnet
// search, and for bounds that make no range (unset, unparsable, reversed).
std::optional<AddressRange> Ipv4SearchRange(const DiscoverySettings& settings);
std::optional<AddressRange> Ipv6SearchRange(const DiscoverySettings& settings);

}  // namespace discovery
