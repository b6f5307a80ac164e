/*
 * Turns the per-address list of getifaddrs into one record per interface name, then picks the
 * records a discovery request can be sent out of. ListNetInterfaces merges and sorts;
 * ChooseInterfaces filters its result by two member pointers, which the IPv4 and IPv6 functions
 * supply. Nothing is cached, so each call sees the interfaces as they are at that moment.
 */
#include "snmp/net_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace snmp {

std::vector<NetInterface> ListNetInterfaces() {
    std::vector<NetInterface> interfaces;
    ifaddrs* list = nullptr;
    // A failed query gives an empty list, which callers can't tell from a host without interfaces.
    if (::getifaddrs(&list) != 0) return interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        // getifaddrs repeats a name for each address: eth0 with one IPv4 and one IPv6 address must
        // end as one record with both flags set.
        auto found = std::find_if(interfaces.begin(), interfaces.end(), [entry](const NetInterface& known) {
            return known.name == entry->ifa_name;
        });
        if (found == interfaces.end()) {
            NetInterface added;
            added.name = entry->ifa_name;
            // Yields 0 if the interface has vanished since the list was taken; ChooseInterfaces
            // drops such records.
            added.index = ::if_nametoindex(entry->ifa_name);
            interfaces.push_back(added);
            found = interfaces.end() - 1;
        }
        found->up = found->up || (entry->ifa_flags & IFF_UP);
        found->loopback = found->loopback || (entry->ifa_flags & IFF_LOOPBACK);
        found->broadcast = found->broadcast || (entry->ifa_flags & IFF_BROADCAST);
        found->multicast = found->multicast || (entry->ifa_flags & IFF_MULTICAST);
        // An interface without an address can have a null ifa_addr.
        if (entry->ifa_addr != nullptr) {
            found->hasIpv4 = found->hasIpv4 || entry->ifa_addr->sa_family == AF_INET;
            found->hasIpv6 = found->hasIpv6 || entry->ifa_addr->sa_family == AF_INET6;
        }
    }
    ::freeifaddrs(list);
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
    return interfaces;
}

namespace {

// The up, non-loopback interfaces with the given capability and an address
// of the given family.
std::vector<NetInterface> ChooseInterfaces(bool NetInterface::*capability, bool NetInterface::*hasFamily) {
    std::vector<NetInterface> chosen;
    for (const NetInterface& candidate : ListNetInterfaces())
        if (candidate.up && candidate.*capability && !candidate.loopback && candidate.*hasFamily &&
            candidate.index != 0)
            chosen.push_back(candidate);
    return chosen;
}

}  // namespace

std::vector<NetInterface> Ipv4BroadcastInterfaces() {
    return ChooseInterfaces(&NetInterface::broadcast, &NetInterface::hasIpv4);
}

std::vector<NetInterface> Ipv6MulticastInterfaces() {
    return ChooseInterfaces(&NetInterface::multicast, &NetInterface::hasIpv6);
}

}  // namespace snmp
