#include "discovery/local_probes.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netipx/ipx.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/address_forms.h"
#include "platform/file_descriptor.h"
#include "platform/host_addresses.h"

namespace discovery {

namespace {

// Room the probes give the host name and an IPv6 address text.
constexpr size_t kHostNameBuffer = 260;
constexpr size_t kIPv6TextBuffer = 500;

// Interface entries the subnet-mask query has room for.
constexpr size_t kInterfaceListEntries = 20;

// The IPX probe: one all-zero datagram to the broadcast node of the local
// network, on the discovery socket 0x900F.
constexpr size_t kIpxDummyPacketSize = 1024;
constexpr const char* kIpxNetwork = "00000000";
constexpr const char* kIpxBroadcastNode = "FFFFFFFFFFFF";
constexpr const char* kIpxDiscoverySocket = "900F";

// The own IPv4 address as text, empty when the host name cannot be read or
// resolved.
std::string ResolveOwnHostText() {
    char hostName[kHostNameBuffer] = {};
    if (::gethostname(hostName, sizeof hostName) != 0) return {};
    const std::vector<std::array<uint8_t, 4>> resolved = platform::ResolveOwnHostIpv4();
    if (resolved.empty()) return {};
    return FormatIpv4(resolved.front());
}

void ProbeIpv4(DiscoverySettings& settings) {
    const platform::FileDescriptor probe(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!probe.valid()) return;
    const std::string local = ResolveOwnHostText();
    if (local.empty()) return;
    settings.m_bIPv4Installed = (local == "127.0.0.1" || local == "0.0.0.0") ? 0 : 1;
    settings.m_localAddress = local.c_str();
}

// The IPv6 address list of the up interfaces. Its order is the interface
// order: the list is only searched for one usable address, so no other order
// could change the outcome.
std::vector<sockaddr_in6> Ipv6AddressList() {
    std::vector<sockaddr_in6> list;
    for (const platform::InterfaceAddress& entry : platform::ListInterfaceAddresses()) {
        if (entry.family() != AF_INET6 || !entry.up()) continue;
        sockaddr_in6 v6;
        std::memcpy(&v6, &entry.address, sizeof v6);
        list.push_back(v6);
    }
    return list;
}

// An address makes IPv6 usable unless its text holds a '.' (an embedded
// IPv4 address), it is the link-local fe80::1 of some interface, or it is ::1.
bool IsUsableIpv6(const sockaddr_in6& address) {
    char text[kIPv6TextBuffer] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, text, sizeof text, nullptr,
                      0, NI_NUMERICHOST) != 0)
        return false;
    if (std::strchr(text, '.') != nullptr) return false;
    if (std::strncmp(text, "fe80::1%", 8) == 0 || std::strncmp(text, "FE80::1%", 8) == 0) return false;
    return !IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
}

void ProbeIpv6(DiscoverySettings& settings) {
    const platform::FileDescriptor probe(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    if (!probe.valid()) return;
    const std::vector<sockaddr_in6> list = Ipv6AddressList();
    if (std::any_of(list.begin(), list.end(), IsUsableIpv6)) settings.m_bIPv6Installed = 1;
}

}  // namespace

int CheckInstalledProtocols(DiscoverySettings& settings) {
    settings.m_bTcpIpInstalled = 0;
    settings.m_bIpxInstalled = 0;
    settings.m_bIPv6Installed = 0;
    settings.m_bIPv4Installed = 0;
    ProbeIpv4(settings);
    ProbeIpv6(settings);
    settings.m_bTcpIpInstalled = (settings.m_bIPv4Installed == 1 || settings.m_bIPv6Installed == 1) ? 1 : 0;
    const int ipxProbe = SendIpxDummyPacket();
    settings.m_bIpxInstalled = settings.m_bIPv4Installed == 0 ? 0 : ipxProbe;
    return ipxProbe;
}

int SendIpxDummyPacket() {
    // Linux's IPX has a single protocol (0); the packet type travels in the
    // address instead.
    const platform::FileDescriptor probe(::socket(AF_IPX, SOCK_DGRAM, 0));
    if (!probe.valid()) return 0;

    sockaddr_ipx target{};
    target.sipx_family = AF_IPX;
    std::array<uint8_t, 4> network{};
    std::array<uint8_t, 2> socketNumber{};
    if (!HexToBytes(kIpxNetwork, network.data(), network.size()) ||
        !HexToBytes(kIpxBroadcastNode, target.sipx_node, IPX_NODE_LEN) ||
        !HexToBytes(kIpxDiscoverySocket, socketNumber.data(), socketNumber.size()))
        return 0;
    std::memcpy(&target.sipx_network, network.data(), network.size());
    std::memcpy(&target.sipx_port, socketNumber.data(), socketNumber.size());

    const int enable = 1;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
    // Whether the bind works does not matter: the send decides.
    ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    const std::array<char, kIpxDummyPacketSize> packet{};
    const ssize_t sent = ::sendto(probe.get(), packet.data(), packet.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return sent < 0 ? 0 : 1;
}

void GetSubnetMask(DiscoverySettings& settings) {
    const platform::FileDescriptor probe(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!probe.valid()) return;
    size_t listed = 0;
    for (const platform::InterfaceAddress& entry : platform::ListInterfaceAddresses()) {
        if (entry.family() != AF_INET || !entry.up()) continue;
        if (listed++ == kInterfaceListEntries) break;
        if (entry.loopback()) continue;
        const std::string mask = FormatIpv4(platform::Ipv4BytesOf(entry.netmask));
        if (mask != "0.0.0.0") {
            settings.m_subnetMask = mask.c_str();
            return;
        }
    }
}

void SubnetBlockRange(const snmp::IpAddress& mask, const snmp::IpAddress& local, snmp::IpAddress& from,
                      snmp::IpAddress& to) {
    const bool bothIpv4 =
        mask.family() == snmp::IpAddress::Family::V4 && local.family() == snmp::IpAddress::Family::V4;
    std::array<uint8_t, 4> first{};
    std::array<uint8_t, 4> last{};
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t maskByte = bothIpv4 ? mask.bytes()[i] : 0;
        const uint8_t localByte = bothIpv4 ? local.bytes()[i] : 0;
        int trailingZeros = 0;
        while (trailingZeros < 8 && (maskByte & (1u << trailingZeros)) == 0) ++trailingZeros;
        const unsigned blockSize = 1u << trailingZeros;
        const unsigned blockStart = blockSize * (localByte / blockSize);
        first[i] = static_cast<uint8_t>(blockStart);
        last[i] = static_cast<uint8_t>(blockStart + blockSize - 1);
    }
    from = FormatIpv4(first).c_str();
    to = FormatIpv4(last).c_str();
}

void GetSubnetRange(const snmp::IpAddress& mask, const snmp::IpAddress& local, snmp::IpAddress& from,
                    snmp::IpAddress& to) {
    const bool bothIpv4 =
        mask.family() == snmp::IpAddress::Family::V4 && local.family() == snmp::IpAddress::Family::V4;
    if (!bothIpv4 || mask == snmp::IpAddress("0.0.0.0")) {
        from = "0.0.0.0";
        to = "0.0.0.0";
        return;
    }
    SubnetBlockRange(mask, local, from, to);
}

}  // namespace discovery
