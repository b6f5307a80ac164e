// The lab's device farm: one process, in one network namespace, that answers
// as many SNMP devices. Device i owns the IPv4 address --ipv4-first + i (and
// --ipv6-first + i): the namespace routes the whole block to itself (a
// "local" route on lo), so one socket on the wildcard address receives for
// every device, and each answer leaves from its device's address (IP_PKTINFO
// and IPV6_PKTINFO name the source).
//
//   device_farm --devices N --ipv4-first ADDRESS [--ipv6-first ADDRESS]
//               [--community TEXT] [--v2c-only] [--v3] [--v3-users FILE] [--sysobjectid OID]
//               [--name TEXT] [--location TEXT] [--model TEXT]
//               [--max-latency-ms MS] [--loss-percent P] [--seed S]
//               [--port PORT] [--report FILE] [--ignore-stdin]
//               [--send-buffer BYTES] [--broadcast-only] [--no-broadcast]
//
// A request to a device's address is answered by that device; a limited
// broadcast (255.255.255.255) or an IPv6 multicast by every device, each on
// its own. With --v2c-only the community is answered by SNMPv2c and an
// SNMPv1 request is ignored. With --v3 the devices answer SNMPv3 too; FILE (read once, at
// the start) names their users, one a line: NAME, MD5 or SHA, the
// authentication password, and optionally DES or AES and the privacy
// password, separated by tabs. Each answer waits its own time, drawn evenly from 0..MS ms; each
// device ignores P percent of the requests it gets (drawn per device and
// request from a generator seeded with S, default 1).
//
// With --broadcast-only the devices answer broadcasts and multicasts and
// nothing sent to their own addresses, as devices that fall silent after a
// sweep; each such request counts as a unicast loss. With --no-broadcast it
// is the other way round, as devices behind a router, which no broadcast
// reaches: broadcasts and multicasts count as broadcast losses, once per
// device.
//
// The counters (lab::FarmCounts) are written to FILE on SIGUSR1 and at
// the end, and printed to standard output at the end. The farm ends on
// SIGTERM or SIGINT, and at end of standard input unless --ignore-stdin.
//
// The send buffer is as large as the kernel allows (64 MiB asked for, or
// BYTES); when it is full anyway, answers wait until the socket takes more
// and are never dropped for it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/farm_agent.h"
#include "lab/lab.h"

namespace {

namespace ber = snmp::ber;
using Clock = std::chrono::steady_clock;

// Most answers handed to one sendmmsg call. The reply buffers and headers in SendDue have this
// size too, so a batch can never outgrow them.
constexpr size_t kBatch = 256;
// A longer datagram arrives marked as truncated, and Receive skips it.
constexpr size_t kMaxRequestBytes = 4096;
// Datagrams read per wake before due answers get their turn.
constexpr int kReadsPerWake = 1024;
// 64 << 20 is 67108864, which still fits the int that setsockopt takes. It is also the upper limit
// of --send-buffer.
constexpr int kSocketBufferBytes = 64 << 20;

struct Options {
    uint32_t devices = 0;
    in_addr ipv4First{};
    bool ipv6 = false;
    in6_addr ipv6First{};
    uint16_t port = 161;
    int maxLatencyMs = 0;
    int lossPercent = 0;
    uint64_t seed = 1;
    std::string report;
    bool ignoreStdin = false;
    bool broadcastOnly = false;
    bool noBroadcast = false;
    int sendBufferBytes = kSocketBufferBytes;
    lab::farm::Identity identity;
};

// Ends the process with status 2, while a failure at run time makes main return 1. Being noreturn,
// it lets callers go on as if the value were good.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "device_farm: %s\n", why.c_str());
    std::exit(2);
}

// The whole text must be the number: from_chars takes neither leading blanks nor a plus sign,
// "12ms" fails because the end is not reached, and a value too large for long long comes back as
// an error.
long long Number(const std::string& text, long long low, long long high, const char* what) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        Usage(std::string("bad ") + what + ": '" + text + "'");
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    options.identity.enterprise = DISCOVERY_ENTERPRISE_ARC;
    options.identity.sysObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.24";
    bool haveIpv4 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--devices") {
            options.devices = static_cast<uint32_t>(Number(value(), 1, 1 << 20, "device count"));
        } else if (option == "--ipv4-first") {
            if (::inet_pton(AF_INET, value().c_str(), &options.ipv4First) != 1) Usage("bad --ipv4-first");
            haveIpv4 = true;
        } else if (option == "--ipv6-first") {
            if (::inet_pton(AF_INET6, value().c_str(), &options.ipv6First) != 1) Usage("bad --ipv6-first");
            options.ipv6 = true;
        } else if (option == "--community") {
            options.identity.community = value();
        } else if (option == "--v2c-only") {
            options.identity.v1 = false;
        } else if (option == "--v3") {
            options.identity.v3 = true;
        } else if (option == "--v3-users") {
            const std::string path = value();
            std::FILE* file = std::fopen(path.c_str(), "re");
            if (!file) Usage("cannot read " + path);
            std::string text;
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
            std::fclose(file);
            try {
                options.identity.users = lab::farm::ReadUsers(text);
            } catch (const std::invalid_argument& error) {
                Usage(error.what());
            }
            options.identity.v3 = true;
        } else if (option == "--sysobjectid") {
            options.identity.sysObjectId = value();
        } else if (option == "--name") {
            options.identity.name = value();
        } else if (option == "--location") {
            options.identity.location = value();
        } else if (option == "--model") {
            options.identity.model = value();
        } else if (option == "--max-latency-ms") {
            options.maxLatencyMs = static_cast<int>(Number(value(), 0, 600000, "latency"));
        } else if (option == "--loss-percent") {
            options.lossPercent = static_cast<int>(Number(value(), 0, 100, "loss"));
        } else if (option == "--seed") {
            options.seed = static_cast<uint64_t>(Number(value(), 0, 1LL << 62, "seed"));
        } else if (option == "--port") {
            options.port = static_cast<uint16_t>(Number(value(), 1, 65535, "port"));
        } else if (option == "--report") {
            options.report = value();
        } else if (option == "--send-buffer") {
            options.sendBufferBytes = static_cast<int>(Number(value(), 1, kSocketBufferBytes, "send buffer"));
        } else if (option == "--broadcast-only") {
            options.broadcastOnly = true;
        } else if (option == "--no-broadcast") {
            options.noBroadcast = true;
        } else if (option == "--ignore-stdin") {
            options.ignoreStdin = true;
        } else {
            Usage("unknown option " + option);
        }
    }
    if (options.devices == 0 || !haveIpv4) Usage("--devices and --ipv4-first are required");
    if (uint64_t{ntohl(options.ipv4First.s_addr)} + options.devices > 0xFFFFFFFFu)
        Usage("the IPv4 block runs past 255.255.255.255");
    return options;
}

// Takes the counts by value, so filling in pending leaves the farm's own counters alone. Each line
// is a name, a blank and the number.
std::string CountersText(lab::FarmCounts counts, size_t pending) {
    counts.pending = pending;
    std::string text;
    for (const auto& [name, field] : lab::kFarmCountNames)
        text += std::string(name) + ' ' + std::to_string(counts.*field) + '\n';
    return text;
}

// Written whole under a temporary name and renamed, so a reader never sees
// half a report.
void WriteReport(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    // O_TRUNC clears what an earlier attempt may have left under the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A short write counts as a failure: the rename is left out and the previous report stays in
    // place.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) ::rename(temporary.c_str(), path.c_str());
}

// One received datagram with its sender. For a broadcast, all devices share a single Request
// through a pointer to const, so nobody may change it once it is scheduled.
struct Request {
    std::vector<uint8_t> bytes;
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
    bool v6 = false;
    bool broadcast = false;
};

// One answer that a device still owes. The queue puts the smallest entry on top through operator>;
// with equal times the lower order goes first, so answers due at the same moment leave in the
// order they were scheduled.
struct Due {
    int64_t at = 0;  // steady clock, nanoseconds
    uint64_t order = 0;
    uint32_t device = 0;
    std::shared_ptr<const Request> request;
    bool operator>(const Due& other) const { return at != other.at ? at > other.at : order > other.order; }
};

// The steady clock never jumps back, so setting the system time neither delays answers nor
// disturbs the uptime.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The forced form may exceed the system's buffer limit but needs CAP_NET_ADMIN. Without it the
// plain option is used, which the kernel caps at that limit. A smaller buffer is accepted without
// an error.
void SizeBuffer(int fd, int option, int forceOption, int bytes) {
    if (::setsockopt(fd, SOL_SOCKET, forceOption, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
}

// Opens a non-blocking UDP socket on the wildcard address of one family. It must not block,
// because a single loop serves both families, the signals and standard input.
int OpenSocket(int family, uint16_t port, int sendBufferBytes) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    SizeBuffer(fd, SO_SNDBUF, SO_SNDBUFFORCE, sendBufferBytes);
    SizeBuffer(fd, SO_RCVBUF, SO_RCVBUFFORCE, kSocketBufferBytes);
    if (family == AF_INET) {
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("bind udp: ") + std::strerror(errno));
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
        // IPv6 checks a chosen source address against the interfaces' own
        // addresses, where the local route does not count.
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on) != 0)
            ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
        // The socket is IPv6-only by now, and has to be before bind: a dual-stack wildcard would
        // also claim the port for IPv4, where the other socket is already bound.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("bind udp6: ") + std::strerror(errno));
    }
    return fd;
}

class Farm {
public:
    explicit Farm(Options options)
        : options_(std::move(options)),
          responder_(options_.identity),
          random_(options_.seed),
          start_(Now()),
          firstIpv4_(ntohl(options_.ipv4First.s_addr)) {
        // The upper half is only compared and copied back, so its bytes stay as they lie. The
        // lower half becomes a number because the device index is added to it: from an address
        // ending in ::10, which is 16, device 5 gets 21, or ::15.
        std::memcpy(&firstIpv6High_, options_.ipv6First.s6_addr, 8);
        for (int i = 0; i < 8; ++i) firstIpv6Low_ = (firstIpv6Low_ << 8) | options_.ipv6First.s6_addr[8 + i];
        v4_ = OpenSocket(AF_INET, options_.port, options_.sendBufferBytes);
        if (options_.ipv6) v6_ = OpenSocket(AF_INET6, options_.port, options_.sendBufferBytes);
        // The signals have to be blocked before they can be read from the descriptor. Left
        // unblocked, each of them would end the process by its default action, without the final
        // report.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
        signals_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signals_ < 0) throw std::runtime_error("signalfd failed");
    }

    void Run() {
        bool running = true;
        while (running) {
            // Room for the most that is ever watched: signals, IPv4, IPv6 and standard input.
            std::array<pollfd, 4> fds{};
            nfds_t count = 0;
            const auto watch = [&](int fd, short events) { fds[count++] = pollfd{fd, events, 0}; };
            watch(signals_, POLLIN);
            // POLLOUT is asked for only while the socket is blocked. A UDP socket is writable
            // nearly all the time, so asking always would make poll return at once and the loop
            // spin.
            watch(v4_, static_cast<short>(POLLIN | (blocked4_ ? POLLOUT : 0)));
            if (v6_ >= 0) watch(v6_, static_cast<short>(POLLIN | (blocked6_ ? POLLOUT : 0)));
            const bool stdinWatched = !options_.ignoreStdin && !stdinClosed_;
            if (stdinWatched) watch(STDIN_FILENO, POLLIN);
            int timeout = -1;
            if (!due_.empty() && !(blocked4_ || blocked6_)) {
                const int64_t wait = due_.top().at - Now();
                // Rounds up to whole milliseconds: 1500000 ns become 2 ms. Rounding down would
                // wake the loop before the answer is due and leave it spinning with a timeout of 0
                // for the rest.
                timeout = wait <= 0 ? 0 : static_cast<int>((wait + 999999) / 1000000);
            } else if (!due_.empty()) {
                // While a socket is blocked, the top of the queue may be overdue already, and a
                // wait computed from it would be 0 and spin. POLLOUT still ends the wait earlier.
                timeout = 10;  // the other family's answers may still go
            }
            const int ready = ::poll(fds.data(), count, timeout);
            // An interrupted poll is no failure: the loop over the descriptors is skipped, and due
            // answers still go out.
            if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
            for (nfds_t i = 0; ready > 0 && i < count; ++i) {
                if (!fds[i].revents) continue;
                if (fds[i].fd == signals_) {
                    // The signal descriptor comes first in the array, so this assignment cannot
                    // undo the false that standard input may set later in the same pass.
                    running = HandleSignals();
                } else if (fds[i].fd == STDIN_FILENO) {
                    char buffer[256];
                    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                    // Whatever arrives on standard input is thrown away; only its end or a real
                    // read error matters, and both stop the farm.
                    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                        stdinClosed_ = true;
                        running = false;
                    }
                } else {
                    // Lifts the block before SendDue runs below, so the answers put back earlier
                    // are tried again in this same turn.
                    if (fds[i].revents & POLLOUT) (fds[i].fd == v4_ ? blocked4_ : blocked6_) = false;
                    if (fds[i].revents & POLLIN) Receive(fds[i].fd);
                }
            }
            SendDue();
        }
        // Taken after the last SendDue, so answers still waiting for their time are reported as
        // pending and not sent.
        const std::string text = CountersText(counters_, due_.size());
        if (!options_.report.empty()) WriteReport(options_.report, text);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    // False when the farm is to end.
    bool HandleSignals() {
        signalfd_siginfo info;
        bool keepRunning = true;
        // Reads until the non-blocking descriptor is empty. A SIGUSR1 that came together with
        // SIGTERM therefore still gets its report before the farm ends.
        while (::read(signals_, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGUSR1) {
                if (!options_.report.empty())
                    WriteReport(options_.report, CountersText(counters_, due_.size()));
            } else {
                keepRunning = false;
            }
        }
        return keepRunning;
    }

    // 10000000 ns are one hundredth of a second, the unit of SNMP time ticks. The cast wraps after
    // 2^32 of them, about 497 days.
    uint32_t UptimeCentiseconds() const { return static_cast<uint32_t>((Now() - start_) / 10000000); }

    uint32_t DeviceIpv4(uint32_t device) const { return firstIpv4_ + device; }

    void Receive(int fd) {
        const bool v6 = fd == v6_;
        struct Slot {
            std::array<uint8_t, kMaxRequestBytes> data;
            sockaddr_storage from;
            iovec part;
            alignas(cmsghdr)
                std::array<char, CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(in_pktinfo))> control;
        };
        // Static, so that more than 256 KiB of buffers are not set up again on every wake. Accept
        // copies what it needs before the slots are filled again.
        static std::vector<Slot> slots(64);
        static std::array<mmsghdr, 64> headers{};
        // The limit is checked between batches of up to 64, so one call can read slightly more
        // than kReadsPerWake. What is left stays in the socket, and the next poll reports it
        // again.
        for (int read = 0; read < kReadsPerWake;) {
            for (size_t i = 0; i < slots.size(); ++i) {
                slots[i].part = {slots[i].data.data(), slots[i].data.size()};
                msghdr& message = headers[i].msg_hdr;
                // The headers are rebuilt for every round because the kernel writes the actual
                // lengths and flags into them. Reusing them as they are would shrink the room
                // offered for the next address and control data.
                message = msghdr{};
                message.msg_name = &slots[i].from;
                message.msg_namelen = sizeof slots[i].from;
                message.msg_iov = &slots[i].part;
                message.msg_iovlen = 1;
                message.msg_control = slots[i].control.data();
                message.msg_controllen = slots[i].control.size();
            }
            const int received =
                ::recvmmsg(fd, headers.data(), static_cast<unsigned>(headers.size()), MSG_DONTWAIT, nullptr);
            if (received <= 0) return;
            read += received;
            for (int i = 0; i < received; ++i) {
                msghdr& message = headers[static_cast<size_t>(i)].msg_hdr;
                // Drops requests cut off at kMaxRequestBytes, and those whose control data did not
                // fit, since the destination address might be missing there.
                if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
                Accept(message, headers[static_cast<size_t>(i)].msg_len, v6);
            }
        }
    }

    // Whom a datagram is for: every device (broadcast), one, or none.
    void Accept(msghdr& message, size_t length, bool v6) {
        bool broadcast = false, found = false;
        uint32_t device = 0;
        // With a wildcard socket, only the control data tells which address the sender wrote to,
        // and so which device is meant.
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (!v6 && header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                const uint32_t to = ntohl(info.ipi_addr.s_addr);
                broadcast = to == INADDR_BROADCAST || IN_MULTICAST(to);
                found = !broadcast && to - firstIpv4_ < options_.devices;
                device = to - firstIpv4_;
            } else if (v6 && header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
                in6_pktinfo info;
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                broadcast = info.ipi6_addr.s6_addr[0] == 0xFF;
                uint64_t high = 0, low = 0;
                std::memcpy(&high, info.ipi6_addr.s6_addr, 8);
                for (int i = 0; i < 8; ++i) low = (low << 8) | info.ipi6_addr.s6_addr[8 + i];
                // Works like the IPv4 test on the lower 64 bits, but the upper 64 bits must be
                // equal as well.
                found = !broadcast && high == firstIpv6High_ && low - firstIpv6Low_ < options_.devices;
                device = static_cast<uint32_t>(low - firstIpv6Low_);
            }
        }
        if (!broadcast && !found) {
            ++counters_.strayRequests;
            return;
        }
        auto request = std::make_shared<Request>();
        const auto* data = static_cast<const uint8_t*>(message.msg_iov[0].iov_base);
        // Copied because the slot is overwritten by a later read, while the request may wait in
        // the queue for as long as the longest latency.
        request->bytes.assign(data, data + length);
        std::memcpy(&request->peer, message.msg_name, message.msg_namelen);
        request->peerLength = message.msg_namelen;
        request->v6 = v6;
        request->broadcast = broadcast;
        if (broadcast) {
            ++counters_.broadcastRequests;
            // Every device gets its own entry and its own draws for loss and delay, but the bytes
            // are stored just once.
            for (uint32_t each = 0; each < options_.devices; ++each) Schedule(request, each);
        } else {
            ++counters_.unicastRequests;
            Schedule(request, device);
        }
    }

    void Schedule(const std::shared_ptr<const Request>& request, uint32_t device) {
        if (options_.broadcastOnly && !request->broadcast) {
            ++counters_.unicastLost;
            return;
        }
        if (options_.noBroadcast && request->broadcast) {
            ++counters_.broadcastLost;
            return;
        }
        if (options_.lossPercent > 0 && lossDraw_(random_) < options_.lossPercent) {
            ++(request->broadcast ? counters_.broadcastLost : counters_.unicastLost);
            return;
        }
        int64_t delay = 0;
        if (options_.maxLatencyMs > 0)
            delay =
                std::uniform_int_distribution<int64_t>(0, int64_t{options_.maxLatencyMs} * 1000000)(random_);
        due_.push(Due{Now() + delay, order_++, device, request});
        if (!request->broadcast) CountUnicastWaiting(+1);
    }

    // Unicast requests whose answer waits for its time (or for room in the
    // send buffer), and the most there were at once.
    void CountUnicastWaiting(int change) {
        unicastWaiting_ += change;
        counters_.unicastWaitingMax = std::max<uint64_t>(counters_.unicastWaitingMax, unicastWaiting_);
    }

    // Sends the answers that are due, in batches of one family each; a full
    // send buffer keeps the rest queued until the socket takes more.
    void SendDue() {
        struct Out {
            std::vector<uint8_t> bytes;
            iovec part;
            alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in6_pktinfo))> control;
        };
        static std::vector<Out> outs(kBatch);
        static std::array<mmsghdr, kBatch> headers{};
        std::vector<Due> batch;
        batch.reserve(kBatch);
        for (;;) {
            const int64_t now = Now();
            batch.clear();
            bool v6 = false;
            while (!due_.empty() && batch.size() < kBatch && due_.top().at <= now) {
                const Due& next = due_.top();
                if (!batch.empty() && next.request->v6 != v6) break;
                if (next.request->v6 ? blocked6_ : blocked4_) break;
                v6 = next.request->v6;
                if (!next.request->broadcast) CountUnicastWaiting(-1);
                batch.push_back(next);
                due_.pop();
            }
            if (batch.empty()) return;
            std::vector<Due> ready;
            ready.reserve(batch.size());
            const uint32_t uptime = UptimeCentiseconds();
            for (Due& item : batch) {
                const lab::farm::DeviceId id{item.device, DeviceIpv4(item.device)};
                Out& out = outs[ready.size()];
                out.bytes = responder_.Answer(item.request->bytes, id, uptime);
                if (out.bytes.empty()) {
                    ++counters_.silent;
                    continue;
                }
                Prepare(out.bytes, out.part, out.control.data(), out.control.size(), *item.request,
                        item.device, headers[ready.size()].msg_hdr);
                ready.push_back(std::move(item));
            }
            const int fd = v6 ? v6_ : v4_;
            size_t sent = 0;
            while (sent < ready.size()) {
                const int n =
                    ::sendmmsg(fd, headers.data() + sent, static_cast<unsigned>(ready.size() - sent), 0);
                if (n > 0) {
                    for (size_t i = sent; i < sent + static_cast<size_t>(n); ++i)
                        ++(ready[i].request->broadcast ? counters_.broadcastAnswers
                                                       : counters_.unicastAnswers);
                    sent += static_cast<size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
                    ++counters_.sendDeferred;
                    (v6 ? blocked6_ : blocked4_) = true;
                    for (size_t i = sent; i < ready.size(); ++i) {
                        if (!ready[i].request->broadcast) CountUnicastWaiting(+1);
                        due_.push(std::move(ready[i]));
                    }
                    break;
                }
                ++counters_.sendFailed;
                ++sent;
            }
        }
    }

    void Prepare(const std::vector<uint8_t>& bytes, iovec& part, char* control, size_t controlSize,
                 const Request& request, uint32_t device, msghdr& message) const {
        // The kernel only reads these on sending, but iovec and msghdr have no const pointers,
        // hence the casts here and for the peer.
        part = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
        message = msghdr{};
        message.msg_name = const_cast<sockaddr_storage*>(&request.peer);
        message.msg_namelen = request.peerLength;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        std::memset(control, 0, controlSize);
        message.msg_control = control;
        cmsghdr* header = nullptr;
        if (!request.v6) {
            // Set before CMSG_FIRSTHDR, which returns null when the length has no room for a
            // header. The buffer is sized for the larger IPv6 structure, so the length is given
            // per family: CMSG_SPACE counts the trailing padding, CMSG_LEN below does not.
            message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
            header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            // On sending, ipi_spec_dst is the source address. The interface index stays 0, which
            // leaves the choice of interface to routing.
            info.ipi_spec_dst.s_addr = htonl(DeviceIpv4(device));
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
        } else {
            message.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
            header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = IPPROTO_IPV6;
            header->cmsg_type = IPV6_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
            in6_pktinfo info{};
            std::memcpy(info.ipi6_addr.s6_addr, &firstIpv6High_, 8);
            // The reverse of the constructor's conversion: the shift runs from 56 for byte 8 down
            // to 0 for byte 15, so the highest byte comes first.
            const uint64_t low = firstIpv6Low_ + device;
            for (int i = 0; i < 8; ++i)
                info.ipi6_addr.s6_addr[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
        }
    }

    Options options_;
    lab::farm::Responder responder_;
    std::mt19937_64 random_;
    std::uniform_int_distribution<int> lossDraw_{0, 99};
    int64_t start_ = 0;
    uint32_t firstIpv4_ = 0;
    uint64_t firstIpv6High_ = 0;  // as the bytes lie
    uint64_t firstIpv6Low_ = 0;   // as a number
    int v4_ = -1, v6_ = -1, signals_ = -1;
    bool blocked4_ = false, blocked6_ = false, stdinClosed_ = false;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    uint64_t order_ = 0;
    lab::FarmCounts counters_;  // all but `pending`, which is due_.size()
    uint64_t unicastWaiting_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        // Built inside the try block, so that a port already in use is reported as a message with
        // status 1 and not as an uncaught exception.
        Farm farm(ParseOptions(argc, argv));
        farm.Run();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "device_farm: %s\n", error.what());
        return 1;
    }
}
