// A paced unicast sweep inside a broadcast window: the request each session
// of the window broadcast goes, by unicast and from the same socket, to
// every address of a target list that broadcasts cannot reach (behind a
// router). The answers come back to those sockets and are read by the
// window's own poll loop, so a swept device is a responder like any other
// and every version the window broadcasts in is swept at once.
//
// Loss: an address that has not answered a while after its request is asked
// once more (a lost datagram would otherwise lose the device, as a broadcast
// is also sent more than once); the retries are not paced, so at most twice
// the rate of datagrams goes out, and they stay inside the answer time.
//
// Pacing: addresses are asked at a steady rate (each in every session of
// its family at the same instant); after a stall the sweep does not catch
// up in a burst. What is in flight is bounded too: an address stays in
// flight from its request until its first answer or until the answer time
// has passed, and no further address is asked while the bound is reached.
// Only the in-flight addresses are kept, so memory does not grow with the
// target list.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>

#include "snmp/address.h"
#include "snmp/snmp_session.h"

namespace snmp {

struct UnicastSweepOptions {
    // Addresses asked per second.
    int rate = 2000;
    // Addresses in flight at most.
    size_t inFlightLimit = 8192;
    // How long after its request an address is waited for: the window
    // stays open this long after the last request.
    std::chrono::milliseconds answerTime{3000};
    // An address still unanswered this long after its request is asked
    // again, once; zero: never. Shorter than answerTime, so the retry's
    // answer still counts.
    std::chrono::milliseconds retryAfter{1000};
};

// Counts of a sweep, for progress displays and observers.
struct UnicastSweepStats {
    uint64_t asked = 0;      // addresses asked so far
    uint64_t requests = 0;   // datagrams sent (one per address and session of its family)
    uint64_t retried = 0;    // addresses asked a second time
    uint64_t answered = 0;   // asked addresses that answered while in flight
    size_t maxInFlight = 0;  // the most addresses in flight at once
    bool finished = false;   // every target was asked
};

class UnicastSweep {
public:
    // The next address to ask, nullopt once there is none left. Called on
    // the window's thread only.
    using NextTarget = std::function<std::optional<IpAddress>()>;
    // Told the asked count now and then (every kProgressEvery addresses,
    // or kProgressInterval after the last report if fewer were asked since,
    // and when the sweep ends), on the window's thread.
    using Progress = std::function<void(const UnicastSweepStats&)>;
    static constexpr uint64_t kProgressEvery = 64;
    static constexpr std::chrono::milliseconds kProgressInterval{100};

    UnicastSweep(NextTarget next, UnicastSweepOptions options, Progress progress = {});

    // Asks every address due by `now` through those of `sessions` that are
    // broadcasting in the target's family (an address no session can carry
    // is passed over), and again each one whose retry is due. Returns when
    // the next request is due, time_point::max() once every target was
    // asked and no retry waits.
    BroadcastClock::time_point send_due(BroadcastClock::time_point now, std::span<Snmp* const> sessions);
    // Responders of the window: an asked address that answers leaves flight.
    void answered(std::span<const GenAddress> responders);

    bool finished() const { return stats_.finished; }
    // When the window may close as far as the sweep is concerned: the last
    // request plus the answer time; time_point::max() while it sends.
    BroadcastClock::time_point done_at() const;
    size_t in_flight() const { return inFlight_.size(); }
    const UnicastSweepStats& stats() const { return stats_; }

private:
    using Key = std::array<uint8_t, 17>;
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Sent {
        BroadcastClock::time_point at;
        Key key;
    };
    static Key KeyOf(const IpAddress& address);
    static IpAddress AddressOf(const Key& key);
    void Expire(BroadcastClock::time_point now);
    void Retry(BroadcastClock::time_point now, std::span<Snmp* const> sessions);
    // When the oldest retry is due; time_point::max() when none waits.
    BroadcastClock::time_point NextRetry() const;
    void Report(BroadcastClock::time_point now);

    NextTarget next_;
    UnicastSweepOptions options_;
    Progress progress_;
    UnicastSweepStats stats_;
    std::optional<IpAddress> pending_;  // taken from next_, not yet asked
    bool started_ = false;
    // The pace's origin and the addresses asked since it.
    BroadcastClock::time_point paceStart_{};
    uint64_t pacedSends_ = 0;
    BroadcastClock::time_point lastSent_{};
    // In flight, in the order asked; an answered one leaves the set at
    // once and its queue entry when it reaches the front.
    std::deque<Sent> sentOrder_;
    std::unordered_set<Key, KeyHash> inFlight_;
    // First requests in the order asked, until their retry is due.
    std::deque<Sent> retryOrder_;
    uint64_t reportedAt_ = 0;
    BroadcastClock::time_point reportedWhen_{};
};

}  // namespace snmp
