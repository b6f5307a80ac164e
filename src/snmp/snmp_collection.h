// A growing list of values (the responders of a broadcast) that one thread
// fills while others read it.
//
// Contract:
// - append, size, operator[], snapshot and clear may be called from any
//   thread at any time; each takes the collection's own lock, so a reader
//   sees either the list before an append or after it, never half of one.
// - Entries are only appended at the end (clear empties the whole list).
//   An index below a size that a reader has seen stays valid until clear.
// - Entries are handed out by value, so a reader never holds a reference
//   into storage that a later append may move.
// - A listener set with set_append_listener is called after every append,
//   outside the lock, on the appending thread, with the entry and the new
//   size. A caller that keeps its own state under its own lock (and a
//   condition to wake a reader) does it there; the listener must not call
//   set_append_listener.
// - A caller that would rather keep responders in storage of its own passes
//   a sink to Snmp::broadcast_discovery (or BroadcastWindow::add) instead of
//   a collection.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "snmp/address.h"

namespace snmp {

template <typename T>
class SnmpCollection {
public:
    using AppendListener = std::function<void(const T& entry, size_t newSize)>;

    SnmpCollection() = default;
    SnmpCollection(const SnmpCollection&) = delete;
    SnmpCollection& operator=(const SnmpCollection&) = delete;

    void append(const T& entry) {
        size_t newSize;
        AppendListener listener;
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(entry);
            newSize = entries_.size();
            listener = listener_;
        }
        if (listener) listener(entry, newSize);
    }
    SnmpCollection& operator+=(const T& entry) {
        append(entry);
        return *this;
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // The entry at `index` (below a size seen before).
    T operator[](size_t index) const {
        std::lock_guard lock(mutex_);
        return entries_.at(index);
    }
    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    void set_append_listener(AppendListener listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> entries_;
    AppendListener listener_;
};

// The responders of a broadcast: UDP addresses for IPv4 and IPv6, IPX
// socket addresses for IPX.
using AddressCollection = SnmpCollection<GenAddress>;

}  // namespace snmp
