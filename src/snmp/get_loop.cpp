#include "snmp/get_loop.h"

#include <net-snmp/library/large_fd_set.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <queue>
#include <random>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"
#include "snmp/ber.h"
#include "snmp/get_answer.h"
#include "snmp/protocol_codes.h"
#include "snmp/snmp_library.h"
#include "snmp/usm_session.h"

namespace snmp {

namespace {

using Clock = std::chrono::steady_clock;

// SNMPv3 sessions (one socket each) open at once at most, and never more
// than half the file descriptors still free.
constexpr size_t kMaxV3Sessions = 512;
// Room for a burst of answers; see snmp_session.cpp.
constexpr int kReceiveBufferBytes = 4 << 20;
// Datagrams per recvmmsg call, each slot as large as a UDP datagram gets
// (net-snmp reads answers of any size, so the loop does too).
constexpr unsigned kReceiveBatch = 16;
constexpr size_t kSlotBytes = 65536;
// Datagrams read per socket and Poll before the deadlines get their turn.
constexpr int kDatagramsPerPoll = 4096;

// Request ids: positive 31-bit.
constexpr int32_t kMaxRequestId = 0x7FFFFFFF;

std::string WaitText(int attempts, int milliseconds) {
    return std::to_string(attempts) + " attempts of " + std::to_string(milliseconds) + " ms";
}

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// A non-blocking socket of `family` on an ephemeral port with a large
// receive buffer; -1 when none could be made.
int OpenSocket(int family) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    // Beyond net.core.rmem_max only with CAP_NET_ADMIN; fails harmlessly without.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    sockaddr_storage local{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(local);
        v4.sin_family = AF_INET;
        length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
        v6.sin6_family = AF_INET6;
        length = sizeof v6;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

size_t V3SessionLimit() {
    return platform::HalfTheFreeFileDescriptors(kMaxV3Sessions);
}

// How an SNMPv3 exchange ended, as its net-snmp callback saw it.
enum class V3Outcome { Pending, Response, Report, Timeout, Failed };

// The state net-snmp's callback writes. net-snmp writes `waiting` through
// the callback pointer as if it were its own synch_state when it gives up on
// a notInTimeWindow report, so that struct comes first.
struct V3Exchange {
    synch_state sync;
    V3Outcome outcome;
    int reportType;
    netsnmp_pdu* response;  // a clone, freed by the loop
};
static_assert(std::is_standard_layout_v<V3Exchange> && offsetof(V3Exchange, sync) == 0);

int OnV3Event(int operation, netsnmp_session*, int reqid, netsnmp_pdu* pdu, void* magic) {
    auto* exchange = static_cast<V3Exchange*>(magic);
    // A retry went out: the request goes on.
    if (operation == NETSNMP_CALLBACK_OP_RESEND) return 1;
    if (!exchange->sync.waiting) return 1;
    // A message the security module refused (the request itself goes on,
    // and net-snmp hands the agent's report over as a received message).
    if (operation == NETSNMP_CALLBACK_OP_SEC_ERROR) return 0;
    if (reqid != exchange->sync.reqid && pdu && pdu->command != SNMP_MSG_REPORT) return 0;
    exchange->sync.waiting = 0;
    switch (operation) {
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            if (pdu->command == SNMP_MSG_REPORT) {
                exchange->outcome = V3Outcome::Report;
                exchange->reportType = snmpv3_get_report_type(pdu);
                // net-snmp resends at once after this report (fresh engine time).
                if (exchange->reportType == SNMPERR_NOT_IN_TIME_WINDOW) exchange->sync.waiting = 1;
            } else {
                exchange->outcome = V3Outcome::Response;
                exchange->response = snmp_clone_pdu(pdu);
            }
            break;
        case NETSNMP_CALLBACK_OP_TIMED_OUT:
        // Only a retry reports a failed send: the address stopped being
        // reachable. It answered nothing.
        case NETSNMP_CALLBACK_OP_SEND_FAILED:
            exchange->outcome = V3Outcome::Timeout;
            break;
        default:
            exchange->outcome = V3Outcome::Failed;
            break;
    }
    return 1;
}

}  // namespace

class GetLoop::Impl {
public:
    explicit Impl(GetLoopOptions options) : options_(std::move(options)) {
        options_.attempts = std::max(options_.attempts, 1);
        options_.attemptMilliseconds = std::max(options_.attemptMilliseconds, 1);
        nextRequestId_ = std::uniform_int_distribution<int32_t>(1, kMaxRequestId)(random_);
        socket4_ = OpenSocket(AF_INET);
        socket6_ = OpenSocket(AF_INET6);
        // The SNMPv3 sessions' sockets are watched through one event set, so
        // that a wait costs what is ready, not what is open: hundreds of
        // sessions stay open while a large SNMPv3 network is identified.
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) epollError_ = errno;
        slots_.resize(kReceiveBatch);
        for (unsigned i = 0; i < kReceiveBatch; ++i) {
            slots_[i].data.resize(kSlotBytes);
            slots_[i].part = {slots_[i].data.data(), slots_[i].data.size()};
        }
    }

    ~Impl() {
        try {
            Cancel();
        } catch (...) {
            // The callbacks' own failures cannot leave a destructor.
        }
        CloseAllSessions();
        if (fdsReady_) netsnmp_large_fd_set_cleanup(&fds_);
        if (socket4_ >= 0) ::close(socket4_);
        if (socket6_ >= 0) ::close(socket6_);
        if (epoll_ >= 0) ::close(epoll_);
        usm::WipeText(options_.community);
        usm::WipeText(options_.user.authPassword);
        usm::WipeText(options_.user.privPassword);
        usm::WipeBytes(authKu_);
        usm::WipeBytes(privKu_);
        for (auto& [engine, keys] : localised_) {
            usm::WipeBytes(keys.authKul);
            usm::WipeBytes(keys.privKul);
        }
    }

    void Get(const std::string& address, SnmpVersion version, const std::string& oid, GetCallback done) {
        std::string why;
        const auto target = usm::RequestTarget(address, why);
        if (!target) return Finish(std::move(done), GetError::NoAddress, std::move(why));
        std::vector<::oid> name;
        if (!usm::ParseOid(oid, name))
            return Finish(std::move(done), GetError::NoOid, oid.empty() ? "no OID" : "malformed OID");
        if (version == SnmpVersion::V3) return GetV3(address, *target, oid, std::move(name), std::move(done));

        Pending pending;
        if (!target->ToSocketAddress(pending.to, pending.toLength))
            return Finish(std::move(done), GetError::NoAddress, "no such interface for the address's scope");
        pending.fd = target->ip().is_ipv6() ? socket6_ : socket4_;
        if (pending.fd < 0)
            return Finish(std::move(done), GetError::Other,
                          std::string("no ") + (target->ip().is_ipv6() ? "IPv6" : "IPv4") + " socket");
        const int32_t id = NextRequestId();
        pending.wireVersion = CommunityWireVersion(version);
        pending.request = ber::EncodeGetRequest(pending.wireVersion, options_.community, id, oid);
        if (pending.request.empty()) return Finish(std::move(done), GetError::NoOid, "malformed OID");
        pending.serial = ++serial_;
        pending.address = address;
        pending.oid = oid;
        pending.done = std::move(done);
        const uint64_t serial = pending.serial;
        sendQueue_.push_back({id, serial});
        pending_.emplace(id, std::move(pending));
    }

    void Poll(std::chrono::milliseconds maxWait) {
        Deliver();
        Clock::time_point now = Clock::now();
        Expire(now);
        SendDue(now);
        if (V3Busy()) {
            EnsureLibraryInitialised();
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            StartV3(now);
        }
        if (Outstanding() == 0) return;

        // What to wait on: the two sockets and every open SNMPv3 session.
        Clock::time_point wake = now + maxWait;
        if (!finished_.empty()) wake = now;
        if (!deadlines_.empty()) wake = std::min(wake, deadlines_.top().at);
        pollfds_.clear();
        const bool sendsWaiting = !sendQueue_.empty();
        for (int fd : {socket4_, socket6_})
            if (fd >= 0)
                pollfds_.push_back({fd, static_cast<short>(POLLIN | (sendsWaiting ? POLLOUT : 0)), 0});
        const size_t ownSockets = pollfds_.size();
        bool sessionsOpen = false;
        for (V3Target* target : active_) {
            if (!target->session) continue;
            sessionsOpen = true;
            if (target->timeoutKnown) wake = std::min(wake, target->nextTimeout);
            if (target->idle) wake = std::min(wake, target->idleSince + AttemptPeriod());
        }
        if (sessionsOpen) pollfds_.push_back({epoll_, POLLIN, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready =
            ::poll(pollfds_.data(), pollfds_.size(), static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
        now = Clock::now();
        if (ready > 0) {
            for (size_t i = 0; i < ownSockets; ++i)
                if (pollfds_[i].revents & POLLIN) Receive(pollfds_[i].fd);
        }
        if (V3Busy()) {
            const bool sessionsReady = sessionsOpen && ready > 0 && (pollfds_.back().revents & POLLIN);
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            DriveV3(now, sessionsReady);
        }
        Expire(now);
        SendDue(now);
        Deliver();
        if (allocationFailed_) {
            allocationFailed_ = false;
            throw std::bad_alloc();
        }
    }

    // Engine-discovery probes are the loop's own, not GETs of the caller.
    size_t Outstanding() const { return pending_.size() - probes_ + v3Outstanding_ + finished_.size(); }

    void Cancel() {
        for (auto& [id, pending] : pending_) {
            if (pending.probeFor)
                pending.probeFor->probing = false;  // its waiting GETs end below
            else
                finished_.push_back({std::move(pending.done), Stopped(pending.address)});
        }
        pending_.clear();
        probes_ = 0;
        deadlines_ = {};
        sendQueue_.clear();
        if (V3Busy()) {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            for (V3Target* target : active_) {
                for (auto& request : target->requests)
                    if (!request->collected) {
                        request->collected = true;
                        FinishV3(std::move(request->get.done), Stopped(target->address));
                    }
                CloseSession(*target);
                target->hasSlot = false;
            }
            active_.clear();
            slotQueue_.clear();
            for (auto& [key, target] : targets_) {
                target->queued = false;
                for (V3Get& get : target->waiting) FinishV3(std::move(get.done), Stopped(target->address));
                target->waiting.clear();
            }
        }
        Deliver();
    }

    GetLoopStats Stats() const {
        GetLoopStats stats = stats_;
        stats.v3SessionLimit = sessionLimit_;
        stats.v3SessionsOpen = 0;
        for (const V3Target* target : active_)
            if (target->session) ++stats.v3SessionsOpen;
        return stats;
    }

private:
    // ---- SNMPv1 GETs on the loop's own sockets --------------------------------

    struct V3Target;

    struct Pending {
        uint64_t serial = 0;
        sockaddr_storage to{};
        socklen_t toLength = 0;
        int fd = -1;
        std::string address;
        std::string oid;
        int64_t wireVersion = ber::kWireVersion1;  // of a community GET
        ber::Bytes request;
        GetCallback done;
        int sent = 0;  // attempts that went out
        // An engine-discovery probe for this SNMPv3 target rather than a
        // community GET.
        V3Target* probeFor = nullptr;
    };
    // When a sent attempt of a GET has waited long enough.
    struct Deadline {
        Clock::time_point at;
        int32_t requestId;
        uint64_t serial;
        int attempt;
        bool operator>(const Deadline& other) const { return at > other.at; }
    };
    struct Finished {
        GetCallback done;
        GetResult result;
    };
    struct Slot {
        std::vector<uint8_t> data;
        sockaddr_storage from;
        iovec part;
    };

    static GetResult Stopped(const std::string& address) {
        return {GetError::Stopped, {}, "stopped before " + address + " answered"};
    }

    std::chrono::milliseconds AttemptPeriod() const {
        return std::chrono::milliseconds(options_.attemptMilliseconds);
    }

    int32_t NextRequestId() {
        for (;;) {
            const int32_t id = nextRequestId_;
            nextRequestId_ = nextRequestId_ == kMaxRequestId ? 1 : nextRequestId_ + 1;
            if (!pending_.contains(id)) return id;
        }
    }

    void Finish(GetCallback done, GetError error, std::string text) {
        finished_.push_back({std::move(done), GetResult{error, {}, std::move(text)}});
    }

    void End(std::unordered_map<int32_t, Pending>::iterator it, GetResult result) {
        if (V3Target* target = it->second.probeFor) {
            pending_.erase(it);
            --probes_;
            return ProbeEnded(*target, std::move(result));
        }
        finished_.push_back({std::move(it->second.done), std::move(result)});
        pending_.erase(it);
    }

    // Attempts whose time is over: the next try goes out, or the GET ends.
    void Expire(Clock::time_point now) {
        while (!deadlines_.empty() && deadlines_.top().at <= now) {
            const Deadline deadline = deadlines_.top();
            deadlines_.pop();
            const auto it = pending_.find(deadline.requestId);
            if (it == pending_.end() || it->second.serial != deadline.serial ||
                it->second.sent != deadline.attempt)
                continue;  // answered meanwhile
            if (it->second.sent < options_.attempts) {
                sendQueue_.push_back({deadline.requestId, deadline.serial});
            } else {
                End(it, {GetError::Timeout,
                         {},
                         "no answer from " + it->second.address + " within " +
                             WaitText(options_.attempts, options_.attemptMilliseconds)});
            }
        }
    }

    void SendDue(Clock::time_point now) {
        while (!sendQueue_.empty()) {
            const auto [id, serial] = sendQueue_.front();
            const auto it = pending_.find(id);
            if (it == pending_.end() || it->second.serial != serial) {
                sendQueue_.pop_front();
                continue;
            }
            Pending& pending = it->second;
            const ssize_t sent =
                ::sendto(pending.fd, pending.request.data(), pending.request.size(), MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&pending.to), pending.toLength);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR))
                return;  // the socket is full: the next Poll sends on
            sendQueue_.pop_front();
            if (sent < 0) {
                // A resend that fails finds the address unreachable by now (the
                // neighbour lookup gave up): no answer. A first send that
                // fails is a failed request.
                const int error = errno;
                if (pending.sent > 0)
                    End(it, {GetError::Timeout,
                             {},
                             "no answer from " + pending.address + " within " +
                                 WaitText(options_.attempts, options_.attemptMilliseconds)});
                else
                    End(it, {GetError::Other,
                             {},
                             "the request to " + pending.address + " failed: " + std::strerror(error)});
                continue;
            }
            ++pending.sent;
            deadlines_.push({now + AttemptPeriod(), id, serial, pending.sent});
        }
    }

    void Receive(int fd) {
        std::array<mmsghdr, kReceiveBatch> headers{};
        std::array<unsigned long, kMaxOidArcs> arcs{};
        for (int read = 0; read < kDatagramsPerPoll;) {
            for (unsigned i = 0; i < kReceiveBatch; ++i) {
                msghdr& message = headers[i].msg_hdr;
                message = {};
                message.msg_name = &slots_[i].from;
                message.msg_namelen = sizeof slots_[i].from;
                message.msg_iov = &slots_[i].part;
                message.msg_iovlen = 1;
            }
            const int received = ::recvmmsg(fd, headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
            if (received <= 0) return;
            read += received;
            for (int i = 0; i < received; ++i) {
                if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
                Accept(fd, slots_[i].from, ber::ByteView(slots_[i].data.data(), headers[i].msg_len), arcs);
            }
            if (received < static_cast<int>(kReceiveBatch)) return;
        }
    }

    // Takes an answer that is ours: from the target's address and port, with
    // our version, community and an outstanding request id.
    void Accept(int fd, const sockaddr_storage& from, ber::ByteView datagram,
                std::array<unsigned long, kMaxOidArcs>& arcs) {
        const auto response = ber::ParseGetResponse(datagram);
        if (!response) return AcceptProbeAnswer(fd, from, datagram);
        if (response->community != options_.community || response->requestId <= 0 ||
            response->requestId > kMaxRequestId)
            return;
        const auto it = pending_.find(static_cast<int32_t>(response->requestId));
        if (it == pending_.end() || it->second.probeFor || it->second.fd != fd || it->second.sent == 0 ||
            response->version != it->second.wireVersion || !SameEndpoint(from, it->second.to))
            return;
        std::optional<WireValue> value;
        if (response->hasValue) {
            value = DecodeWireValue(response->valueTag, response->value, arcs);
            if (!value) return;  // net-snmp would drop it as undecodable too
        }
        GetResult result;
        result.error = AnswerOutcome(response->errorStatus, value ? &*value : nullptr, it->second.oid,
                                     result.value, result.errorText);
        End(it, std::move(result));
    }

    // The Report that answers an engine-discovery probe of ours: from the
    // target's address and port, to our message id. It tells the engine id
    // and the engine's boots and time, which the target's session then starts
    // from, so that its first authenticated request is in the time window.
    void AcceptProbeAnswer(int fd, const sockaddr_storage& from, ber::ByteView datagram) {
        const auto message = ber::ParseV3Message(datagram);
        if (!message || message->msgId <= 0 || message->msgId > kMaxRequestId ||
            (message->pduTag != ber::kTagReport && message->pduTag != ber::kTagResponse))
            return;
        const auto it = pending_.find(static_cast<int32_t>(message->msgId));
        if (it == pending_.end() || !it->second.probeFor || it->second.fd != fd || it->second.sent == 0 ||
            !SameEndpoint(from, it->second.to))
            return;
        V3Target& target = *it->second.probeFor;
        const std::string_view engineId = message->authoritativeEngineId;
        if (engineId.empty() || engineId.size() > SNMP_MAX_ENG_SIZE || message->engineBoots < 0 ||
            message->engineTime < 0 || message->engineBoots > INT32_MAX || message->engineTime > INT32_MAX)
            return End(
                it, {GetError::Other, {}, "the agent at " + target.address + " did not tell its engine id"});
        target.engineId.assign(engineId.begin(), engineId.end());
        target.engineBoots = static_cast<uint32_t>(message->engineBoots);
        target.engineTime = static_cast<uint32_t>(message->engineTime);
        target.engineTimeKnown = true;
        End(it, {});
    }

    // Engine discovery for `target` on the loop's own socket, sent and tried
    // again as a GET of the loop is; ProbeEnded takes the outcome.
    void StartProbe(V3Target& target) {
        Pending pending;
        pending.to = target.to;
        pending.toLength = target.toLength;
        pending.fd = target.to.ss_family == AF_INET6 ? socket6_ : socket4_;
        if (pending.fd < 0)
            return FailWaiting(
                target, GetError::Other,
                std::string("no ") + (target.to.ss_family == AF_INET6 ? "IPv6" : "IPv4") + " socket");
        const int32_t id = NextRequestId();
        pending.request = ber::EncodeDiscoveryProbe(id, id);
        pending.serial = ++serial_;
        pending.address = target.address;
        pending.probeFor = &target;
        target.probing = true;
        ++probes_;
        sendQueue_.push_back({id, pending.serial});
        pending_.emplace(id, std::move(pending));
    }

    // The waiting GETs end with a failed probe; after a success the session
    // opens in the next StartV3.
    void ProbeEnded(V3Target& target, GetResult result) {
        target.probing = false;
        if (result.ok()) return;
        if (result.error == GetError::Timeout) result.errorText += " (engine id discovery)";
        FailWaiting(target, result.error, result.errorText);
    }

    void Deliver() {
        ++deliveries_;
        while (!finished_.empty()) {
            Finished next = std::move(finished_.front());
            finished_.pop_front();
            next.done(std::move(next.result));
        }
    }

    // ---- SNMPv3 GETs through net-snmp ------------------------------------------

    struct V3Get {
        std::string oid;
        std::vector<::oid> name;
        GetCallback done;
    };
    // One request on a target's session; alive until the session is closed,
    // since net-snmp holds its address until then.
    struct V3Request {
        V3Exchange exchange{};
        bool collected = false;
        V3Get get;
    };
    struct V3Target {
        std::string address;  // as the first GET gave it, for messages
        std::string transport;
        std::vector<unsigned char> engineId;  // once discovered
        void* session = nullptr;
        int socket = -1;
        bool probing = false;
        bool hasSlot = false;
        bool queued = false;
        std::deque<V3Get> waiting;  // not yet sent
        std::vector<std::unique_ptr<V3Request>> requests;
        size_t inFlight = 0;
        bool idle = false;
        Clock::time_point idleSince;
        uint64_t idleFrom = 0;  // deliveries_ when it fell idle
        bool timeoutKnown = false;
        Clock::time_point nextTimeout;
        sockaddr_storage to{};  // the agent's address, for engine discovery
        socklen_t toLength = 0;
        // What engine discovery's Report told of the engine's clock, until
        // the first session starts from it.
        bool engineTimeKnown = false;
        uint32_t engineBoots = 0;
        uint32_t engineTime = 0;
        uint64_t userCheckedAt = 0;                   // InstallUser's record for the open session
        std::vector<unsigned char> authKul, privKul;  // the open session's keys
    };
    struct LocalKeys {
        bool ok = false;
        std::vector<unsigned char> authKul, privKul;
    };

    bool V3Busy() const { return !active_.empty() || !slotQueue_.empty(); }

    void FinishV3(GetCallback done, GetResult result) {
        finished_.push_back({std::move(done), std::move(result)});
        --v3Outstanding_;
    }

    void GetV3(const std::string& address, const UdpAddress& endpoint, const std::string& oid,
               std::vector<::oid> name, GetCallback done) {
        const std::string key = endpoint.get_printable();
        auto it = targets_.find(key);
        if (it == targets_.end()) {
            auto target = std::make_unique<V3Target>();
            target->address = address;
            target->transport = usm::TransportSpecifier(endpoint);
            if (!endpoint.ToSocketAddress(target->to, target->toLength))
                return Finish(std::move(done), GetError::NoAddress,
                              "no such interface for the address's scope");
            it = targets_.emplace(key, std::move(target)).first;
        }
        V3Target& target = *it->second;
        target.waiting.push_back({oid, std::move(name), std::move(done)});
        ++v3Outstanding_;
        target.idle = false;
        if (!target.hasSlot && !target.queued) {
            slotQueue_.push_back(&target);
            target.queued = true;
        }
    }

    long AttemptMicroseconds() const { return static_cast<long>(options_.attemptMilliseconds) * 1000L; }

    // The password-to-key step, once per loop. Caller holds LibraryMutex.
    const std::string& KeysProblem() {
        if (kuDone_) return kuProblem_;
        kuDone_ = true;
        const UsmUser& user = options_.user;
        kuProblem_ =
            usm::UserSettingsProblem(user.securityLevel, user.authProtocol, user.privProtocol, user.name);
        if (!kuProblem_.empty()) return kuProblem_;
        if (user.securityLevel >= kSecurityLevelAuthNoPriv) {
            ++stats_.keyDerivations;
            if (!usm::DeriveKu(user.authProtocol, user.authPassword, authKu_))
                return kuProblem_ = "unusable authentication password (at least 8 characters)";
        }
        if (user.securityLevel == kSecurityLevelAuthPriv) {
            ++stats_.keyDerivations;
            if (!usm::DeriveKu(user.authProtocol, user.privPassword, privKu_))
                return kuProblem_ = "unusable privacy password (at least 8 characters)";
        }
        return kuProblem_;
    }

    // The keys localised to `engineId`, once per engine id. Caller holds
    // LibraryMutex.
    const LocalKeys& KeysFor(const std::vector<unsigned char>& engineId) {
        const std::string key(engineId.begin(), engineId.end());
        auto it = localised_.find(key);
        if (it != localised_.end()) return it->second;
        LocalKeys keys;
        const UsmUser& user = options_.user;
        keys.ok = true;
        if (user.securityLevel >= kSecurityLevelAuthNoPriv) {
            ++stats_.keyLocalisations;
            keys.ok = usm::LocaliseKey(user.authProtocol, engineId, authKu_, keys.authKul);
        }
        if (keys.ok && user.securityLevel == kSecurityLevelAuthPriv) {
            ++stats_.keyLocalisations;
            keys.ok =
                usm::LocalisePrivKey(user.authProtocol, user.privProtocol, engineId, privKu_, keys.privKul);
        }
        return localised_.emplace(key, std::move(keys)).first->second;
    }

    void FailWaiting(V3Target& target, GetError error, const std::string& text) {
        while (!target.waiting.empty()) {
            GetCallback done = std::move(target.waiting.front().done);
            target.waiting.pop_front();
            FinishV3(std::move(done), {error, {}, text});
        }
    }

    // Hands out free session slots and sends what waits on open sessions.
    // Caller holds LibraryMutex.
    void StartV3(Clock::time_point now) {
        if (sessionLimit_ == 0) sessionLimit_ = V3SessionLimit();
        while (!slotQueue_.empty() && active_.size() < sessionLimit_) {
            V3Target* target = slotQueue_.front();
            slotQueue_.pop_front();
            target->queued = false;
            if (target->waiting.empty()) continue;
            target->hasSlot = true;
            active_.push_back(target);
        }
        for (V3Target* target : active_) {
            if (target->waiting.empty() || target->probing) continue;
            if (!target->session) {
                Open(*target);
                if (!target->session) continue;
            }
            if (!target->probing) SendWaiting(*target, now);
        }
        ReleaseIdle(now);
        for (V3Target* target : active_)
            if (target->session && !target->timeoutKnown) Schedule(*target, now);
    }

    // Opens the target's session: engine discovery first where its engine
    // id is not known yet. On failure the waiting GETs end.
    void Open(V3Target& target) {
        const std::string& problem = KeysProblem();
        if (!problem.empty()) return FailWaiting(target, GetError::Authentication, problem);
        if (epoll_ < 0)
            return FailWaiting(target, GetError::Other,
                               std::string("cannot watch SNMPv3 sessions: ") + std::strerror(epollError_));
        if (target.engineId.empty()) return StartProbe(target);
        if (target.engineTimeKnown) {
            // What the probe's Report told, once: later sessions to the engine
            // find net-snmp's own record of its time kept up to date.
            set_enginetime(target.engineId.data(), static_cast<u_int>(target.engineId.size()),
                           target.engineBoots, target.engineTime, FALSE);
            target.engineTimeKnown = false;
        }
        int error = 0;
        const LocalKeys& keys = KeysFor(target.engineId);
        if (!keys.ok)
            return FailWaiting(target, GetError::Authentication,
                               "cannot localise the keys for the agent's engine id");
        usm::UserSessionSettings user;
        user.userName = &options_.user.name;
        user.engineId = &target.engineId;
        user.securityLevel = options_.user.securityLevel;
        user.authProtocol = options_.user.authProtocol;
        user.privProtocol = options_.user.privProtocol;
        // net-snmp keeps the key buffers it is given for the session's life,
        // and the session's close wipes them: the session gets copies of its
        // own, so that the loop's localised keys stay for the next session to
        // the same engine.
        target.authKul = keys.authKul;
        target.privKul = keys.privKul;
        user.authKul = &target.authKul;
        user.privKul = &target.privKul;
        void* session =
            usm::OpenUserSession(target.transport, AttemptMicroseconds(), options_.attempts, user, error);
        if (!session)
            return FailWaiting(target, GetError::Other,
                               usm::SessionErrorText("cannot open a session", error));
        Adopt(target, session);
    }

    // Takes over a session that just opened and watches its socket. False
    // (the session closed, the waiting GETs ended) when it cannot be watched.
    bool Adopt(V3Target& target, void* session) {
        target.session = session;
        target.userCheckedAt = 0;
        ++stats_.v3SessionsOpened;
        netsnmp_transport* transport = snmp_sess_transport(session);
        target.socket = transport ? transport->sock : -1;
        target.timeoutKnown = false;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &target;
        if (target.socket < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, target.socket, &event) != 0) {
            const std::string why = target.socket < 0 ? "the session has no socket" : std::strerror(errno);
            target.socket = -1;  // nothing to take out of the event set
            CloseSession(target);
            FailWaiting(target, GetError::Other,
                        "cannot watch the session to " + target.address + ": " + why);
            return false;
        }
        return true;
    }

    // Sends `pdu` (taken over) as `request` on the target's session. On
    // failure the waiting GETs end (and the session closes) and false.
    bool Send(V3Target& target, V3Request& request, netsnmp_pdu* pdu) {
        if (!pdu) {
            allocationFailed_ = true;
            FailWaiting(target, GetError::Other, "out of memory");
            CloseSession(target);
            return false;
        }
        usm::InstallUser(target.session, &target.userCheckedAt);
        request.exchange.sync.waiting = 1;
        request.exchange.sync.reqid = snmp_sess_async_send(target.session, pdu, OnV3Event, &request.exchange);
        MarkActivity(target);
        if (request.exchange.sync.reqid == 0) {
            snmp_free_pdu(pdu);
            request.exchange.sync.waiting = 0;
            FailWaiting(target, GetError::Other, "the request to " + target.address + " failed");
            CloseSession(target);
            return false;
        }
        ++target.inFlight;
        return true;
    }

    void SendWaiting(V3Target& target, Clock::time_point now) {
        (void)now;
        while (!target.waiting.empty() && target.session) {
            auto request = std::make_unique<V3Request>();
            request->get = std::move(target.waiting.front());
            target.waiting.pop_front();
            netsnmp_pdu* pdu = usm::NewGetPdu(request->get.name);
            if (!pdu) {
                allocationFailed_ = true;
                FinishV3(std::move(request->get.done), {GetError::Other, {}, "out of memory"});
                continue;
            }
            target.waiting.push_front(std::move(request->get));  // ends with the others on failure
            if (!Send(target, *request, pdu)) return;
            request->get = std::move(target.waiting.front());
            target.waiting.pop_front();
            target.requests.push_back(std::move(request));
        }
        target.idle = false;
    }

    void MarkActivity(V3Target& target) { target.timeoutKnown = false; }

    // Reads the sessions that have answers, lets net-snmp resend or give up
    // where an attempt is over, and takes the outcomes. Caller holds
    // LibraryMutex. `polled`: poll(2) found something ready.
    void DriveV3(Clock::time_point now, bool sessionsReady) {
        touched_.clear();
        if (sessionsReady) {
            const int count = ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), 0);
            for (int i = 0; i < count; ++i) {
                auto* target = static_cast<V3Target*>(events_[static_cast<size_t>(i)].data.ptr);
                if (!target->session) continue;
                usm::InstallUser(target->session, &target->userCheckedAt);
                Watch(target->socket);
                snmp_sess_read2(target->session, &fds_);
                MarkActivity(*target);
                touched_.push_back(target);
            }
        }
        for (V3Target* target : active_) {
            if (!target->session) continue;
            if (!target->timeoutKnown) Schedule(*target, now);
            if (target->timeoutKnown && target->nextTimeout <= now) {
                usm::InstallUser(target->session, &target->userCheckedAt);
                snmp_sess_timeout(target->session);
                MarkActivity(*target);
                touched_.push_back(target);
            }
        }
        // Only a read or a timeout call ends a request: the others have
        // nothing to collect.
        std::sort(touched_.begin(), touched_.end());
        touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
        for (V3Target* target : touched_) Collect(*target, now);
        StartV3(now);
    }

    // A set that holds only `fd`, for net-snmp's read.
    void Watch(int fd) {
        if (!fdsReady_) {
            netsnmp_large_fd_set_init(&fds_, FD_SETSIZE);
            fdsReady_ = true;
        }
        if (fd >= static_cast<int>(fds_.lfs_setsize)) netsnmp_large_fd_set_resize(&fds_, fd + 1);
        NETSNMP_LARGE_FD_ZERO(&fds_);
        NETSNMP_LARGE_FD_SET(fd, &fds_);
    }

    // When net-snmp next wants its timeout call for the target's session.
    void Schedule(V3Target& target, Clock::time_point now) {
        Watch(target.socket);
        int numfds = 0, block = 1;
        timeval tv{1, 0};
        snmp_sess_select_info2(target.session, &numfds, &fds_, &tv, &block);
        target.timeoutKnown = !block;
        if (!block)
            target.nextTimeout =
                now + std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    }

    // Takes the outcomes of the target's requests that ended.
    void Collect(V3Target& target, Clock::time_point now) {
        for (auto& request : target.requests) {
            V3Exchange& exchange = request->exchange;
            if (request->collected || exchange.sync.waiting) continue;
            request->collected = true;
            --target.inFlight;
            FinishV3(std::move(request->get.done), ResultOf(target, *request));
        }
        if (target.session && target.inFlight == 0 && target.waiting.empty() && !target.idle) {
            target.idle = true;
            target.idleSince = now;
            target.idleFrom = deliveries_;
        }
    }

    GetResult ResultOf(const V3Target& target, V3Request& request) {
        V3Exchange& exchange = request.exchange;
        GetResult result;
        switch (exchange.outcome) {
            case V3Outcome::Response:
                if (!exchange.response) {
                    allocationFailed_ = true;
                    return {GetError::Other, {}, "out of memory"};
                }
                result.error =
                    usm::ResponseOutcome(*exchange.response, request.get.oid, result.value, result.errorText);
                snmp_free_pdu(exchange.response);
                exchange.response = nullptr;
                return result;
            case V3Outcome::Report:
                return {GetError::Authentication, {}, usm::ReportText(exchange.reportType)};
            case V3Outcome::Timeout:
                return {GetError::Timeout,
                        {},
                        "no answer from " + target.address + " within " +
                            WaitText(options_.attempts, options_.attemptMilliseconds)};
            case V3Outcome::Pending:
                // net-snmp ended the exchange itself: a resend after a
                // notInTimeWindow report that it gave up on.
                if (exchange.reportType != 0)
                    return {GetError::Authentication, {}, usm::ReportText(exchange.reportType)};
                [[fallthrough]];
            case V3Outcome::Failed:
            default:
                return {GetError::Other, {}, "the request to " + target.address + " failed"};
        }
    }

    // Closes sessions without outstanding GETs once a delivery round went by
    // (at once while other targets wait for a slot) and hands the slots on.
    void ReleaseIdle(Clock::time_point now) {
        bool released = false;
        for (V3Target*& target : active_) {
            const bool done = !target->session && target->waiting.empty() && !target->probing;
            const bool idleLongEnough = target->session && target->idle &&
                                        (!slotQueue_.empty() || deliveries_ > target->idleFrom ||
                                         now - target->idleSince >= AttemptPeriod());
            if (!done && !idleLongEnough) continue;
            CloseSession(*target);
            target->hasSlot = false;
            target->idle = false;
            if (!target->waiting.empty() && !target->queued) {
                slotQueue_.push_back(target);
                target->queued = true;
            }
            target = nullptr;
            released = true;
        }
        if (released) active_.erase(std::remove(active_.begin(), active_.end(), nullptr), active_.end());
    }

    // Caller holds LibraryMutex.
    void CloseSession(V3Target& target) {
        if (target.socket >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, target.socket, nullptr);
        if (target.session) usm::CloseHandle(target.session);
        usm::WipeBytes(target.authKul);
        usm::WipeBytes(target.privKul);
        target.session = nullptr;
        target.socket = -1;
        target.probing = false;
        target.timeoutKnown = false;
        target.inFlight = 0;
        for (auto& request : target.requests) {
            if (request->exchange.response) snmp_free_pdu(request->exchange.response);
            if (!request->collected) {
                // Ended by the close: the GET still gets its callback.
                request->collected = true;
                FinishV3(std::move(request->get.done), Stopped(target.address));
            }
        }
        target.requests.clear();
    }

    void CloseAllSessions() {
        bool any = false;
        for (auto& [key, target] : targets_) any = any || target->session;
        if (!any) return;
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        for (auto& [key, target] : targets_) {
            try {
                CloseSession(*target);
            } catch (...) {
                // Only the closing matters here.
            }
        }
    }

    GetLoopOptions options_;
    int socket4_ = -1;
    int socket6_ = -1;
    std::mt19937 random_{std::random_device{}()};
    int32_t nextRequestId_ = 1;
    uint64_t serial_ = 0;
    std::unordered_map<int32_t, Pending> pending_;
    size_t probes_ = 0;  // engine-discovery probes among them
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> deadlines_;
    std::deque<std::pair<int32_t, uint64_t>> sendQueue_;
    std::deque<Finished> finished_;
    std::vector<Slot> slots_;
    std::vector<pollfd> pollfds_;
    int epoll_ = -1;
    int epollError_ = 0;
    std::array<epoll_event, 256> events_{};
    std::vector<V3Target*> touched_;
    bool allocationFailed_ = false;
    // Delivery rounds so far. A session that stayed idle through a whole
    // round after its last answer went out is done for now: whoever got the
    // answer asked its next GET from the callback or asks none. Closing it
    // then keeps net-snmp's user list, which it searches entry by entry for
    // every message, as short as the sessions really in use.
    uint64_t deliveries_ = 0;

    std::unordered_map<std::string, std::unique_ptr<V3Target>> targets_;
    std::deque<V3Target*> slotQueue_;
    std::vector<V3Target*> active_;  // targets holding a session slot
    size_t sessionLimit_ = 0;
    size_t v3Outstanding_ = 0;
    bool kuDone_ = false;
    std::string kuProblem_;
    std::vector<unsigned char> authKu_, privKu_;
    std::unordered_map<std::string, LocalKeys> localised_;  // by engine id
    netsnmp_large_fd_set fds_{};
    bool fdsReady_ = false;
    GetLoopStats stats_;
};

GetLoop::GetLoop(GetLoopOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GetLoop::~GetLoop() = default;

void GetLoop::Get(const std::string& address, SnmpVersion version, const std::string& oid, GetCallback done) {
    impl_->Get(address, version, oid, std::move(done));
}

void GetLoop::Poll(std::chrono::milliseconds maxWait) {
    impl_->Poll(maxWait);
}

size_t GetLoop::Outstanding() const {
    return impl_->Outstanding();
}

void GetLoop::Cancel() {
    impl_->Cancel();
}

GetLoopStats GetLoop::Stats() const {
    return impl_->Stats();
}

}  // namespace snmp
