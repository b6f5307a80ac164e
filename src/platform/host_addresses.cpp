/*
 * Copies the system's interface addresses into values of its own, ordered by interface index, and
 * picks the computer's IPv4 addresses out of one such listing. A failed listing looks the same as
 * a computer without addresses: both give an empty result.
 */
#include "platform/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {

namespace {

size_t SocketAddressSize(int family) {
    if (family == AF_INET) return sizeof(sockaddr_in);
    if (family == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

void CopySocketAddress(const sockaddr* from, int family, sockaddr_storage& to) {
    // An interface without a netmask leaves the zeroed destination untouched, its family included.
    if (from == nullptr) return;
    std::memcpy(&to, from, SocketAddressSize(family));
    to.ss_family = static_cast<sa_family_t>(family);
}

// The index of the interface an entry belongs to; an IPv4 label such as
// "seg0:1" names an address of "seg0".
unsigned InterfaceIndexOf(const char* listedName) {
    std::string name = listedName;
    if (const size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    // The answer is 0 when no interface has this name any more; the sort in ListInterfaceAddresses
    // relies on that.
    return ::if_nametoindex(name.c_str());
}

std::vector<std::array<uint8_t, 4>> Ipv4AddressesWhere(const std::vector<InterfaceAddress>& addresses,
                                                       bool loopback) {
    std::vector<std::array<uint8_t, 4>> chosen;
    for (const InterfaceAddress& entry : addresses) {
        if (entry.family() != AF_INET || !entry.up() || entry.loopback() != loopback) continue;
        chosen.push_back(Ipv4BytesOf(entry.address));
    }
    return chosen;
}

}  // namespace

std::array<uint8_t, 4> Ipv4BytesOf(const sockaddr_storage& address) {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
    return bytes;
}

bool InterfaceAddress::up() const {
    return (flags & IFF_UP) != 0;
}

bool InterfaceAddress::loopback() const {
    return (flags & IFF_LOOPBACK) != 0;
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before its
        // family is read.
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        InterfaceAddress address;
        address.interfaceName = entry->ifa_name;
        address.interfaceIndex = InterfaceIndexOf(entry->ifa_name);
        address.flags = entry->ifa_flags;
        // The entry's addresses belong to the list and end with freeifaddrs, so they are copied
        // here.
        CopySocketAddress(entry->ifa_addr, family, address.address);
        CopySocketAddress(entry->ifa_netmask, family, address.netmask);
        addresses.push_back(address);
    }
    ::freeifaddrs(list);
    // Entries of an interface that went away meanwhile (index 0) go last.
    const auto orderKey = [](const InterfaceAddress& a) {
        // Indices 3, 0, 1 sort as 1, 3, 0.
        return a.interfaceIndex == 0 ? UINT_MAX : a.interfaceIndex;
    };
    // The sort must be stable, since addresses of one interface compare equal: entries 2a, 1a, 2b
    // become 1a, 2a, 2b.
    std::stable_sort(
        addresses.begin(), addresses.end(),
        [&](const InterfaceAddress& a, const InterfaceAddress& b) { return orderKey(a) < orderKey(b); });
    return addresses;
}

std::vector<std::array<uint8_t, 4>> ResolveOwnHostIpv4() {
    const std::vector<InterfaceAddress> addresses = ListInterfaceAddresses();
    // Both passes filter the same listing, so an interface that changes between them cannot affect
    // the choice.
    std::vector<std::array<uint8_t, 4>> resolved = Ipv4AddressesWhere(addresses, false);
    if (resolved.empty()) resolved = Ipv4AddressesWhere(addresses, true);
    return resolved;
}

}  // namespace platform
