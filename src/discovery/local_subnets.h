// The subnets this computer is on: one per address of every up, non-loopback
// interface, each with its own mask. A responder in any of them is local,
// whichever interface comes first; addresses outside all of them can only be
// reached through a router (by unicast, since broadcasts stop there).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "snmp/address.h"

namespace discovery {

struct LocalSubnet {
    bool ipv6 = false;
    // The interface's own address and its mask, in network order; IPv4 in
    // the first four bytes.
    std::array<uint8_t, 16> address{};
    std::array<uint8_t, 16> mask{};
    std::string interfaceName;

    // True for an address of the same family under the same masked bits.
    bool Contains(const snmp::IpAddress& candidate) const;
    // "198.51.100.1/24 (seg0)"; a mask that is no prefix shows as a dotted
    // mask ("10.0.0.1/255.0.255.0"; IPv6 alike).
    std::string Text() const;

    bool operator==(const LocalSubnet&) const = default;
};

// The IPv4 subnets of the calling thread's network namespace in interface
// order, and its IPv6 prefixes other than link-local ones. Interfaces that
// give no mask (or a zero one) are left out: they would claim every address.
std::vector<LocalSubnet> ProbeLocalSubnets();

// True when some subnet of the list holds the address.
bool InLocalSubnets(const snmp::IpAddress& candidate, std::span<const LocalSubnet> subnets);

// The IPv4 (or IPv6) subnets of the list, each as Text(), joined by ", ".
std::string LocalSubnetsText(std::span<const LocalSubnet> subnets, bool ipv6);

}  // namespace discovery
