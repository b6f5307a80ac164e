// The computer's own addresses: the IP addresses of its interfaces, and the
// answer to resolving its own host name. Both look at the calling thread's
// network namespace.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One IPv4 or IPv6 address of a local interface.
struct InterfaceAddress {
    std::string interfaceName;    // as listed; an IPv4 address may carry a label ("seg0:1")
    unsigned interfaceIndex = 0;  // 0 when the interface is gone meanwhile
    unsigned flags = 0;           // IFF_* of the interface
    sockaddr_storage address{};   // AF_INET or AF_INET6
    sockaddr_storage netmask{};   // all zero when the interface gives none

    int family() const { return address.ss_family; }
    bool up() const;
    bool loopback() const;
};

// The four bytes of an AF_INET socket address, in network order.
std::array<uint8_t, 4> Ipv4BytesOf(const sockaddr_storage& address);

// Every IPv4 and IPv6 address, in interface order (by interface index); an
// interface's own addresses keep the order the system lists them in.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// What resolving this computer's own host name answers with: the IPv4
// addresses of the up, non-loopback interfaces in interface order; when there
// are none, those of the up loopback interface (127.0.0.1). Empty when not
// even that exists: resolution fails. /etc/hosts is not consulted, since it
// maps the host name to 127.0.1.1 on Debian, which hides every real link.
std::vector<std::array<uint8_t, 4>> ResolveOwnHostIpv4();

}  // namespace platform
