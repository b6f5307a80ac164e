#include "discovery/device_list.h"

#include <algorithm>
#include <utility>

namespace discovery {

RowId DeviceList::Append(DiscoveredDevice device) {
    const RowId id = nextId_++;
    rows_.push_back({id, std::move(device)});
    return id;
}

std::optional<size_t> DeviceList::IndexOf(RowId id) const {
    const auto found =
        std::lower_bound(rows_.begin(), rows_.end(), id,
                         [](const ListedDevice& row, RowId wanted) { return row.id < wanted; });
    if (found == rows_.end() || found->id != id) return std::nullopt;
    return static_cast<size_t>(found - rows_.begin());
}

std::vector<DeviceList::Range> DeviceList::Matching(
    const std::function<bool(const ListedDevice&)>& match) const {
    std::vector<Range> ranges;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!match(rows_[i])) continue;
        if (!ranges.empty() && ranges.back().last + 1 == i)
            ranges.back().last = i;
        else
            ranges.push_back({i, i});
    }
    return ranges;
}

void DeviceList::Remove(const std::vector<Range>& ranges) {
    // One pass: every kept row moves down at most once.
    size_t kept = 0;
    size_t next = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        while (next < ranges.size() && ranges[next].last < i) ++next;
        if (next < ranges.size() && ranges[next].first <= i) continue;
        if (kept != i) rows_[kept] = std::move(rows_[i]);
        ++kept;
    }
    rows_.resize(kept);
}

std::vector<DiscoveredDevice> DeviceList::Devices() const {
    std::vector<DiscoveredDevice> devices;
    devices.reserve(rows_.size());
    for (const ListedDevice& row : rows_) devices.push_back(row.device);
    return devices;
}

}  // namespace discovery
