#include "snmp/snmp_session.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "snmp/ber.h"
#include "snmp/broadcast_window.h"
#include "snmp/net_interfaces.h"

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
#define DISCOVERY_HAVE_IPX_HEADER 1
#endif

namespace snmp {

namespace {

using Clock = BroadcastClock;

// Datagrams read per wake-up before the clock and the stop flag are looked
// at again, so that a flood cannot hold the loop.
constexpr int kDatagramsPerWake = 1024;
// Datagrams per recvmmsg call; each slot holds a whole kMaxDatagramSize.
constexpr unsigned kReceiveBatch = 64;
// Responders the seen-set has room for before it first grows.
constexpr size_t kSeenReserve = 4096;
// The request goes out again this long after the first send (while the
// time-out lasts): on a network that loses datagrams one send misses a
// share of the devices, and a responder is collected once however often it
// answers.
constexpr std::array<std::chrono::milliseconds, 2> kResendAfter{std::chrono::milliseconds(500),
                                                                std::chrono::milliseconds(1000)};
// Room for a burst of answers (the kernel doubles it for its bookkeeping, so
// some 8,000 small answers). A stock kernel grants an ordinary user only
// net.core.rmem_max (208 KiB, some 400 answers); the receive loop is made
// to keep up with that, and drops are counted either way.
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

// A sender by its binary socket address: cheap to build and to hash for every
// datagram, unlike the printable text.
struct SenderKey {
    std::array<uint8_t, 16> address{};
    uint32_t scope = 0;
    uint16_t port = 0;
    uint16_t family = 0;

    bool operator==(const SenderKey&) const = default;
};
static_assert(sizeof(SenderKey) == 24, "no padding: the key is hashed as its bytes");

struct SenderKeyHash {
    size_t operator()(const SenderKey& key) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(&key), sizeof key));
    }
};

std::optional<SenderKey> KeyOf(const sockaddr_storage& from, socklen_t length) {
    SenderKey key;
    key.family = from.ss_family;
    if (from.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        std::memcpy(&v4, &from, sizeof v4);
        std::memcpy(key.address.data(), &v4.sin_addr, 4);
        key.port = v4.sin_port;
        return key;
    }
    if (from.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, &from, sizeof v6);
        std::memcpy(key.address.data(), &v6.sin6_addr, 16);
        key.port = v6.sin6_port;
        key.scope = v6.sin6_scope_id;
        return key;
    }
#ifdef DISCOVERY_HAVE_IPX_HEADER
    if (from.ss_family == AF_IPX && length >= static_cast<socklen_t>(sizeof(sockaddr_ipx))) {
        sockaddr_ipx ipx;
        std::memcpy(&ipx, &from, sizeof ipx);
        std::memcpy(key.address.data(), &ipx.sipx_network, 4);
        std::memcpy(key.address.data() + 4, ipx.sipx_node, 6);
        key.port = ipx.sipx_port;
        return key;
    }
#endif
    return std::nullopt;
}

// The receive side of recvmmsg: a batch of slots, each with room for a
// whole datagram, its sender and the drop counter.
class ReceiveBatch {
public:
    ReceiveBatch() : slots_(kReceiveBatch) {
        for (unsigned i = 0; i < kReceiveBatch; ++i) {
            Slot& slot = slots_[i];
            slot.part = {slot.data.data(), slot.data.size()};
            msghdr& message = headers_[i].msg_hdr;
            message.msg_iov = &slot.part;
            message.msg_iovlen = 1;
        }
    }

    // Reads what is there without waiting; the count, or -1 when nothing is.
    int Receive(int fd) {
        for (unsigned i = 0; i < kReceiveBatch; ++i) {
            msghdr& message = headers_[i].msg_hdr;
            message.msg_name = &slots_[i].from;
            message.msg_namelen = sizeof slots_[i].from;
            message.msg_control = slots_[i].control.data();
            message.msg_controllen = slots_[i].control.size();
            message.msg_flags = 0;
        }
        return ::recvmmsg(fd, headers_.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
    }

    // The datagram of slot `i`; empty when it did not fit its slot.
    ber::ByteView Datagram(int i) const {
        const mmsghdr& header = headers_[static_cast<size_t>(i)];
        if (header.msg_hdr.msg_flags & MSG_TRUNC) return {};
        return ber::ByteView(slots_[static_cast<size_t>(i)].data.data(), header.msg_len);
    }
    const sockaddr_storage& Sender(int i) const { return slots_[static_cast<size_t>(i)].from; }
    socklen_t SenderLength(int i) const { return headers_[static_cast<size_t>(i)].msg_hdr.msg_namelen; }
    // The socket's cumulative drop counter as the kernel stamped it on the
    // datagram; the kernel leaves it out while it is 0.
    std::optional<uint32_t> DropCounter(int i) {
        msghdr& message = headers_[static_cast<size_t>(i)].msg_hdr;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL &&
                header->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
                uint32_t counter;
                std::memcpy(&counter, CMSG_DATA(header), sizeof counter);
                return counter;
            }
        }
        return std::nullopt;
    }

private:
    struct Slot {
        std::array<uint8_t, kMaxDatagramSize> data;
        sockaddr_storage from;
        iovec part;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(uint32_t))> control;
    };
    std::vector<Slot> slots_;
    std::array<mmsghdr, kReceiveBatch> headers_{};
};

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

struct Snmp::Collecting {
    ResponderBatchSink sink;
    GenAddress target;
    snmp_version version = version1;
    int64_t wireVersion = 0;
    std::string community;
    int32_t id = 0;
    ber::Bytes request;
    uint32_t dropsBefore = 0;
    Clock::time_point sent;
    Clock::time_point deadline;
    size_t resends = 0;
    // Every resend brings each responder's answer again: a sender already
    // recorded is passed over before its datagram is even parsed.
    std::unordered_set<SenderKey, SenderKeyHash> seen;
    ReceiveBatch batch;
    std::vector<GenAddress> fresh;
    bool limitReached = false;

    bool Accepts(ber::ByteView datagram) const {
        return version == version3 ? ber::IsReportTo(datagram, id)
                                   : ber::IsResponseTo(datagram, wireVersion, community, id);
    }
};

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
    SizeReceiveBuffer();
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
    SizeReceiveBuffer();
    status = kSnmpSuccess;
#else
    (void)local;
    status = kSnmpErrorTransportUnavailable;
#endif
}

Snmp::~Snmp() {
    if (socket_ >= 0) ::close(socket_);
}

// As large as the kernel lets this process have: SO_RCVBUF is capped at
// net.core.rmem_max; only with CAP_NET_ADMIN does SO_RCVBUFFORCE go beyond
// (and fails harmlessly without). Every datagram then carries the socket's
// drop counter.
void Snmp::SizeReceiveBuffer() {
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    // The kernel reports twice what it was asked for.
    if (granted < 2 * kReceiveBufferBytes &&
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) ==
            0) {
        length = sizeof granted;
        ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    }
    receiveBufferBytes_ = granted;
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

// A datagram carries the count as it was when the datagram was queued, so
// drops after the last one queued (a burst that overflowed and then ended)
// show only here.
uint32_t Snmp::RefreshDropCounter() {
    std::array<uint32_t, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof memory;
    if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(uint32_t))
        dropCounter_ = memory[SK_MEMINFO_DROPS];
    return dropCounter_;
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
    return broadcast_discovery(
        [&collection](std::span<const GenAddress> responders) {
            for (const GenAddress& responder : responders) collection.append(responder);
        },
        timeoutSeconds, target, version, community, stop);
}

int Snmp::broadcast_discovery(const ResponderSink& sink, int timeoutSeconds, const GenAddress& target,
                              snmp_version version, const OctetStr* community,
                              const std::atomic<bool>* stop) {
    return broadcast_discovery(
        [&sink](std::span<const GenAddress> responders) {
            for (const GenAddress& responder : responders) sink(responder);
        },
        timeoutSeconds, target, version, community, stop);
}

int Snmp::broadcast_discovery(const ResponderBatchSink& sink, int timeoutSeconds, const GenAddress& target,
                              snmp_version version, const OctetStr* community,
                              const std::atomic<bool>* stop) {
    BroadcastWindow window;
    window.add(*this, target, version, community, sink);
    window.run(timeoutSeconds, stop);
    return window.result(0);
}

int Snmp::start_broadcast(const ResponderBatchSink& sink, const GenAddress& target, snmp_version version,
                          const OctetStr* community, Clock::time_point deadline) {
    stats_ = BroadcastStats{};
    collecting_.reset();
    if (socket_ < 0) return kSnmpErrorNotOpen;
    const bool targetFits = transport_ == Transport::Ipx
                                ? target.ipx() != nullptr && target.valid()
                                : (target.udp() || target.ip()) && target.valid() &&
                                      (target.udp() ? target.udp()->ip() : *target.ip()).is_ipv6() ==
                                          (transport_ == Transport::Ipv6);
    if (!targetFits) return kSnmpErrorInvalidTarget;

    auto state = std::make_unique<Collecting>();
    state->id = RandomId();
    state->version = version;
    switch (version) {
        case version1:
        case version2c:
            if (community == nullptr) return kSnmpErrorNoCommunity;
            state->wireVersion = version == version1 ? ber::kWireVersion1 : ber::kWireVersion2c;
            state->community = std::string(community->view());
            state->request =
                ber::EncodeGetRequest(state->wireVersion, state->community, state->id, kBroadcastOid);
            break;
        case version3:
            state->request = ber::EncodeDiscoveryProbe(state->id, RandomId());
            break;
        default:
            return kSnmpErrorInvalidVersion;
    }
    state->sink = sink;
    state->target = target;
    state->deadline = deadline;
    state->dropsBefore = RefreshDropCounter();
    state->sent = Clock::now();
    if (!SendRequest(target, state->request.data(), state->request.size())) return kSnmpErrorSendFailed;
    state->seen.reserve(kSeenReserve);
    state->fresh.reserve(kReceiveBatch);
    collecting_ = std::move(state);
    return kSnmpSuccess;
}

Clock::time_point Snmp::send_due_resends(Clock::time_point now, bool send) {
    if (!collecting_) return Clock::time_point::max();
    Collecting& state = *collecting_;
    while (state.resends < kResendAfter.size() && now >= state.sent + kResendAfter[state.resends]) {
        // A resend that fails changes nothing: the first one went out.
        if (send) SendRequest(state.target, state.request.data(), state.request.size());
        ++state.resends;
    }
    return state.resends < kResendAfter.size() ? state.sent + kResendAfter[state.resends]
                                               : Clock::time_point::max();
}

void Snmp::read_answers() {
    if (!collecting_) return;
    Collecting& state = *collecting_;
    ReceiveBatch& batch = state.batch;
    for (int read = 0; read < kDatagramsPerWake;) {
        const int received = batch.Receive(socket_);
        if (received <= 0) break;
        read += received;
        for (int i = 0; i < received; ++i) {
            // A datagram queued before this broadcast may carry an older count.
            if (const auto counter = batch.DropCounter(i);
                counter && static_cast<int32_t>(*counter - dropCounter_) > 0)
                dropCounter_ = *counter;
            const ber::ByteView datagram = batch.Datagram(i);
            if (datagram.empty()) continue;
            const auto key = KeyOf(batch.Sender(i), batch.SenderLength(i));
            if (!key || state.seen.contains(*key) || !state.Accepts(datagram)) continue;
            if (state.seen.size() >= kMaxResponders) {
                state.limitReached = true;
                continue;
            }
            const auto responder = ResponderAddress(batch.Sender(i), batch.SenderLength(i));
            if (!responder) continue;
            state.seen.insert(*key);
            state.fresh.push_back(*responder);
        }
        if (!state.fresh.empty()) {
            state.sink(state.fresh);
            state.fresh.clear();
        }
        if (received < static_cast<int>(kReceiveBatch)) break;
    }
}

bool Snmp::send_unicast(const IpAddress& address) {
    if (!collecting_ || transport_ == Transport::Ipx || !address.valid() ||
        address.is_ipv6() != (transport_ == Transport::Ipv6))
        return false;
    // Never a broadcast or multicast: those would go out of every interface.
    if (address.is_limited_broadcast() || address.is_multicast()) return false;
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!UdpAddress(address, kSnmpPort).ToSocketAddress(to, length)) return false;
    return SendTo(socket_, collecting_->request.data(), collecting_->request.size(), to, length);
}

void Snmp::end_broadcast(bool stopped) {
    if (!collecting_) return;
    const Collecting& state = *collecting_;
    stats_.responders = state.seen.size();
    stats_.kernelDrops = RefreshDropCounter() - state.dropsBefore;
    stats_.responderLimitReached = state.limitReached;
    stats_.receiveBufferBytes = receiveBufferBytes_;
    stats_.sentAt = state.sent;
    stats_.deadline = state.deadline;
    stats_.stopped = stopped;
    collecting_.reset();
}

}  // namespace snmp
