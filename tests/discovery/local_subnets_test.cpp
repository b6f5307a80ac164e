#include "discovery/local_subnets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lab/lab.h"

namespace {

using discovery::LocalSubnet;
using snmp::IpAddress;

// A subnet from texts: "198.51.100.1" and "255.255.255.0" (or IPv6).
LocalSubnet Subnet(const char* address, const char* mask, const char* interfaceName = "seg0") {
    LocalSubnet subnet;
    subnet.ipv6 = std::string(address).find(':') != std::string::npos;
    const int family = subnet.ipv6 ? AF_INET6 : AF_INET;
    EXPECT_EQ(::inet_pton(family, address, subnet.address.data()), 1) << address;
    EXPECT_EQ(::inet_pton(family, mask, subnet.mask.data()), 1) << mask;
    subnet.interfaceName = interfaceName;
    return subnet;
}

TEST(LocalSubnetTest, ContainsComparesTheMaskedBitsOfTheSameFamily) {
    const struct {
        LocalSubnet subnet;
        const char* candidate;
        bool contained;
    } cases[] = {
        {Subnet("198.51.100.1", "255.255.255.0"), "198.51.100.254", true},
        {Subnet("198.51.100.1", "255.255.255.0"), "198.51.101.1", false},
        {Subnet("198.51.100.129", "255.255.255.128"), "198.51.100.127", false},
        // Bits under a zero byte of a mask that is no prefix do not count.
        {Subnet("10.0.0.1", "255.0.255.0"), "10.7.0.9", true},
        {Subnet("10.0.0.1", "255.0.255.0"), "10.7.1.9", false},
        // An IPv4 subnet holds no IPv6 address, whatever its bytes.
        {Subnet("198.51.100.1", "255.255.255.0"), "c633:6402::", false},
        {Subnet("2001:db8:8::1", "ffff:ffff:ffff:ffff::"), "2001:db8:8::77", true},
        {Subnet("2001:db8:8::1", "ffff:ffff:ffff:ffff::"), "2001:db8:9::77", false},
        {Subnet("2001:db8:8::1", "ffff:ffff:ffff:ffff::"), "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.subnet.Contains(IpAddress(c.candidate)), c.contained)
            << c.subnet.Text() << " holding " << c.candidate;
    }
}

TEST(LocalSubnetTest, TextShowsAPrefixLengthOrElseTheMask) {
    const struct {
        LocalSubnet subnet;
        const char* text;
    } cases[] = {
        {Subnet("198.51.100.1", "255.255.255.0"), "198.51.100.1/24 (seg0)"},
        {Subnet("203.0.113.1", "255.255.255.255", ""), "203.0.113.1/32"},
        {Subnet("10.0.0.1", "255.0.255.0", "tun0"), "10.0.0.1/255.0.255.0 (tun0)"},
        {Subnet("2001:db8:8::1", "ffff:ffff:ffff:ffff::"),
         "2001:0db8:0008:0000:0000:0000:0000:0001/64 (seg0)"},
        {Subnet("2001:db8:8::1", "ffff:0:ffff::"),
         "2001:0db8:0008:0000:0000:0000:0000:0001/ffff:0000:ffff:0000:0000:0000:0000:0000 (seg0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.subnet.Text(), c.text);
}

TEST(LocalSubnetTest, ListTextHoldsTheSubnetsOfOneFamilyInTheirOrder) {
    const std::vector<LocalSubnet> subnets = {Subnet("203.0.113.1", "255.255.255.0", "seg1"),
                                              Subnet("2001:db8:8::1", "ffff:ffff:ffff:ffff::", "seg1"),
                                              Subnet("198.51.100.1", "255.255.255.0", "seg0")};
    EXPECT_EQ(discovery::LocalSubnetsText(subnets, false), "203.0.113.1/24 (seg1), 198.51.100.1/24 (seg0)");
    EXPECT_EQ(discovery::LocalSubnetsText(subnets, true),
              "2001:0db8:0008:0000:0000:0000:0000:0001/64 (seg1)");
    EXPECT_EQ(discovery::LocalSubnetsText({}, false), "");
    EXPECT_TRUE(discovery::InLocalSubnets(IpAddress("198.51.100.9"), subnets));
    EXPECT_FALSE(discovery::InLocalSubnets(IpAddress("192.0.2.9"), subnets));
}

// The manager of a lab on two links, with a third link that is down and an
// address whose mask is zero: every up link, in interface order, and
// nothing that would claim every address.
TEST(LocalSubnetsLabTest, EveryUpLinkInInterfaceOrderWithoutLoopbackLinkLocalOrZeroMasks) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    layout.segments = 2;
    layout.secondSubnetSegment = 1;
    layout.managerLinkOrder = {1, 0};
    const lab::Lab lab(layout);
    const std::vector<std::vector<std::string>> commands = {
        {"link", "add", "spare", "type", "veth", "peer", "name", "spare-peer"},
        {"address", "add", "192.0.2.1/24", "dev", "spare"},
        {"address", "add", "192.0.2.200/0", "dev", "seg0"},
    };
    for (const auto& command : commands) {
        const testing_support::ProcessResult done = lab.RunInManager(lab::SystemProgram("ip"), command);
        ASSERT_EQ(done.exitCode, 0) << done.err;
    }
    std::vector<LocalSubnet> probed;
    {
        const lab::ScopedManagerNamespace inside(lab);
        probed = discovery::ProbeLocalSubnets();
    }
    EXPECT_EQ(discovery::LocalSubnetsText(probed, false), "203.0.113.1/24 (seg1), 198.51.100.1/24 (seg0)");
    EXPECT_EQ(discovery::LocalSubnetsText(probed, true),
              "2001:0db8:0008:0000:0000:0000:0000:0001/64 (seg1), 2001:0db8:0000:0000:0000:0000:0000:0001/64 "
              "(seg0)");
}

}  // namespace
