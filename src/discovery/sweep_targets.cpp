#include "discovery/sweep_targets.h"

#include <algorithm>
#include <utility>

namespace discovery {

SweepTargets::SweepTargets(std::vector<AddressRange> ranges, std::vector<LocalSubnet> localSubnets,
                           uint64_t maxPerRange)
    : ranges_(std::move(ranges)), localSubnets_(std::move(localSubnets)) {
    for (const AddressRange& range : ranges_) {
        const uint64_t length = std::min(range.Count(), maxPerRange);
        capped_ = capped_ || length < range.Count();
        lengths_.push_back(length);
        for (uint64_t i = 0; i < length; ++i)
            if (Asks(range.At(i))) ++count_;
    }
}

bool SweepTargets::Asks(const snmp::IpAddress& address) const {
    return !InLocalSubnets(address, localSubnets_);
}

std::string SweepTargets::Text() const {
    std::string text;
    for (const AddressRange& range : ranges_) {
        if (!text.empty()) text += ", ";
        text += range.Text();
    }
    return text;
}

std::optional<snmp::IpAddress> SweepTargets::Next() {
    while (range_ < ranges_.size()) {
        if (index_ >= lengths_[range_]) {
            ++range_;
            index_ = 0;
            continue;
        }
        snmp::IpAddress address = ranges_[range_].At(index_++);
        if (Asks(address)) return address;
    }
    return std::nullopt;
}

SweepTargets SweepTargetsFor(const DiscoverySettings& settings, bool ipv4, bool ipv6) {
    std::vector<AddressRange> ranges;
    if (ipv4)
        if (auto range = Ipv4SearchRange(settings)) ranges.push_back(*range);
    if (ipv6)
        if (auto range = Ipv6SearchRange(settings)) ranges.push_back(*range);
    return SweepTargets(std::move(ranges), settings.m_localSubnets);
}

}  // namespace discovery
