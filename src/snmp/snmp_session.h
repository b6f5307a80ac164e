// An SNMP session for broadcast collection: one socket of one transport
// (IPv4, IPv6 or IPX) that sends a single request to a broadcast or
// multicast target and records every agent that answers it within a
// time-out.
//
// IPv4: a limited broadcast (255.255.255.255) goes out of every up,
// broadcast-capable, non-loopback interface, each bound to its interface,
// so no route is needed. IPv6: a link-scope multicast (FF02::1) without a
// scope goes out of every up, multicast-capable interface, and link-local
// responders keep the interface name as their scope. Any other target gets
// the one request.
//
// Only a well-formed answer to our own request counts: SNMPv1/v2c a
// Response PDU with our version, community and request id; SNMPv3 a Report
// (or Response) to our message id. Everything else that arrives is dropped,
// and nothing that arrives extends the time-out. Each distinct responder is
// recorded once, in arrival order, at most kMaxResponders per broadcast.
//
// A broadcast on a large network brings a burst of answers after each send;
// whatever the kernel had to drop because the socket's receive buffer was
// full, and whether the responder limit cut the list, is told in the
// session's BroadcastStats, so that a short list is never mistaken for a
// small network.
//
// Several sessions collect in one window on one thread through
// BroadcastWindow (snmp/broadcast_window.h), which drives the steps below
// (start_broadcast, send_due_resends, read_answers, end_broadcast);
// broadcast_discovery is a window of one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "snmp/address.h"
#include "snmp/snmp_collection.h"
#include "snmp/snmp_version.h"

namespace snmp {

// Results of the session calls.
inline constexpr int kSnmpSuccess = 0;
inline constexpr int kSnmpErrorSocket = -1;                // no socket could be opened or bound
inline constexpr int kSnmpErrorTransportUnavailable = -2;  // this computer has no such transport (IPX)
inline constexpr int kSnmpErrorInvalidTarget = -3;  // target not valid or not of this session's transport
inline constexpr int kSnmpErrorInvalidVersion = -4;
inline constexpr int kSnmpErrorNoCommunity = -5;  // SNMPv1/v2c without a community
inline constexpr int kSnmpErrorSendFailed = -6;   // the request went out of no interface
inline constexpr int kSnmpErrorNotOpen = -7;      // the session failed to open

// Distinct responders recorded per broadcast at most. A /16, the largest
// subnet an office network puts behind one broadcast, holds 65,534 hosts:
// all of them fit. The limit only bounds a flood of forged sources: a
// recorded responder costs some 230 bytes (about 70 in the seen-set here, 75
// in the run's list, 85 in its progress tally), so a flood stops at some
// 15 MiB per broadcast.
inline constexpr size_t kMaxResponders = 65536;
// Datagrams longer than this are not SNMP answers to a broadcast; they are
// dropped unread.
inline constexpr size_t kMaxDatagramSize = 4096;
// The OID a SNMPv1/v2c broadcast asks for: sysObjectID.0.
inline constexpr const char* kBroadcastOid = "1.3.6.1.2.1.1.2.0";

// Called once per new responder, on the broadcasting thread.
using ResponderSink = std::function<void(const GenAddress& responder)>;
// Called with the new responders of each batch of datagrams read at once, in
// arrival order, on the broadcasting thread; never with an empty span.
using ResponderBatchSink = std::function<void(std::span<const GenAddress> responders)>;

using BroadcastClock = std::chrono::steady_clock;

// What the last broadcast of a session saw.
struct BroadcastStats {
    size_t responders = 0;  // distinct responders handed on
    // Datagrams the kernel dropped while the broadcast listened because the
    // socket's receive buffer was full; answers among them are lost unless a
    // resend brought them again.
    uint64_t kernelDrops = 0;
    // A further responder answered after kMaxResponders were recorded.
    bool responderLimitReached = false;
    // The receive buffer the kernel granted, as it counts it (bytes of
    // datagrams and their bookkeeping).
    int receiveBufferBytes = 0;
    // The window the broadcast listened in: when its request first went out,
    // and when its listening was due to end (the window's time-out). Every
    // broadcast of one window shares the deadline.
    BroadcastClock::time_point sentAt{};
    BroadcastClock::time_point deadline{};
    // The stop flag ended the listening before the deadline.
    bool stopped = false;

    bool operator==(const BroadcastStats&) const = default;
};

class Snmp {
public:
    // The socket layer needs no set-up here; these keep a count so that
    // callers may pair them as on other platforms.
    static int socket_startup();
    static void socket_cleanup();

    // An IPv4 (ipv6 false) or IPv6 session on `localPort`; when that port
    // cannot be bound an ephemeral one is used. `status` is kSnmpSuccess or
    // kSnmpErrorSocket.
    Snmp(int& status, uint16_t localPort = 0, bool ipv6 = false);
    // An IPX session bound to `local`. Where the kernel has no IPX `status`
    // is kSnmpErrorTransportUnavailable and every broadcast returns at once.
    Snmp(int& status, const IpxSockAddress& local);
    ~Snmp();
    Snmp(const Snmp&) = delete;
    Snmp& operator=(const Snmp&) = delete;

    // Sends one request to `target` and appends every responder to
    // `collection` until `timeoutSeconds` have passed or `*stop` becomes
    // true (looked at at least every 100 ms). SNMPv1/v2c: a GET of
    // sysObjectID.0 with `community`; SNMPv3: an engine-discovery probe (no
    // user, noAuthNoPriv, reportable), `community` unused. Returns
    // kSnmpSuccess once it has waited, whether or not anyone answered, or an
    // error at once without sending.
    int broadcast_discovery(AddressCollection& collection, int timeoutSeconds, const GenAddress& target,
                            snmp_version version, const OctetStr* community = nullptr,
                            const std::atomic<bool>* stop = nullptr);
    // The same, handing each new responder to `sink` instead.
    int broadcast_discovery(const ResponderSink& sink, int timeoutSeconds, const GenAddress& target,
                            snmp_version version, const OctetStr* community = nullptr,
                            const std::atomic<bool>* stop = nullptr);
    // The same, handing the new responders over a batch at a time (as soon
    // as the batch is read, so the first ones are not held back).
    int broadcast_discovery(const ResponderBatchSink& sink, int timeoutSeconds, const GenAddress& target,
                            snmp_version version, const OctetStr* community = nullptr,
                            const std::atomic<bool>* stop = nullptr);

    // What the last broadcast that waited saw; all zero before the first and
    // after one that returned an error.
    const BroadcastStats& last_stats() const { return stats_; }

    // The steps of one broadcast, for a caller that reads several sessions
    // in one loop (BroadcastWindow). start_broadcast checks and encodes the
    // request and sends it (the error codes of broadcast_discovery; nothing
    // is sent on an error); `deadline` is the window's end, recorded in the
    // stats. While broadcasting() the caller polls descriptor() for input
    // and calls read_answers when it is readable, send_due_resends at the
    // times it names, and end_broadcast once the window is over.
    int start_broadcast(const ResponderBatchSink& sink, const GenAddress& target, snmp_version version,
                        const OctetStr* community, BroadcastClock::time_point deadline);
    bool broadcasting() const { return collecting_ != nullptr; }
    int descriptor() const { return socket_; }
    // Sends every resend due by `now` (`send` false: lets them pass unsent);
    // returns when the next one is due (time_point::max() when none is left).
    BroadcastClock::time_point send_due_resends(BroadcastClock::time_point now, bool send = true);
    // Reads what has arrived, without waiting (at most a bounded number of
    // datagrams, so that a flood cannot hold the caller's loop), and hands
    // the new responders to the sink.
    void read_answers();
    // Records the stats of the broadcast and leaves it; `stopped`: the stop
    // flag ended it.
    void end_broadcast(bool stopped);
    // While broadcasting: sends the broadcast's request once more, to
    // `address` (port 161) alone, so that its answer counts as any other.
    // False when it did not go out, or the address is not of this session's
    // family (IPX sessions carry none).
    bool send_unicast(const IpAddress& address);

    // The local port the session is bound to (0 when not open).
    uint16_t local_port() const { return localPort_; }
    // The receive buffer the kernel granted (0 when not open).
    int receive_buffer_bytes() const { return receiveBufferBytes_; }

private:
    enum class Transport { Ipv4, Ipv6, Ipx };
    // The state of the broadcast in progress.
    struct Collecting;

    bool SendRequest(const GenAddress& target, const uint8_t* data, size_t size);
    void SizeReceiveBuffer();
    // The socket's cumulative drop counter, refreshed from the kernel.
    uint32_t RefreshDropCounter();

    Transport transport_;
    int socket_ = -1;
    uint16_t localPort_ = 0;
    int receiveBufferBytes_ = 0;
    // The socket's drop counter as last seen: SO_RXQ_OVFL on each datagram,
    // SO_MEMINFO at the start and end of a broadcast.
    uint32_t dropCounter_ = 0;
    BroadcastStats stats_;
    std::unique_ptr<Collecting> collecting_;
};

}  // namespace snmp
