// discover --range: the IPv4 and IPv6 ranges one run searches instead of the
// caller's choice, and the settings that make the run a range search.
#pragma once

#include <optional>
#include <string>

#include "discovery/address_range.h"
#include "discovery/discovery_settings.h"

namespace tool {

struct RunRanges {
    std::optional<discovery::AddressRange> ipv4;
    std::optional<discovery::AddressRange> ipv6;
    // Each as given, for the messages.
    std::string ipv4Text;
    std::string ipv6Text;

    bool any() const { return ipv4 || ipv6; }
};

// Takes the text of one --range (FROM-TO or ADDRESS/PREFIX) into `ranges`.
// False, with the reason naming the option, for a text that is no range, a
// second range of one family, or a range of more than kMaxRangeAddresses.
bool AddRunRange(const std::string& text, RunRanges& ranges, std::string& error);

// "1,234,567".
std::string GroupedDigits(uint64_t value);

// Makes the run a range search over `ranges`, as "Specify a range" of the
// discovery settings dialog does: no local-subnet search, the bounds in the
// settings' forms, TCP/IP search on, and IPv4 and IPv6 search each on for a
// family with a range and off for one without. Nothing changes without a
// range. Returns why the computer cannot search a given range (its family
// is not usable here), else an empty text.
std::string ApplyRunRanges(discovery::DiscoverySettings& settings, const RunRanges& ranges);

}  // namespace tool
