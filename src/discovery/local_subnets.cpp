#include "discovery/local_subnets.h"

#include <netinet/in.h>

#include <bit>
#include <cstring>

#include "platform/host_addresses.h"

namespace discovery {

namespace {

size_t ByteCount(bool ipv6) {
    return ipv6 ? 16 : 4;
}

// The prefix length of a mask, or -1 when its one bits do not all lead.
int PrefixLength(const std::array<uint8_t, 16>& mask, size_t bytes) {
    int length = 0;
    bool ended = false;
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t byte = mask[i];
        if (ended && byte != 0) return -1;
        const int ones = std::countl_one(byte);
        if (static_cast<uint8_t>(byte << ones) != 0) return -1;
        length += ones;
        if (ones < 8) ended = true;
    }
    return length;
}

template <size_t N>
void CopyBytes(const void* from, std::array<uint8_t, 16>& to) {
    std::memcpy(to.data(), from, N);
}

}  // namespace

bool LocalSubnet::Contains(const snmp::IpAddress& candidate) const {
    if (!candidate.valid() || candidate.is_ipv6() != ipv6) return false;
    const uint8_t* bytes = candidate.bytes();
    for (size_t i = 0; i < ByteCount(ipv6); ++i)
        if ((bytes[i] & mask[i]) != (address[i] & mask[i])) return false;
    return true;
}

std::string LocalSubnet::Text() const {
    const snmp::IpAddress own =
        ipv6 ? snmp::IpAddress::FromV6(address)
             : snmp::IpAddress::FromV4({address[0], address[1], address[2], address[3]});
    const int prefix = PrefixLength(mask, ByteCount(ipv6));
    std::string text = own.get_printable() + "/";
    if (prefix >= 0)
        text += std::to_string(prefix);
    else if (ipv6)
        text += snmp::IpAddress::FromV6(mask).get_printable();
    else
        text += snmp::IpAddress::FromV4({mask[0], mask[1], mask[2], mask[3]}).get_printable();
    if (!interfaceName.empty()) text += " (" + interfaceName + ")";
    return text;
}

std::vector<LocalSubnet> ProbeLocalSubnets() {
    std::vector<LocalSubnet> subnets;
    for (const platform::InterfaceAddress& entry : platform::ListInterfaceAddresses()) {
        if (!entry.up() || entry.loopback()) continue;
        LocalSubnet subnet;
        subnet.interfaceName = entry.interfaceName;
        if (entry.family() == AF_INET) {
            CopyBytes<4>(&reinterpret_cast<const sockaddr_in&>(entry.address).sin_addr, subnet.address);
            CopyBytes<4>(&reinterpret_cast<const sockaddr_in&>(entry.netmask).sin_addr, subnet.mask);
        } else if (entry.family() == AF_INET6) {
            const auto& own = reinterpret_cast<const sockaddr_in6&>(entry.address);
            if (IN6_IS_ADDR_LINKLOCAL(&own.sin6_addr)) continue;
            subnet.ipv6 = true;
            CopyBytes<16>(&own.sin6_addr, subnet.address);
            CopyBytes<16>(&reinterpret_cast<const sockaddr_in6&>(entry.netmask).sin6_addr, subnet.mask);
        } else {
            continue;
        }
        if (PrefixLength(subnet.mask, ByteCount(subnet.ipv6)) == 0) continue;
        subnets.push_back(std::move(subnet));
    }
    return subnets;
}

bool InLocalSubnets(const snmp::IpAddress& candidate, std::span<const LocalSubnet> subnets) {
    for (const LocalSubnet& subnet : subnets)
        if (subnet.Contains(candidate)) return true;
    return false;
}

std::string LocalSubnetsText(std::span<const LocalSubnet> subnets, bool ipv6) {
    std::string text;
    for (const LocalSubnet& subnet : subnets) {
        if (subnet.ipv6 != ipv6) continue;
        if (!text.empty()) text += ", ";
        text += subnet.Text();
    }
    return text;
}

}  // namespace discovery
