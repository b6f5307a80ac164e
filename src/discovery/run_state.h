// The run state of one discovery run: the ten address lists that the
// broadcast worker fills and the identification worker drains while they
// fill, their recorded counts and pass-done flags, the stop request, and the
// addresses of the listed devices. One lock (the run lock) guards all of it;
// a condition variable wakes the identification worker on every append,
// every done flag and a stop request.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "snmp/address.h"
#include "snmp/snmp_version.h"

namespace discovery {

enum class RunList {
    IpxV1,
    IpxV3,
    Ipv4DummyV1,
    Ipv4DummyV3,
    Ipv4V1,
    Ipv4V3,
    Ipv6DummyV1,
    Ipv6DummyV3,
    Ipv6V1,
    Ipv6V3,
};
inline constexpr size_t kRunListCount = 10;

// The transports a run broadcasts over, in the order it uses them.
enum class Transport { Ipx, Ipv4, Ipv6 };
using snmp::SnmpVersion;

// The list of the responders to a transport's actual broadcast of a version,
// and of its dummy broadcast (IPv4 and IPv6 only). SNMPv1 and SNMPv2c
// responders share the community lists; each entry tells which answered.
RunList ActualList(Transport transport, SnmpVersion version);
std::optional<RunList> DummyList(Transport transport, SnmpVersion version);

// One broadcast of a run: one of the window the broadcast worker is waiting
// in now, for progress displays, and each one that ended, for observers.
struct OpenBroadcast {
    bool open = false;
    Transport transport = Transport::Ipv4;
    SnmpVersion version = SnmpVersion::V1;
    bool dummy = false;
    int timeoutSeconds = 0;

    bool operator==(const OpenBroadcast&) const = default;
};

// The unicast sweep of the open window, for progress displays: how many of
// the range addresses outside the local subnets were asked so far.
struct SweepProgress {
    bool active = false;  // a sweep runs in the open window
    uint64_t asked = 0;
    uint64_t total = 0;
    std::string ranges;  // "FROM-TO", several joined by ", "

    bool operator==(const SweepProgress&) const = default;
};

class RunState {
public:
    // Empties every list, count and flag, the stop request and the open
    // window; the device addresses stay (SaveLastDiscovered takes them).
    void Reset();
    // Empties the lists, counts, flags and the open window but keeps the
    // stop request (for a reset while stopped workers are still ending).
    void ClearLists();

    // Broadcast side. Append publishes responders and wakes the waiter, once
    // per call. They answered the list's own version (SNMPv1 for the
    // community lists) unless `version` says otherwise.
    void Append(RunList list, const snmp::GenAddress& address);
    void Append(RunList list, std::span<const snmp::GenAddress> addresses);
    // Returns the index of the first of them.
    size_t Append(RunList list, std::span<const snmp::GenAddress> addresses, SnmpVersion version);
    // The entry at `index` answered `version` too, which is preferred: it
    // takes that version unless the identification side has taken it
    // already (ResponderAt) or it is not there.
    void PreferVersion(RunList list, size_t index, SnmpVersion version);
    // Adds datagrams the kernel dropped during a broadcast to the run's total.
    void AddKernelDrops(uint64_t drops);
    // Records the entry counts of the transport's actual lists, then sets its
    // done flag (so a set flag means those lists are complete).
    void FinishPass(Transport transport);
    // The broadcasts of the window now open, in plan order (all of one kind,
    // dummy or actual, with the window's time-out); empty when none is open.
    void SetOpenBroadcasts(std::vector<OpenBroadcast> window);
    // A window of this one broadcast (none when it is not open).
    void SetOpenBroadcast(const OpenBroadcast& broadcast);
    // The sweep of the open window; inactive when none runs.
    void SetSweepProgress(const SweepProgress& progress);

    // Identification side.
    size_t Count(RunList list) const;
    // The entry at `index`; an empty (invalid) address past the end.
    snmp::GenAddress Entry(RunList list, size_t index) const;
    // The entry at `index` and the version it answered; nullopt past the end.
    // Taking an entry fixes its version (PreferVersion leaves it).
    struct Responder {
        snmp::GenAddress address;
        SnmpVersion version = SnmpVersion::V1;
    };
    std::optional<Responder> ResponderAt(RunList list, size_t index) const;
    // The count recorded for an actual list when its pass ended.
    int32_t RecordedCount(RunList list) const;
    void SetRecordedCount(RunList list, int32_t count);
    bool PassDone(Transport transport) const;
    // Waits until `list` holds more than `index` entries, the transport's
    // pass is done, or a stop is requested, but at most one short slice
    // (never a busy loop). True when one of those holds on return.
    bool WaitForMore(RunList list, size_t index, Transport transport) const;
    // MergeDummyList under the lock: appends to `actual` every address of
    // `dummy` that entries 0 to n-1 of `actual` (n its count at the start)
    // lack; returns the new count of `actual`.
    size_t MergeDummyList(RunList dummy, RunList actual);

    // Stop request: set under the lock and mirrored in an atomic flag that
    // the SNMP broadcasts look at. RequestStop is the user's; Abort ends a
    // run that failed, so that its other worker returns too.
    void RequestStop();
    void Abort();
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    bool StoppedByUser() const { return userStop_.load(std::memory_order_acquire); }
    const std::atomic<bool>* StopFlag() const { return &stop_; }

    // The listed devices' shown addresses, in list order.
    void AppendDeviceAddress(const std::string& shownAddress);
    std::vector<std::string> TakeDeviceAddresses();
    size_t DeviceAddressCount() const;

    // Progress: distinct responders so far over every list (a device in the
    // dummy and the actual list, or answering SNMPv1 and SNMPv3, counts once),
    // datagrams the kernel dropped so far, and the open window.
    size_t ResponderCount() const;
    uint64_t KernelDrops() const;
    // The first broadcast of the open window (which tells whether the window
    // is the dummy or the actual one, and its time-out); not open between
    // windows.
    OpenBroadcast CurrentBroadcast() const;
    // Every broadcast of the open window, in plan order.
    std::vector<OpenBroadcast> OpenBroadcasts() const;
    SweepProgress Sweep() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    // Deques: a list of tens of thousands grows without being copied while
    // the broadcast waits for the lock.
    std::array<std::deque<Responder>, kRunListCount> lists_;
    // Per list, the entries up to here were taken by ResponderAt.
    mutable std::array<size_t, kRunListCount> taken_{};
    std::array<int32_t, kRunListCount> recordedCounts_{};
    std::array<bool, 3> passDone_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> userStop_{false};
    std::vector<std::string> deviceAddresses_;
    std::vector<OpenBroadcast> openBroadcasts_;
    SweepProgress sweep_;
    uint64_t kernelDrops_ = 0;
    // ResponderCount's tally, brought up to date when it is asked for: the
    // responders' addresses (no port) and how far each list was looked at.
    // Guarded by its own lock, taken before the run lock, so that the run
    // lock is held only to copy a short stretch of a list: an append waiting
    // behind a whole tally could leave the broadcast's receive buffer to
    // overflow.
    mutable std::mutex tallyLock_;
    mutable std::unordered_set<std::string> distinct_;
    mutable std::array<size_t, kRunListCount> distinctCounted_{};
};

}  // namespace discovery
