#include "discovery/run_state.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace discovery {

namespace {

// The waiter also looks again after this long, so a missed wake-up costs at
// most one such interval.
constexpr std::chrono::milliseconds kWaitSlice{100};
// Entries ResponderCount copies under the run lock at a time.
constexpr size_t kTallyStretch = 512;

// The enumerators' values are the array positions, so a new list or transport also needs the
// matching array size raised.
size_t Index(RunList list) {
    return static_cast<size_t>(list);
}
size_t Index(Transport transport) {
    return static_cast<size_t>(transport);
}

// A responder as ResponderCount tells them apart: its address without the
// port, so that every list it is in counts it once.
std::string ResponderKey(const snmp::GenAddress& address) {
    // A UDP address is reduced to the IP address inside it, which drops the port; a plain IP
    // address is used as it is.
    const snmp::IpAddress* ip = address.udp() ? &address.udp()->ip() : address.ip();
    if (ip) {
        std::string key(reinterpret_cast<const char*>(ip->bytes()), ip->byte_count());
        // The scope stays in the key, so the same link-local address seen on two interfaces counts
        // as two responders.
        if (!ip->scope().empty()) key += "%" + ip->scope();
        return key;
    }
    if (const snmp::IpxSockAddress* ipx = address.ipx()) {
        std::string key = "ipx";
        key.append(reinterpret_cast<const char*>(ipx->network().data()), ipx->network().size());
        key.append(reinterpret_cast<const char*>(ipx->node().data()), ipx->node().size());
        return key;
    }
    // Addresses of any other kind, invalid ones included, share the empty key and so add at most
    // one to the count together.
    return {};
}

// The actual lists whose counts a transport's pass records.
std::array<RunList, 2> ActualLists(Transport transport) {
    return {ActualList(transport, SnmpVersion::V1), ActualList(transport, SnmpVersion::V3)};
}

// The version of the responders a list holds unless told otherwise.
SnmpVersion ListVersion(RunList list) {
    switch (list) {
        case RunList::IpxV3:
        case RunList::Ipv4DummyV3:
        case RunList::Ipv4V3:
        case RunList::Ipv6DummyV3:
        case RunList::Ipv6V3:
            return SnmpVersion::V3;
        default:
            return SnmpVersion::V1;
    }
}

}  // namespace

RunList ActualList(Transport transport, SnmpVersion version) {
    const bool v1 = snmp::UsesCommunity(version);
    switch (transport) {
        case Transport::Ipx:
            return v1 ? RunList::IpxV1 : RunList::IpxV3;
        case Transport::Ipv4:
            return v1 ? RunList::Ipv4V1 : RunList::Ipv4V3;
        case Transport::Ipv6:
            break;
    }
    return v1 ? RunList::Ipv6V1 : RunList::Ipv6V3;
}

std::optional<RunList> DummyList(Transport transport, SnmpVersion version) {
    const bool v1 = snmp::UsesCommunity(version);
    switch (transport) {
        case Transport::Ipx:
            return std::nullopt;
        case Transport::Ipv4:
            return v1 ? RunList::Ipv4DummyV1 : RunList::Ipv4DummyV3;
        case Transport::Ipv6:
            break;
    }
    return v1 ? RunList::Ipv6DummyV1 : RunList::Ipv6DummyV3;
}

void RunState::Reset() {
    // The lists are emptied before the stop flags are lowered. Once stop_ is false again, a worker
    // of the stopped run that is still ending could no longer see that it should return, so this
    // needs workers that have already ended.
    ClearLists();
    stop_.store(false, std::memory_order_release);
    userStop_.store(false, std::memory_order_release);
}

void RunState::ClearLists() {
    std::lock_guard tally(tallyLock_);
    std::lock_guard guard(lock_);
    for (auto& list : lists_) list.clear();
    recordedCounts_.fill(0);
    taken_.fill(0);
    passDone_.fill(false);
    openBroadcasts_.clear();
    sweep_ = {};
    kernelDrops_ = 0;
    distinct_.clear();
    distinctCounted_.fill(0);
}

void RunState::Append(RunList list, const snmp::GenAddress& address) {
    Append(list, std::span<const snmp::GenAddress>(&address, 1));
}

void RunState::Append(RunList list, std::span<const snmp::GenAddress> addresses) {
    Append(list, addresses, ListVersion(list));
}

size_t RunState::Append(RunList list, std::span<const snmp::GenAddress> addresses, SnmpVersion version) {
    size_t first = 0;
    {
        std::lock_guard guard(lock_);
        auto& entries = lists_[Index(list)];
        first = entries.size();
        if (addresses.empty()) return first;
        for (const snmp::GenAddress& address : addresses) entries.push_back({address, version});
    }
    changed_.notify_all();
    return first;
}

void RunState::PreferVersion(RunList list, size_t index, SnmpVersion version) {
    std::lock_guard guard(lock_);
    auto& entries = lists_[Index(list)];
    if (index < entries.size() && index >= taken_[Index(list)]) entries[index].version = version;
}

void RunState::AddKernelDrops(uint64_t drops) {
    std::lock_guard guard(lock_);
    kernelDrops_ += drops;
}

void RunState::FinishPass(Transport transport) {
    {
        std::lock_guard guard(lock_);
        for (RunList list : ActualLists(transport))
            recordedCounts_[Index(list)] = static_cast<int32_t>(lists_[Index(list)].size());
        // Counts and flag change under one lock, so a reader that finds the flag set also finds
        // the final counts, even when both are 0.
        passDone_[Index(transport)] = true;
    }
    changed_.notify_all();
}

void RunState::SetOpenBroadcasts(std::vector<OpenBroadcast> window) {
    std::lock_guard guard(lock_);
    openBroadcasts_ = std::move(window);
}

void RunState::SetSweepProgress(const SweepProgress& progress) {
    std::lock_guard guard(lock_);
    sweep_ = progress;
}

SweepProgress RunState::Sweep() const {
    std::lock_guard guard(lock_);
    return sweep_;
}

void RunState::SetOpenBroadcast(const OpenBroadcast& broadcast) {
    SetOpenBroadcasts(broadcast.open ? std::vector<OpenBroadcast>{broadcast} : std::vector<OpenBroadcast>{});
}

size_t RunState::Count(RunList list) const {
    std::lock_guard guard(lock_);
    return lists_[Index(list)].size();
}

snmp::GenAddress RunState::Entry(RunList list, size_t index) const {
    std::lock_guard guard(lock_);
    const auto& entries = lists_[Index(list)];
    return index < entries.size() ? entries[index].address : snmp::GenAddress();
}

std::optional<RunState::Responder> RunState::ResponderAt(RunList list, size_t index) const {
    std::lock_guard guard(lock_);
    const auto& entries = lists_[Index(list)];
    if (index >= entries.size()) return std::nullopt;
    taken_[Index(list)] = std::max(taken_[Index(list)], index + 1);
    return entries[index];
}

int32_t RunState::RecordedCount(RunList list) const {
    std::lock_guard guard(lock_);
    return recordedCounts_[Index(list)];
}

void RunState::SetRecordedCount(RunList list, int32_t count) {
    std::lock_guard guard(lock_);
    recordedCounts_[Index(list)] = count;
}

bool RunState::PassDone(Transport transport) const {
    std::lock_guard guard(lock_);
    return passDone_[Index(transport)];
}

bool RunState::WaitForMore(RunList list, size_t index, Transport transport) const {
    std::unique_lock guard(lock_);
    // The condition is tested before sleeping and after each wake-up. With 5 entries and index 5
    // it sleeps until a sixth arrives. True does not say which part held, so the caller must check
    // for a stop or a finished pass before it reads the entry; false means only that the slice ran
    // out.
    return changed_.wait_for(guard, kWaitSlice, [&] {
        return lists_[Index(list)].size() > index || passDone_[Index(transport)] ||
               stop_.load(std::memory_order_acquire);
    });
}

size_t RunState::MergeDummyList(RunList dummy, RunList actual) {
    std::lock_guard guard(lock_);
    const auto& dummies = lists_[Index(dummy)];
    auto& actuals = lists_[Index(actual)];
    // By the printable text, which tells addresses apart as equality does
    // (port and scope included): comparing every pair held the lock for
    // seconds once tens of thousands of devices answered both broadcasts.
    std::unordered_set<std::string> known;
    known.reserve(actuals.size());
    for (const Responder& entry : actuals) known.insert(entry.address.get_printable());
    // Appended copies are not compared with each other, as before.
    std::vector<Responder> missing;
    for (const Responder& entry : dummies)
        if (!known.contains(entry.address.get_printable())) missing.push_back(entry);
    actuals.insert(actuals.end(), missing.begin(), missing.end());
    return actuals.size();
}

void RunState::RequestStop() {
    {
        // The lock matters although the flags are atomic: without it the store could fall between
        // a waiter's test and its sleep, and the notification would be lost until the slice ended.
        std::lock_guard guard(lock_);
        // Set before stop_, so a thread that sees the stop made here also sees that it came from
        // the user.
        userStop_.store(true, std::memory_order_release);
        stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

void RunState::Abort() {
    {
        std::lock_guard guard(lock_);
        // userStop_ is left alone: after a failure StoppedByUser stays false, and an earlier stop
        // by the user is still reported as one.
        stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

void RunState::AppendDeviceAddress(const std::string& shownAddress) {
    std::lock_guard guard(lock_);
    deviceAddresses_.push_back(shownAddress);
}

std::vector<std::string> RunState::TakeDeviceAddresses() {
    std::lock_guard guard(lock_);
    std::vector<std::string> taken;
    // The swap leaves the member empty, so each address is handed out once and a second call
    // returns nothing until more are appended.
    taken.swap(deviceAddresses_);
    return taken;
}

size_t RunState::DeviceAddressCount() const {
    std::lock_guard guard(lock_);
    return deviceAddresses_.size();
}

size_t RunState::ResponderCount() const {
    std::lock_guard tally(tallyLock_);
    std::vector<Responder> stretch;
    for (size_t list = 0; list < kRunListCount; ++list) {
        size_t& counted = distinctCounted_[list];
        for (;;) {
            {
                std::lock_guard guard(lock_);
                const auto& entries = lists_[list];
                const size_t end = std::min(entries.size(), counted + kTallyStretch);
                stretch.assign(entries.begin() + static_cast<std::ptrdiff_t>(counted),
                               entries.begin() + static_cast<std::ptrdiff_t>(end));
            }
            if (stretch.empty()) break;
            for (const Responder& entry : stretch) distinct_.insert(ResponderKey(entry.address));
            counted += stretch.size();
        }
    }
    return distinct_.size();
}

uint64_t RunState::KernelDrops() const {
    std::lock_guard guard(lock_);
    return kernelDrops_;
}

OpenBroadcast RunState::CurrentBroadcast() const {
    std::lock_guard guard(lock_);
    return openBroadcasts_.empty() ? OpenBroadcast{} : openBroadcasts_.front();
}

std::vector<OpenBroadcast> RunState::OpenBroadcasts() const {
    std::lock_guard guard(lock_);
    return openBroadcasts_;
}

}  // namespace discovery
