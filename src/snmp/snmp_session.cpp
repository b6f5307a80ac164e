#include "snmp/snmp_session.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>

#include "snmp/ber.h"
#include "snmp/net_interfaces.h"

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
#define DISCOVERY_HAVE_IPX_HEADER 1
#endif

namespace snmp {

namespace {

using Clock = std::chrono::steady_clock;

// The stop flag is looked at no less often than this.
constexpr auto kStopPollInterval = std::chrono::milliseconds(100);
// Datagrams read per wake-up before the clock and the stop flag are looked
// at again, so that a flood cannot hold the loop.
constexpr int kDatagramsPerWake = 256;
// The request goes out again this long after the first send (while the
// time-out lasts): on a network that loses datagrams one send misses a
// share of the devices, and a responder is collected once however often it
// answers.
constexpr std::array<std::chrono::milliseconds, 2> kResendAfter{std::chrono::milliseconds(500),
                                                                std::chrono::milliseconds(1000)};
// Room for many simultaneous answers; the kernel caps it at its maximum.
constexpr int kReceiveBufferBytes = 4 << 20;

std::atomic<int> socketLayerUsers{0};

// Request ids and message ids: positive 31-bit, fresh per broadcast.
int32_t RandomId() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int32_t>(1, 0x7FFFFFFF)(engine);
}

bool BindPort(int fd, int family, uint16_t port) {
    if (family == AF_INET) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(port);
    local.sin6_addr = in6addr_any;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

uint16_t BoundPort(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    const auto address = UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&local), length);
    return address ? address->get_port() : 0;
}

#ifdef DISCOVERY_HAVE_IPX_HEADER
sockaddr_ipx ToIpxSocketAddress(const IpxSockAddress& address) {
    sockaddr_ipx ipx{};
    ipx.sipx_family = AF_IPX;
    ipx.sipx_port = htons(address.get_socket());
    std::memcpy(&ipx.sipx_network, address.network().data(), 4);
    std::memcpy(ipx.sipx_node, address.node().data(), 6);
    return ipx;
}
#endif

// The sender of a datagram as the collection records it.
std::optional<GenAddress> ResponderAddress(const sockaddr_storage& from, socklen_t length) {
    if (from.ss_family == AF_INET || from.ss_family == AF_INET6) {
        const auto udp = UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), length);
        if (udp) return GenAddress(*udp);
        return std::nullopt;
    }
#ifdef DISCOVERY_HAVE_IPX_HEADER
    if (from.ss_family == AF_IPX && length >= static_cast<socklen_t>(sizeof(sockaddr_ipx))) {
        sockaddr_ipx ipx;
        std::memcpy(&ipx, &from, sizeof ipx);
        std::array<uint8_t, 4> network;
        std::array<uint8_t, 6> node;
        std::memcpy(network.data(), &ipx.sipx_network, 4);
        std::memcpy(node.data(), ipx.sipx_node, 6);
        return GenAddress(IpxSockAddress(network, node, ntohs(ipx.sipx_port)));
    }
#endif
    return std::nullopt;
}

bool SendTo(int fd, const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t length) {
    return ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), length) ==
           static_cast<ssize_t>(size);
}

// A limited broadcast out of one interface: IP_PKTINFO names the interface,
// which also spares the kernel a route lookup (there may be no default
// route).
bool SendOutOf(int fd, const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t length,
               unsigned interfaceIndex) {
    iovec part{const_cast<uint8_t*>(data), size};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&to);
    message.msg_namelen = length;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(interfaceIndex);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, 0) == static_cast<ssize_t>(size);
}

}  // namespace

int Snmp::socket_startup() {
    ++socketLayerUsers;
    return kSnmpSuccess;
}

void Snmp::socket_cleanup() {
    int users = socketLayerUsers.load();
    while (users > 0 && !socketLayerUsers.compare_exchange_weak(users, users - 1)) {
    }
}

Snmp::Snmp(int& status, uint16_t localPort, bool ipv6)
    : transport_(ipv6 ? Transport::Ipv6 : Transport::Ipv4) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    status = kSnmpErrorSocket;
    socket_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    const int on = 1;
    if (ipv6) {
        ::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    } else {
        ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    // The port asked for may be taken (an agent on this computer holds 161):
    // an ephemeral port gets the answers just as well.
    if (!BindPort(socket_, family, localPort) && (localPort == 0 || !BindPort(socket_, family, 0))) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    localPort_ = BoundPort(socket_);
    status = kSnmpSuccess;
}

Snmp::Snmp(int& status, const IpxSockAddress& local) : transport_(Transport::Ipx) {
#ifdef DISCOVERY_HAVE_IPX_HEADER
    status = kSnmpErrorTransportUnavailable;
    socket_ = ::socket(AF_IPX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    const sockaddr_ipx address = ToIpxSocketAddress(local);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
        status = kSnmpErrorSocket;
        return;
    }
    localPort_ = local.get_socket();
    status = kSnmpSuccess;
#else
    (void)local;
    status = kSnmpErrorTransportUnavailable;
#endif
}

Snmp::~Snmp() {
    if (socket_ >= 0) ::close(socket_);
}

bool Snmp::SendRequest(const GenAddress& target, const uint8_t* data, size_t size) {
    if (transport_ == Transport::Ipx) {
#ifdef DISCOVERY_HAVE_IPX_HEADER
        sockaddr_storage to{};
        const sockaddr_ipx ipx = ToIpxSocketAddress(*target.ipx());
        std::memcpy(&to, &ipx, sizeof ipx);
        return SendTo(socket_, data, size, to, sizeof ipx);
#else
        return false;
#endif
    }
    const UdpAddress destination = target.udp() ? *target.udp() : UdpAddress(*target.ip(), kSnmpPort);
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!destination.ToSocketAddress(to, length)) return false;
    const IpAddress& ip = destination.ip();
    bool sent = false;
    if (ip.is_limited_broadcast()) {
        for (const NetInterface& out : Ipv4BroadcastInterfaces())
            sent = SendOutOf(socket_, data, size, to, length, out.index) || sent;
    } else if (ip.is_ipv6() && ip.is_multicast() && ip.scope().empty()) {
        for (const NetInterface& out : Ipv6MulticastInterfaces()) {
            reinterpret_cast<sockaddr_in6*>(&to)->sin6_scope_id = out.index;
            sent = SendTo(socket_, data, size, to, length) || sent;
        }
    } else {
        sent = SendTo(socket_, data, size, to, length);
    }
    return sent;
}

int Snmp::broadcast_discovery(AddressCollection& collection, int timeoutSeconds, const GenAddress& target,
                              snmp_version version, const OctetStr* community,
                              const std::atomic<bool>* stop) {
    return broadcast_discovery([&collection](const GenAddress& responder) { collection.append(responder); },
                               timeoutSeconds, target, version, community, stop);
}

int Snmp::broadcast_discovery(const ResponderSink& sink, int timeoutSeconds, const GenAddress& target,
                              snmp_version version, const OctetStr* community,
                              const std::atomic<bool>* stop) {
    if (socket_ < 0) return kSnmpErrorNotOpen;
    const bool targetFits = transport_ == Transport::Ipx
                                ? target.ipx() != nullptr && target.valid()
                                : (target.udp() || target.ip()) && target.valid() &&
                                      (target.udp() ? target.udp()->ip() : *target.ip()).is_ipv6() ==
                                          (transport_ == Transport::Ipv6);
    if (!targetFits) return kSnmpErrorInvalidTarget;

    const int32_t id = RandomId();
    ber::Bytes request;
    int64_t wireVersion = 0;
    switch (version) {
        case version1:
        case version2c:
            if (community == nullptr) return kSnmpErrorNoCommunity;
            wireVersion = version == version1 ? ber::kWireVersion1 : ber::kWireVersion2c;
            request = ber::EncodeGetRequest(wireVersion, community->view(), id, kBroadcastOid);
            break;
        case version3:
            request = ber::EncodeDiscoveryProbe(id, RandomId());
            break;
        default:
            return kSnmpErrorInvalidVersion;
    }
    const auto accepts = [&](ber::ByteView datagram) {
        return version == version3 ? ber::IsReportTo(datagram, id)
                                   : ber::IsResponseTo(datagram, wireVersion, community->view(), id);
    };

    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + std::chrono::seconds(std::max(timeoutSeconds, 0));
    if (!SendRequest(target, request.data(), request.size())) return kSnmpErrorSendFailed;
    size_t resends = 0;

    std::unordered_set<std::string> seen;
    std::array<uint8_t, kMaxDatagramSize> buffer;
    while (!(stop && stop->load())) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        if (resends < kResendAfter.size() && now >= sent + kResendAfter[resends]) {
            // A resend that fails changes nothing: the first one went out.
            SendRequest(target, request.data(), request.size());
            ++resends;
        }
        Clock::duration wait = std::min<Clock::duration>(deadline - now, kStopPollInterval);
        if (resends < kResendAfter.size())
            wait = std::min<Clock::duration>(wait, sent + kResendAfter[resends] - now);
        pollfd readable{socket_, POLLIN, 0};
        const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (::poll(&readable, 1, waitMs) <= 0) continue;
        for (int count = 0; count < kDatagramsPerWake; ++count) {
            sockaddr_storage from{};
            iovec part{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            // MSG_TRUNC makes the call report the datagram's real length.
            const ssize_t length = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_TRUNC);
            if (length < 0) break;
            if ((message.msg_flags & MSG_TRUNC) || static_cast<size_t>(length) > buffer.size()) continue;
            if (!accepts(ber::ByteView(buffer.data(), static_cast<size_t>(length)))) continue;
            const auto responder = ResponderAddress(from, message.msg_namelen);
            if (!responder || seen.size() >= kMaxResponders) continue;
            if (seen.insert(responder->get_printable()).second) sink(*responder);
        }
    }
    return kSnmpSuccess;
}

}  // namespace snmp
