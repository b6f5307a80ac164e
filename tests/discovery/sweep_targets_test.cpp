// The addresses a run asks by unicast: the search ranges less the local
// subnets, walked in order, cut at the range limit.
#include "discovery/sweep_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using discovery::AddressRange;
using discovery::LocalSubnet;
using discovery::SweepTargets;

// Both ends must form a range that MakeAddressRange accepts, because its result is dereferenced
// without a check.
AddressRange Range(const char* first, const char* last) {
    return *discovery::MakeAddressRange(snmp::IpAddress(first), snmp::IpAddress(last));
}

LocalSubnet Subnet(const char* address, int prefix) {
    LocalSubnet subnet;
    const snmp::IpAddress ip(address);
    subnet.ipv6 = ip.is_ipv6();
    for (size_t i = 0; i < ip.byte_count(); ++i) subnet.address[i] = ip.bytes()[i];
    // Sets the mask from the top bit of each byte down. Prefix 24 fills bytes 0 to 2 with 0xFF and
    // leaves the rest alone. Bits are only ORed in, so this counts on a new LocalSubnet having a
    // zero mask.
    for (int bit = 0; bit < prefix; ++bit) subnet.mask[static_cast<size_t>(bit / 8)] |= 0x80 >> (bit % 8);
    return subnet;
}

// Uses the targets up: after it returns they stand at their end, so a caller that wants a second
// walk needs a new SweepTargets.
std::vector<std::string> Walk(SweepTargets& targets) {
    std::vector<std::string> walked;
    while (auto next = targets.Next()) walked.push_back(next->get_printable());
    return walked;
}

TEST(SweepTargets, TheRangesLessTheLocalSubnetsInOrder) {
    struct Case {
        const char* name;
        std::vector<AddressRange> ranges;
        std::vector<LocalSubnet> local;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a range behind the router is asked whole",
         {Range("192.0.2.1", "192.0.2.3")},
         {Subnet("198.51.100.1", 24)},
         {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        {"the local part of a range is left to the broadcast",
         {Range("198.51.100.254", "198.51.101.1")},
         {Subnet("198.51.100.1", 24)},
         {"198.51.101.0", "198.51.101.1"}},
        {"a range inside the second link's subnet asks nothing",
         {Range("203.0.113.5", "203.0.113.9")},
         {Subnet("198.51.100.1", 24), Subnet("203.0.113.1", 24)},
         {}},
        {"IPv4 and then IPv6, an IPv4 subnet leaving IPv6 alone",
         {Range("192.0.2.9", "192.0.2.9"), Range("2001:db8:9::1", "2001:db8:9::2")},
         {Subnet("192.0.2.1", 24), Subnet("2001:db8::1", 64)},
         {snmp::IpAddress("2001:db8:9::1").get_printable(),
          snmp::IpAddress("2001:db8:9::2").get_printable()}},
        {"no range, nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepTargets targets(c.ranges, c.local);
        // Asked before the first Next, so the count must already have the local subnets taken off.
        EXPECT_EQ(targets.Count(), c.expected.size());
        EXPECT_FALSE(targets.Capped());
        EXPECT_EQ(Walk(targets), c.expected);
        EXPECT_FALSE(targets.Next()) << "stays at the end";
    }
}

TEST(SweepTargets, ARangeOverTheLimitIsCutAndSaysSo) {
    // The range holds 2^32 addresses, far above the limit of 4 given as the last argument.
    SweepTargets targets({Range("2001:db8::", "2001:db8::ffff:ffff")}, {}, 4);
    EXPECT_TRUE(targets.Capped());
    EXPECT_EQ(targets.Count(), 4u);
    EXPECT_EQ(Walk(targets).size(), 4u);
    EXPECT_EQ(targets.Text(), Range("2001:db8::", "2001:db8::ffff:ffff").Text()) << "the range as given";
}

TEST(SweepTargets, OnlyARangeSearchOfASearchedFamilySweeps) {
    discovery::DiscoverySettings settings;
    settings.m_ipv4RangeFrom = "192.0.2.0";
    settings.m_ipv4RangeTo = "192.0.2.255";
    settings.m_strIPv6RangeFrom = "2001:db8:9::1";
    settings.m_strIPv6RangeTo = "2001:db8:9::10";
    // The ranges stay filled in while this flag is 1, so the empty result comes from the flag
    // alone.
    settings.m_bUseSubnet = 1;
    EXPECT_TRUE(discovery::SweepTargetsFor(settings, true, true).Empty()) << "a local-subnet search";
    settings.m_bUseSubnet = 0;
    // Both ends count: .0 to .255 is 256 addresses, and ::1 to ::10 is hexadecimal, so 16. The
    // settings name no local subnet here, so nothing is taken off.
    EXPECT_EQ(discovery::SweepTargetsFor(settings, true, true).Count(), 256u + 16u);
    EXPECT_EQ(discovery::SweepTargetsFor(settings, true, false).Count(), 256u);
    EXPECT_EQ(discovery::SweepTargetsFor(settings, false, true).Count(), 16u);
}

}  // namespace
