// The discovery dialog's device list as data: the rows in list order, each
// with an id of its own that stays with it while rows before it come and go,
// so that a result that arrives later (a device check) finds its row, or
// finds that it is gone. The dialog's view shows it; OK stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "discovery/discovery_window.h"

namespace discovery {

using RowId = uint64_t;

struct ListedDevice {
    RowId id = 0;
    DiscoveredDevice device;
};

// SNMPv3 rows were found with the ID file's credentials, the others with
// the read community: each kind goes stale with its own settings.
inline bool IsV3Row(const DiscoveredDevice& device) {
    return device.answeredVersion == snmp::SnmpVersion::V3;
}

class DeviceList {
public:
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ListedDevice& operator[](size_t index) const { return rows_[index]; }
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

    // Appends `device` at the end and returns its id.
    RowId Append(DiscoveredDevice device);
    // Where the row with `id` is now; none once it is gone.
    std::optional<size_t> IndexOf(RowId id) const;
    // Runs of neighbouring rows, [first, last], in ascending order.
    struct Range {
        size_t first;
        size_t last;
    };
    // The rows `match` is true for.
    std::vector<Range> Matching(const std::function<bool(const ListedDevice&)>& match) const;
    // Removes the rows of `ranges` (as Matching gives them), keeping the
    // others' order.
    void Remove(const std::vector<Range>& ranges);
    void Clear() { rows_.clear(); }

    // The devices in list order, as the choice is stored.
    std::vector<DiscoveredDevice> Devices() const;

private:
    std::vector<ListedDevice> rows_;
    // Ids grow with every row, so the rows stay sorted by id.
    RowId nextId_ = 1;
};

}  // namespace discovery
