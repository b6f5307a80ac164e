// The local network interfaces that a broadcast goes out of.
#pragma once

#include <string>
#include <vector>

namespace snmp {

struct NetInterface {
    std::string name;
    unsigned index = 0;
    bool up = false;
    bool loopback = false;
    bool broadcast = false;  // IFF_BROADCAST
    bool multicast = false;  // IFF_MULTICAST
    bool hasIpv4 = false;
    bool hasIpv6 = false;
};

// Every interface of the calling thread's network namespace, in interface
// order.
std::vector<NetInterface> ListNetInterfaces();

// Interfaces that an IPv4 limited broadcast is sent out of: up,
// broadcast-capable, not loopback, with an IPv4 address to answer to.
std::vector<NetInterface> Ipv4BroadcastInterfaces();

// Interfaces that an IPv6 link-scope multicast is sent out of: up,
// multicast-capable, not loopback, with an IPv6 address.
std::vector<NetInterface> Ipv6MulticastInterfaces();

}  // namespace snmp
