// Address ranges: the FROM-TO and CIDR texts, counts past 64 bits, walking a
// range by index, and the ranges a range search takes from its settings.
#include "discovery/address_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using discovery::AddressRange;
using discovery::ParseAddressRange;

// For a refused text only the null first address is looked at; last and count are fillers there.
struct RangeCase {
    const char* text;
    const char* first;  // nullptr: refused
    const char* last;
    uint64_t count;
};

TEST(AddressRange, ParsesRangesAndNetworks) {
    // Both ends belong to a range, so .10 to .20 counts 11. A /64 holds 2^64 addresses, one more
    // than uint64_t can hold, so its count stays at the maximum instead of wrapping to 0; so does
    // that of ::/0. The IPv4 /0 has 2^32 and is counted exactly.
    const RangeCase cases[] = {
        {"192.0.2.0/24", "192.0.2.0", "192.0.2.255", 256},
        {"192.0.2.77/24", "192.0.2.0", "192.0.2.255", 256},  // host bits dropped
        {" 192.0.2.10 - 192.0.2.20 ", "192.0.2.10", "192.0.2.20", 11},
        {"192.0.2.1-192.0.2.1", "192.0.2.1", "192.0.2.1", 1},
        {"10.0.0.0/16", "10.0.0.0", "10.0.255.255", 65536},
        {"198.51.100.9/32", "198.51.100.9", "198.51.100.9", 1},
        {"0.0.0.0/0", "0.0.0.0", "255.255.255.255", uint64_t{1} << 32},
        {"2001:db8::/112", "2001:db8::", "2001:db8::ffff", 65536},
        {"2001:db8::1-2001:db8::1:0", "2001:db8::1", "2001:db8::1:0", 65536},
        {"2001:db8::/64", "2001:db8::", "2001:db8::ffff:ffff:ffff:ffff",
         std::numeric_limits<uint64_t>::max()},
        {"::/0", "::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", std::numeric_limits<uint64_t>::max()},
        {"192.0.2.20-192.0.2.10", nullptr, nullptr, 0},  // reversed
        {"192.0.2.1-2001:db8::1", nullptr, nullptr, 0},  // mixed families
        {"192.0.2.0/33", nullptr, nullptr, 0},
        {"192.0.2.0/", nullptr, nullptr, 0},
        {"192.0.2.0/2x", nullptr, nullptr, 0},
        {"2001:db8::/129", nullptr, nullptr, 0},
        {"fe80::1%eth0-fe80::9%eth0", nullptr, nullptr, 0},  // scoped
        {"192.0.2.1", nullptr, nullptr, 0},
        {"printer-room", nullptr, nullptr, 0},
        {"", nullptr, nullptr, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const discovery::ParsedRange parsed = ParseAddressRange(c.text);
        if (c.first == nullptr) {
            EXPECT_FALSE(parsed.range.has_value());
            // A refusal must come with a message, but its wording is left open.
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        // Ends the test before an empty optional is dereferenced below, and shows why the text was
        // refused.
        ASSERT_TRUE(parsed.range.has_value()) << parsed.error;
        // Addresses are compared as values, so the library's way of printing IPv6 does not matter.
        EXPECT_EQ(parsed.range->first, snmp::IpAddress(c.first));
        EXPECT_EQ(parsed.range->last, snmp::IpAddress(c.last));
        EXPECT_EQ(parsed.range->Count(), c.count);
    }
}

TEST(AddressRange, WalksAcrossByteAndGroupBoundaries) {
    // The index starts at 0: .2.254, .2.255, .3.0, .3.1. The step from index 1 to 2 carries out of
    // the last byte, and index 3 is the last address.
    const AddressRange v4 = *ParseAddressRange("192.0.2.254-192.0.3.1").range;
    ASSERT_EQ(v4.Count(), 4u);
    EXPECT_EQ(v4.At(1).get_printable(), "192.0.2.255");
    EXPECT_EQ(v4.At(2).get_printable(), "192.0.3.0");
    EXPECT_EQ(v4.At(3), v4.last);
    EXPECT_TRUE(v4.Contains(snmp::IpAddress("192.0.3.0")));
    EXPECT_FALSE(v4.Contains(snmp::IpAddress("192.0.3.2")));
    EXPECT_FALSE(v4.Contains(snmp::IpAddress("::c000:2ff")));

    // Adding one to ffff carries into the next group and gives 1:0.
    const AddressRange v6 = *ParseAddressRange("2001:db8::ffff-2001:db8::1:1").range;
    EXPECT_EQ(v6.At(1), snmp::IpAddress("2001:db8::1:0"));
    EXPECT_EQ(v6.Text(), v6.first.get_printable() + "-" + v6.last.get_printable());
}

TEST(AddressRange, SearchRangesOnlyForARangeSearch) {
    discovery::DiscoverySettings settings;
    settings.m_ipv4RangeFrom = "192.0.2.0";
    settings.m_ipv4RangeTo = "192.0.2.255";
    settings.m_strIPv6RangeFrom = "2001:db8:c0::1";
    settings.m_strIPv6RangeTo = "2001:0db8:00c0:0000:0000:0000:0000:00ff";
    // Both pairs of ends are valid at this point, so the subnet flag alone must turn the ranges
    // off.
    settings.m_bUseSubnet = 1;
    EXPECT_FALSE(discovery::Ipv4SearchRange(settings));
    EXPECT_FALSE(discovery::Ipv6SearchRange(settings));

    settings.m_bUseSubnet = 0;
    ASSERT_TRUE(discovery::Ipv4SearchRange(settings));
    EXPECT_EQ(discovery::Ipv4SearchRange(settings)->Count(), 256u);
    ASSERT_TRUE(discovery::Ipv6SearchRange(settings));
    // From ::1 to ::ff with both ends is 255 addresses. The ends are spelled differently, one
    // short and one in full, and still form one range.
    EXPECT_EQ(discovery::Ipv6SearchRange(settings)->Count(), 255u);

    // Range search stays on, so the ends alone decide now: IPv6 has no upper end, and the IPv4 one
    // lies below its start. Both give no range.
    settings.m_strIPv6RangeTo.clear();
    settings.m_ipv4RangeTo = "192.0.1.255";
    EXPECT_FALSE(discovery::Ipv4SearchRange(settings));
    EXPECT_FALSE(discovery::Ipv6SearchRange(settings));
}

}  // namespace
