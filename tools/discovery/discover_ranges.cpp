#include "discover_ranges.h"

#include <cstdint>
#include <limits>

namespace tool {

std::string GroupedDigits(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

bool AddRunRange(const std::string& text, RunRanges& ranges, std::string& error) {
    const discovery::ParsedRange parsed = discovery::ParseAddressRange(text);
    if (!parsed.range) {
        error = "--range " + text + ": " + parsed.error;
        return false;
    }
    const discovery::AddressRange& range = *parsed.range;
    const bool ipv6 = range.first.is_ipv6();
    std::optional<discovery::AddressRange>& slot = ipv6 ? ranges.ipv6 : ranges.ipv4;
    std::string& slotText = ipv6 ? ranges.ipv6Text : ranges.ipv4Text;
    if (slot) {
        error = std::string("--range is given twice for ") + (ipv6 ? "IPv6" : "IPv4") + " (" + slotText +
                " and " + text + "); one range a family can be searched";
        return false;
    }
    const uint64_t count = range.Count();
    if (count > discovery::kMaxRangeAddresses) {
        // Count() saturates for an IPv6 range of 2^64 addresses or more.
        const std::string holds =
            (count == std::numeric_limits<uint64_t>::max() ? "at least " : "") + GroupedDigits(count);
        error = "--range " + text + " holds " + holds + " addresses; at most " +
                GroupedDigits(discovery::kMaxRangeAddresses) + " can be searched";
        return false;
    }
    slot = range;
    slotText = text;
    return true;
}

std::string ApplyRunRanges(discovery::DiscoverySettings& settings, const RunRanges& ranges) {
    if (!ranges.any()) return {};
    if (!settings.m_bTcpIpInstalled) return "--range: TCP/IP is not usable on this computer";
    if (ranges.ipv4 && !settings.m_bIPv4Installed)
        return "--range " + ranges.ipv4Text + ": this computer has no IPv4 interface to search from";
    if (ranges.ipv6 && !settings.m_bIPv6Installed)
        return "--range " + ranges.ipv6Text + ": this computer has no IPv6 interface to search from";
    settings.m_bDoIpDiscovery = 1;
    settings.m_bUseSubnet = 0;
    settings.m_bIPv4 = ranges.ipv4 ? 1 : 0;
    settings.m_bIPv6 = ranges.ipv6 ? 1 : 0;
    if (ranges.ipv4) {
        settings.m_ipv4RangeFrom = ranges.ipv4->first;
        settings.m_ipv4RangeTo = ranges.ipv4->last;
    }
    if (ranges.ipv6) {
        settings.m_strIPv6RangeFrom = ranges.ipv6->first.get_printable();
        settings.m_strIPv6RangeTo = ranges.ipv6->last.get_printable();
    }
    return {};
}

}  // namespace tool
