// Address values: what texts they accept, how they print and compare.
#include "snmp/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace {

using snmp::AddressType;
using snmp::GenAddress;
using snmp::IpAddress;
using snmp::IpxSockAddress;
using snmp::OctetStr;
using snmp::UdpAddress;

TEST(IpAddress, TextFormsAndTheirPrintableText) {
    struct Case {
        const char* text;
        IpAddress::Family family;
        const char* printable;  // empty when not valid
    } cases[] = {
        {"198.51.100.2", IpAddress::Family::V4, "198.51.100.2"},
        {"0.0.0.0", IpAddress::Family::V4, "0.0.0.0"},
        {"255.255.255.255", IpAddress::Family::V4, "255.255.255.255"},
        {"2001:db8::2", IpAddress::Family::V6, "2001:0db8:0000:0000:0000:0000:0000:0002"},
        {"FF02::1", IpAddress::Family::V6, "ff02:0000:0000:0000:0000:0000:0000:0001"},
        {"::", IpAddress::Family::V6, "0000:0000:0000:0000:0000:0000:0000:0000"},
        {"fe80::1%eth0", IpAddress::Family::V6, "fe80:0000:0000:0000:0000:0000:0000:0001%eth0"},
        {"[fe80::1%seg1]", IpAddress::Family::V6, "fe80:0000:0000:0000:0000:0000:0000:0001%seg1"},
        {"fe80::1%3", IpAddress::Family::V6, "fe80:0000:0000:0000:0000:0000:0000:0001%3"},
        {"2001:0db8:0000:0000:0000:0000:0000:00ff", IpAddress::Family::V6,
         "2001:0db8:0000:0000:0000:0000:0000:00ff"},
        {"::ffff:198.51.100.2", IpAddress::Family::V6, "0000:0000:0000:0000:0000:ffff:c633:6402"},
        {"", IpAddress::Family::None, ""},
        {"198.51.100", IpAddress::Family::None, ""},
        {"198.51.100.256", IpAddress::Family::None, ""},
        {"198.51.100.2/161", IpAddress::Family::None, ""},
        {" 198.51.100.2", IpAddress::Family::None, ""},
        {"printer.example", IpAddress::Family::None, ""},
        {"2001:db8::1::2", IpAddress::Family::None, ""},
        {"fe80::1%", IpAddress::Family::None, ""},
        {"fe80::1%eth0;rm", IpAddress::Family::None, ""},
        {"fe80::1%averyveryverylongname", IpAddress::Family::None, ""},
        {"00000000:ffffffffffff", IpAddress::Family::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const IpAddress address(c.text);
        EXPECT_EQ(address.family(), c.family);
        EXPECT_EQ(address.valid(), c.family != IpAddress::Family::None);
        EXPECT_EQ(address.get_printable(), c.printable);
        // The printable text reads back as the same address.
        if (address.valid()) {
            // Feeds the long form back in, so printing must lose nothing that equality looks at,
            // the scope included.
            EXPECT_EQ(IpAddress(address.get_printable().c_str()), address);
        }
    }
    // The cast selects the constructor that takes text; a null pointer there gives an invalid
    // address.
    EXPECT_FALSE(IpAddress(static_cast<const char*>(nullptr)).valid());
}

TEST(IpAddress, AssignmentAndEquality) {
    IpAddress address;
    EXPECT_FALSE(address.valid());
    address = "198.51.100.7";
    EXPECT_TRUE(address.valid());
    EXPECT_EQ(address, IpAddress("198.51.100.7"));
    EXPECT_NE(address, IpAddress("198.51.100.8"));
    address = "not an address";
    EXPECT_FALSE(address.valid());

    // The same IPv6 address in any spelling is equal; another scope is
    // another address.
    EXPECT_EQ(IpAddress("2001:db8::a"), IpAddress("2001:0DB8:0:0:0:0:0:000A"));
    EXPECT_EQ(IpAddress("fe80::1%seg0"), IpAddress("[fe80::1%seg0]"));
    EXPECT_NE(IpAddress("fe80::1%seg0"), IpAddress("fe80::1%seg1"));
    EXPECT_NE(IpAddress("fe80::1%seg0"), IpAddress("fe80::1"));
    // An IPv4 address and its IPv6-mapped form are different addresses.
    EXPECT_NE(IpAddress("198.51.100.2"), IpAddress("::ffff:198.51.100.2"));
}

TEST(IpAddress, Classification) {
    EXPECT_TRUE(IpAddress("255.255.255.255").is_limited_broadcast());
    // May be the broadcast address of some subnet, but that depends on a mask the address does not
    // carry. Only all ones counts here.
    EXPECT_FALSE(IpAddress("198.51.100.255").is_limited_broadcast());
    EXPECT_TRUE(IpAddress("FF02::1").is_multicast());
    EXPECT_FALSE(IpAddress("2001:db8::1").is_multicast());
    // Link-local is fe80::/10, so only the first ten bits decide. febf still has them, while fec0
    // differs in the tenth and is the first address past the range.
    EXPECT_TRUE(IpAddress("fe80::1").is_link_local());
    EXPECT_TRUE(IpAddress("febf::1").is_link_local());
    EXPECT_FALSE(IpAddress("fec0::1").is_link_local());
    // A numeric scope is the interface index itself, whereas a name has to be looked up on the
    // machine, which is why the next line uses the loopback.
    EXPECT_EQ(IpAddress("fe80::1%7").scope_id(), 7u);
    EXPECT_EQ(IpAddress("fe80::1%lo").scope_id(), 1u);  // the loopback is interface 1 in every namespace
    // 0 stands for no scope.
    EXPECT_EQ(IpAddress("fe80::1").scope_id(), 0u);
}

// The port follows / or : and is 161 when left out; the printed form uses / throughout and puts
// IPv6 in brackets. Without brackets a colon belongs to the IPv6 address, so 2001:db8::1 is all
// address and gets port 161, while [2001:db8::1]:162 names its port. Brackets round an IPv4
// address are refused, as is a port above 65535.
TEST(UdpAddress, TextFormsAndTheirPrintableText) {
    struct Case {
        const char* text;
        const char* printable;  // empty when not valid
    } cases[] = {
        {"255.255.255.255:161", "255.255.255.255/161"},
        {"198.51.100.2/161", "198.51.100.2/161"},
        {"198.51.100.2/1", "198.51.100.2/1"},
        {"198.51.100.2", "198.51.100.2/161"},
        {"198.51.100.2:65535", "198.51.100.2/65535"},
        {"FF02::1/161", "[ff02:0000:0000:0000:0000:0000:0000:0001]/161"},
        {"[fe80::1%eth0]/161", "[fe80:0000:0000:0000:0000:0000:0000:0001%eth0]/161"},
        {"[2001:db8::1]:162", "[2001:0db8:0000:0000:0000:0000:0000:0001]/162"},
        {"[2001:db8::1]", "[2001:0db8:0000:0000:0000:0000:0000:0001]/161"},
        {"fe80::1%seg0/161", "[fe80:0000:0000:0000:0000:0000:0000:0001%seg0]/161"},
        {"2001:db8::1", "[2001:0db8:0000:0000:0000:0000:0000:0001]/161"},
        {"198.51.100.2/65536", ""},
        {"198.51.100.2/", ""},
        {"198.51.100.2/16x", ""},
        {"198.51.100.2/-1", ""},
        {"[198.51.100.2]/161", ""},
        {"[2001:db8::1", ""},
        {"[2001:db8::1]161", ""},
        {"00000000:ffffffffffff/36879", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UdpAddress address(c.text);
        // An empty printable text marks a row as invalid, so one column serves both checks.
        EXPECT_EQ(address.valid(), *c.printable != '\0');
        EXPECT_EQ(address.get_printable(), c.printable);
        if (address.valid()) {
            EXPECT_EQ(UdpAddress(address.get_printable().c_str()), address);
        }
    }
}

TEST(UdpAddress, EqualityIncludesThePort) {
    EXPECT_EQ(UdpAddress("198.51.100.2/161"), UdpAddress("198.51.100.2:161"));
    EXPECT_NE(UdpAddress("198.51.100.2/161"), UdpAddress("198.51.100.2/162"));
    EXPECT_NE(UdpAddress("198.51.100.2/161"), UdpAddress("198.51.100.3/161"));
    UdpAddress assigned;
    assigned = "[fe80::2%seg1]/161";
    // Text and parts must build the same value: the scope survives the brackets, and the port is
    // compared as a number.
    EXPECT_EQ(assigned, UdpAddress(IpAddress("fe80::2%seg1"), 161));
}

TEST(UdpAddress, SocketAddressesBothWays) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // Socket addresses hold the port in network byte order, while the printed text below shows it
    // in host order, so the conversion has to undo htons.
    v6.sin6_port = htons(161);
    ASSERT_EQ(::inet_pton(AF_INET6, "fe80::5", &v6.sin6_addr), 1);
    v6.sin6_scope_id = 1;  // the loopback, present in every namespace
    const auto fromV6 = UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    ASSERT_TRUE(fromV6.has_value());
    // The index 1 set above comes back as the interface name lo, so the text stays readable as an
    // address with a scope.
    EXPECT_EQ(fromV6->get_printable(), "[fe80:0000:0000:0000:0000:0000:0000:0005%lo]/161");

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(1161);
    ASSERT_EQ(::inet_pton(AF_INET, "198.51.100.9", &v4.sin_addr), 1);
    const auto fromV4 = UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    ASSERT_TRUE(fromV4.has_value());
    EXPECT_EQ(fromV4->get_printable(), "198.51.100.9/1161");
    // A short length is not read past.
    EXPECT_FALSE(
        UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4 - 1).has_value());

    // The way back has to turn %lo into index 1 again, or the IPv6 address would not equal itself
    // after the round trip. length is filled in by ToSocketAddress and tells FromSocketAddress how
    // much of storage counts.
    for (const UdpAddress& address : {*fromV4, *fromV6}) {
        sockaddr_storage storage;
        socklen_t length = 0;
        ASSERT_TRUE(address.ToSocketAddress(storage, length));
        EXPECT_EQ(UdpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage), length),
                  address);
    }
    sockaddr_storage unused;
    socklen_t unusedLength = 0;
    // An address that was never set has no family to write, so the call reports failure.
    EXPECT_FALSE(UdpAddress().ToSocketAddress(unused, unusedLength));
}

// The form is strict: 8 hex digits of network, a colon, 12 hex digits of node, then an optional /
// with a decimal socket up to 65535. One digit more or fewer is refused. A socket left out becomes
// 0, unlike the UDP port, which becomes 161.
TEST(IpxSockAddress, TextFormsAndTheirPrintableText) {
    struct Case {
        const char* text;
        const char* printable;  // empty when not valid
    } cases[] = {
        {"00000000:ffffffffffff/36879", "00000000:ffffffffffff/36879"},
        {"0000ABCD:FFFFFFFFFFFF/36879", "0000abcd:ffffffffffff/36879"},
        {"01020304:0a0b0c0d0e0f", "01020304:0a0b0c0d0e0f/0"},
        {"00000000:ffffffffffff/65536", ""},
        {"0000000:ffffffffffff/36879", ""},
        {"00000000:fffffffffff/36879", ""},
        {"00000000:ffffffffffffff/36879", ""},
        {"0000000g:ffffffffffff/36879", ""},
        {"00000000ffffffffffff/36879", ""},
        {"198.51.100.2/161", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const IpxSockAddress address(c.text);
        EXPECT_EQ(address.valid(), *c.printable != '\0');
        EXPECT_EQ(address.get_printable(), c.printable);
    }
    const IpxSockAddress target("00000000:ffffffffffff/36879");
    // 36879 = 9 * 4096 + 15 = 0x900F, so the socket comes back as a plain number and not with its
    // bytes swapped.
    EXPECT_EQ(target.get_socket(), 0x900F);
    EXPECT_EQ(target.node()[0], 0xFF);
    // No text is the unspecified local address, as a session binds to.
    const IpxSockAddress local(static_cast<const char*>(nullptr));
    // Unlike IpAddress, where a null text is invalid, it gives a valid address here, with every
    // part zero.
    EXPECT_TRUE(local.valid());
    EXPECT_EQ(local, IpxSockAddress());
    EXPECT_EQ(local.get_printable(), "00000000:000000000000/0");
}

TEST(GenAddress, TypeFollowsTheText) {
    struct Case {
        const char* text;
        AddressType type;
    } cases[] = {
        {"198.51.100.2", AddressType::Ip},
        {"fe80::1%seg0", AddressType::Ip},
        {"198.51.100.2/161", AddressType::Udp},
        {"255.255.255.255:161", AddressType::Udp},
        {"FF02::1/161", AddressType::Udp},
        {"[fe80::1%seg0]/161", AddressType::Udp},
        {"00000000:ffffffffffff/36879", AddressType::IpxSock},
        {"", AddressType::Invalid},
        {"no address", AddressType::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const GenAddress address(c.text);
        EXPECT_EQ(address.get_type(), c.type);
        EXPECT_EQ(address.valid(), c.type != AddressType::Invalid);
    }
    EXPECT_EQ(GenAddress(UdpAddress("198.51.100.2/161")).get_printable(), "198.51.100.2/161");
    // Equality looks at the parsed address and not at the text, so / and : before the port make no
    // difference.
    EXPECT_EQ(GenAddress("198.51.100.2/161"), GenAddress(UdpAddress("198.51.100.2:161")));
    // An IP address and the UDP address on it are not the same address.
    EXPECT_NE(GenAddress("198.51.100.2"), GenAddress("198.51.100.2/161"));
}

TEST(OctetStr, HoldsBytesIncludingZeros) {
    const uint8_t bytes[] = {'a', 0, 'b'};
    const OctetStr octets(bytes, sizeof bytes);
    EXPECT_EQ(octets.len(), 3u);
    EXPECT_EQ(std::memcmp(octets.data(), bytes, 3), 0);
    // If the value ended at its first zero byte, it would be just "a" and equal to this one.
    EXPECT_NE(octets, OctetStr("a"));
    EXPECT_EQ(OctetStr("meadow").get_printable(), "meadow");
    // A null text gives an empty string, not an error.
    EXPECT_EQ(OctetStr(static_cast<const char*>(nullptr)).len(), 0u);
}

}  // namespace
