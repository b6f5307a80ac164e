/*
 * Asks a list of targets by unicast at a steady pace and keeps track of who has yet to answer.
 * send_due drives it: it expires old entries, sends due retries, then asks new targets while pace
 * and in-flight bound allow, and returns when to call it next. answered frees room by taking
 * responders out of inFlight_. That set alone decides whether an address is in flight; the two
 * queues only add time order and may hold keys that have left it.
 */
#include "snmp/unicast_sweep.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace snmp {

namespace {

using Clock = BroadcastClock;

// After a stall (a flood of answers kept the loop reading) at most this many
// addresses go out at once; the pace then starts afresh.
constexpr uint64_t kMaxBurst = 64;

}  // namespace

size_t UnicastSweep::KeyHash::operator()(const Key& key) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

UnicastSweep::Key UnicastSweep::KeyOf(const IpAddress& address) {
    // The zero fill matters because hash and comparison cover all 17 bytes: an IPv4 key is 4, four
    // address bytes and twelve zeros.
    Key key{};
    key[0] = address.is_ipv6() ? 6 : 4;
    std::memcpy(key.data() + 1, address.bytes(), std::min<size_t>(address.byte_count(), 16));
    return key;
}

IpAddress UnicastSweep::AddressOf(const Key& key) {
    if (key[0] == 6) {
        std::array<uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), key.data() + 1, bytes.size());
        return IpAddress::FromV6(bytes);
    }
    return IpAddress::FromV4({key[1], key[2], key[3], key[4]});
}

UnicastSweep::UnicastSweep(NextTarget next, UnicastSweepOptions options, Progress progress)
    : next_(std::move(next)), options_(options), progress_(std::move(progress)) {
    // A rate of 0 would make the interval 1.0 / rate infinite, and a limit of 0 would keep
    // send_due from asking anyone.
    options_.rate = std::max(options_.rate, 1);
    options_.inFlightLimit = std::max<size_t>(options_.inFlightLimit, 1);
}

Clock::time_point UnicastSweep::done_at() const {
    // Retries do not move lastSent_, so the end is counted from the last first request.
    if (!stats_.finished) return Clock::time_point::max();
    return lastSent_ + options_.answerTime;
}

void UnicastSweep::Expire(Clock::time_point now) {
    while (!sentOrder_.empty()) {
        const Sent& front = sentOrder_.front();
        if (inFlight_.contains(front.key)) {
            // Entries are queued in send order and share one answerTime, so the first one in
            // flight and not yet due ends the scan.
            if (now < front.at + options_.answerTime) break;
            inFlight_.erase(front.key);
        }
        sentOrder_.pop_front();
    }
    // Answered entries behind the front stay until it moves on; when they
    // outnumber the bound the queue is rebuilt of those still in flight, so
    // it never holds more than twice the bound.
    if (sentOrder_.size() > 2 * options_.inFlightLimit) {
        std::erase_if(sentOrder_, [this](const Sent& sent) { return !inFlight_.contains(sent.key); });
    }
}

void UnicastSweep::Retry(Clock::time_point now, std::span<Snmp* const> sessions) {
    while (!retryOrder_.empty() && retryOrder_.front().at + options_.retryAfter <= now) {
        const Key key = retryOrder_.front().key;
        retryOrder_.pop_front();
        if (!inFlight_.contains(key)) continue;
        const IpAddress address = AddressOf(key);
        for (Snmp* session : sessions)
            if (session->send_unicast(address)) ++stats_.requests;
        ++stats_.retried;
    }
}

Clock::time_point UnicastSweep::NextRetry() const {
    return retryOrder_.empty() ? Clock::time_point::max() : retryOrder_.front().at + options_.retryAfter;
}

void UnicastSweep::Report(Clock::time_point now) {
    if (progress_) progress_(stats_);
    reportedAt_ = stats_.asked;
    reportedWhen_ = now;
}

Clock::time_point UnicastSweep::send_due(Clock::time_point now, std::span<Snmp* const> sessions) {
    if (!started_) {
        started_ = true;
        paceStart_ = now;
    }
    Expire(now);
    Retry(now, sessions);
    if (stats_.finished) return NextRetry();
    const auto interval = std::chrono::duration<double>(1.0 / options_.rate);
    // Addresses the pace allows by now, counted from its origin.
    auto allowed = [&] {
        // The + 1 lets the first address go at once. At rate 2000 the interval is 0.5 ms, so 2.2
        // ms after the origin 5 addresses are allowed.
        return static_cast<uint64_t>(std::chrono::duration<double>(now - paceStart_) / interval) + 1;
    };
    // With 10 sent and about 201 allowed after 100 ms at rate 2000, the gap exceeds 64: the origin
    // moves to now and one address goes out.
    if (allowed() > pacedSends_ + kMaxBurst) {
        paceStart_ = now;
        pacedSends_ = 0;
    }
    while (pacedSends_ < allowed() && inFlight_.size() < options_.inFlightLimit) {
        if (!pending_) pending_ = next_();
        if (!pending_) {
            stats_.finished = true;
            Report(now);
            return NextRetry();
        }
        bool sent = false;
        for (Snmp* session : sessions)
            if (session->send_unicast(*pending_)) {
                sent = true;
                ++stats_.requests;
            }
        // An address that went out of no session takes neither a pace slot nor a place in flight,
        // but still counts as asked.
        if (sent) {
            const Key key = KeyOf(*pending_);
            // A target listed again while in flight is sent again, but keeps its first entry and
            // times.
            if (inFlight_.insert(key).second) {
                sentOrder_.push_back({now, key});
                if (options_.retryAfter.count() > 0) retryOrder_.push_back({now, key});
            }
            stats_.maxInFlight = std::max(stats_.maxInFlight, inFlight_.size());
            lastSent_ = now;
            ++pacedSends_;
        }
        pending_.reset();
        ++stats_.asked;
        if (stats_.asked - reportedAt_ >= kProgressEvery ||
            (stats_.asked > reportedAt_ && now - reportedWhen_ >= kProgressInterval))
            Report(now);
    }
    if (inFlight_.size() >= options_.inFlightLimit) {
        // Full: the next chance is when the oldest one's time is up (or an
        // answer comes, which wakes the window anyway). The pace restarts
        // from there rather than bursting.
        paceStart_ = now;
        pacedSends_ = 0;
        return std::min(sentOrder_.empty() ? now : sentOrder_.front().at + options_.answerTime, NextRetry());
    }
    return std::min(NextRetry(), paceStart_ + std::chrono::duration_cast<Clock::duration>(
                                                  interval * static_cast<double>(pacedSends_)));
}

void UnicastSweep::answered(std::span<const GenAddress> responders) {
    for (const GenAddress& responder : responders) {
        const IpAddress* ip = responder.udp() ? &responder.udp()->ip() : responder.ip();
        if (!ip) continue;
        // Only the first answer erases the key, so an address answering in several sessions counts
        // once.
        if (inFlight_.erase(KeyOf(*ip))) ++stats_.answered;
    }
}

}  // namespace snmp
