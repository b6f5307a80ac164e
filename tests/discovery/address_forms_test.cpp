// Address text forms: IPv6 expansion, compression and parse, the IPv6 text
// test, hexadecimal byte pieces, trimming and IPv4 text.
#include "discovery/address_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using discovery::CompressIPv6Address;
using discovery::ExpandIPv6Address;
using discovery::IPv6SpaceRule;
using discovery::IsIPv6AddressText;
using discovery::ParseIPv6Address;

using Bytes16 = std::array<uint8_t, 16>;

// What a failing conversion must leave in place.
const std::string kUntouched = "untouched";
// Not zero, because "::" parses to sixteen zero bytes and a cleared array could not be told from
// an untouched one.
constexpr uint8_t kUntouchedByte = 0xAA;

// Pads a text to an exact length, for the rows that sit on either side of a length limit.
std::string Spaces(size_t n) {
    return std::string(n, ' ');
}

// One optional covers both outcomes: a value means the call gives 1 and writes that text, an empty
// one means it gives 0 and leaves the output as it was.
struct TextCase {
    std::string text;
    std::optional<std::string> result;  // empty: the operation gives 0
};

TEST(ExpandIPv6Address, Table) {
    // Eight groups of four digits and seven colons make 39 characters, exactly the working limit.
    // With 21 spaces in front the input is 60 long and passes; with 22 it is 61 and is refused.
    const std::string full = "2001:0db8:0000:0000:0000:0000:0000:0001";
    // Zero groups come only from a double colon: "1:2:3" keeps its three groups, while
    // "1:2:3:4:5:6:7::" gains the one that is lacking. The last two rows test the working limit
    // before expansion: seven groups with their colons take 35 characters, so "88::" ends at 39
    // and passes, and "888::" ends at 40 and fails, though both would expand to the same length.
    const TextCase cases[] = {
        {"::", "0000:0000:0000:0000:0000:0000:0000:0000"},
        {"::1", "0000:0000:0000:0000:0000:0000:0000:0001"},
        {"1::", "0001:0000:0000:0000:0000:0000:0000:0000"},
        {"2001:DB8::1", full},
        {"ABCD:eF01::", "abcd:ef01:0000:0000:0000:0000:0000:0000"},
        {full, full},
        {"1:2:3", "0001:0002:0003"},
        {"1:2:3:4:5:6:7::", "0001:0002:0003:0004:0005:0006:0007:0000"},
        // Eight groups besides the double colon: no zero group is added.
        {"::1:2:3:4:5:6:7:8", "0001:0002:0003:0004:0005:0006:0007:0008"},
        {"1:2:3:4:5:6:7:8::", "0001:0002:0003:0004:0005:0006:0007:0008"},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"1::2::3", std::nullopt},
        // Two double colons, though the groups would fit.
        {"1:2:3:4:5:6:7::8::", std::nullopt},
        {"12345::1", std::nullopt},
        {"fe80::1%3", std::nullopt},
        {"::ffff:10.1.2.3", std::nullopt},
        {"2001:db8::g", std::nullopt},
        {"   2001:db8::1 and more", full},
        // Input limit (60) and working limit (39) after trimming.
        {Spaces(21) + full, full},
        {Spaces(22) + full, std::nullopt},
        {"2001:db8::1" + Spaces(1) + std::string(48, 'x'), full},
        {"2001:db8::1" + Spaces(1) + std::string(49, 'x'), std::nullopt},
        {" 1111:2222:3333:4444:5555:6666:7777:88::", "1111:2222:3333:4444:5555:6666:7777:0088"},
        {" 1111:2222:3333:4444:5555:6666:7777:888::", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // Set anew for each row, so a text written by an earlier case cannot pass for an untouched
        // one.
        std::string out = kUntouched;
        EXPECT_EQ(ExpandIPv6Address(c.text.c_str(), out), c.result ? 1 : 0);
        EXPECT_EQ(out, c.result.value_or(kUntouched));
    }
    // Null has its own check because the table keeps its texts in std::string, which cannot be
    // built from a null pointer.
    std::string out = kUntouched;
    EXPECT_EQ(ExpandIPv6Address(nullptr, out), 0);
    EXPECT_EQ(out, kUntouched);
}

TEST(CompressIPv6Address, Table) {
    // Unlike the expansion, this takes only the full form of 39 characters, with at most one space
    // before it. A run may be a single group: the last zero of "0007:0000" becomes "7::". Zero
    // groups after the first run are written as "0", and capital digits come out small.
    const TextCase cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"0000:0000:0000:0000:0000:0000:0000:0001", "::1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0000", "2001:db8::"},
        {"0000:0000:0000:0000:0000:0000:0000:0000", "::"},
        // Only the first run is shortened, though the later one is longer.
        {"0001:0000:0002:0000:0000:0000:0000:0003", "1::2:0:0:0:0:3"},
        {"0001:0002:0003:0004:0005:0006:0007:0000", "1:2:3:4:5:6:7::"},
        {"2001:0DB8:0001:0010:0100:1000:ABCD:000f", "2001:db8:1:10:100:1000:abcd:f"},
        {" 2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"  2001:0db8:0000:0000:0000:0000:0000:0001", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"2001:0db8:0000:0000:0000:0000:0000:000", std::nullopt},
        // 39 characters, but not eight groups of four digits.
        {"2001:0db8:0000:0000:0000:0000:0000:000g", std::nullopt},
        {"2001:0db8:00000:0000:0000:0000:000:0001", std::nullopt},
        {"2001:0db8:0000:0000:0000:0000:0000.0001", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        std::string out = kUntouched;
        EXPECT_EQ(CompressIPv6Address(c.text.c_str(), out), c.result ? 1 : 0);
        EXPECT_EQ(out, c.result.value_or(kUntouched));
    }
    std::string out = kUntouched;
    EXPECT_EQ(CompressIPv6Address(nullptr, out), 0);
    EXPECT_EQ(out, kUntouched);
}

// Writes each group with its high byte first, as addresses are laid out: 0x0db8 becomes 0d, b8.
// Groups left out at the end stay zero. No more than eight may be given, since the index is not
// checked against the sixteen bytes.
Bytes16 V6(std::initializer_list<uint16_t> groups) {
    Bytes16 bytes{};
    size_t i = 0;
    for (uint16_t group : groups) {
        bytes[i++] = static_cast<uint8_t>(group >> 8);
        bytes[i++] = static_cast<uint8_t>(group & 0xFF);
    }
    return bytes;
}

TEST(ParseIPv6Address, TableOfBothMembers) {
    // Each text has one expectation per space rule. They differ only in rows with spaces, so a
    // change to one rule must not move the results of the other.
    struct Case {
        std::string text;
        std::optional<Bytes16> strict;
        std::optional<Bytes16> trimming;
    };
    const Bytes16 zero{};
    const Bytes16 one = V6({0, 0, 0, 0, 0, 0, 0, 1});
    const Bytes16 mapped = V6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203});
    const Bytes16 docs = V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
    const Bytes16 eight = V6({1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes16 longest = V6({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x0102, 0x03ff});
    // The parser is stricter than the expansion: "1:2:3:4:5:6:7::" is refused here but expands
    // above, and fewer than eight groups need a double colon. Under the trimming rule "2001:db8::
    // 1" ends at the space and parses as "2001:db8::"; the strict rule refuses the whole text.
    const Case cases[] = {
        {"::", zero, zero},
        {"::1", one, one},
        {"2001:DB8::1", docs, docs},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", docs, docs},
        {"1:2:3:4:5:6:7:8", eight, eight},
        {"1:2:3:4:5:6:0.7.0.8", eight, eight},
        {"::ffff:10.1.2.3", mapped, mapped},
        {"::ffff:10.01.2.3", mapped, mapped},
        {"::ffff:10.1.2.300", std::nullopt, std::nullopt},
        {"::ffff:10.1.2.256", std::nullopt, std::nullopt},
        {"::ffff:10.00.2.3", std::nullopt, std::nullopt},
        {"::ffff:10.1.2.", std::nullopt, std::nullopt},
        {"::ffff:10.1.2", std::nullopt, std::nullopt},
        {"::ffff:10.1.2.3.4", std::nullopt, std::nullopt},
        {"::ffff:10..2.3", std::nullopt, std::nullopt},
        {"::ffff:1a.1.2.3", std::nullopt, std::nullopt},
        {"::10.1.2.3:1", std::nullopt, std::nullopt},
        {"1:2:3:4:5:6:7::", std::nullopt, std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt, std::nullopt},
        {"1:2:3:4:5:6:7", std::nullopt, std::nullopt},
        {"1::2::3", std::nullopt, std::nullopt},
        {":::", std::nullopt, std::nullopt},
        {"12345::1", std::nullopt, std::nullopt},
        {"fe80::1%3", std::nullopt, std::nullopt},
        {"1.2.3.4", std::nullopt, std::nullopt},
        {"1234", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"2001:db8:: 1", std::nullopt, V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0})},
        {"  ::1  ", std::nullopt, one},
        // Input limit (60) and working limit (39) after trimming.
        {Spaces(21) + "2001:0db8:0000:0000:0000:0000:0000:0001", std::nullopt, docs},
        {Spaces(22) + "2001:0db8:0000:0000:0000:0000:0000:0001", std::nullopt, std::nullopt},
        {"1111:2222:3333:4444:5555:6666:1.2.3.255", longest, longest},
        {"1111:2222:3333:4444:5555:6666:1.2.03.255", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        for (const auto& [rule, expected] :
             {std::pair{IPv6SpaceRule::Strict, c.strict}, std::pair{IPv6SpaceRule::Trimming, c.trimming}}) {
            SCOPED_TRACE(rule == IPv6SpaceRule::Strict ? "strict" : "trimming");
            Bytes16 bytes;
            bytes.fill(kUntouchedByte);
            // Copied before the call, as bytes itself may be overwritten by it.
            Bytes16 untouched = bytes;
            EXPECT_EQ(ParseIPv6Address(c.text.c_str(), rule, bytes), expected ? 1 : 0);
            EXPECT_EQ(bytes, expected.value_or(untouched));
        }
    }
    Bytes16 bytes{};
    EXPECT_EQ(ParseIPv6Address(nullptr, IPv6SpaceRule::Strict, bytes), 0);
    EXPECT_EQ(ParseIPv6Address(nullptr, IPv6SpaceRule::Trimming, bytes), 0);
}

TEST(IsIPv6AddressText, Table) {
    // The test is looser than a parse. The rows that pass have at least two colons, even "a:b:",
    // which has just two groups and no double colon. One colon is not enough, however long the
    // groups beside it are.
    const struct {
        const char* text;
        bool ipv6;
    } cases[] = {
        {"fe80::1", true},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
        {"1:2", false},
        {"a:b:", true},
        {"00000000:ffffffffffff", false},
        {"192.168.1.1", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(IsIPv6AddressText(c.text), c.ipv6);
    }
}

// A view is judged by its own characters only, not by what follows it.
TEST(IsIPv6AddressText, AViewEndsWhereItEnds) {
    // The first three characters are "1:2", and the next one in memory is the second colon. Code
    // that read past the view's end would find it and answer true.
    const std::string_view text = "1:2:3";
    EXPECT_FALSE(IsIPv6AddressText(text.substr(0, 3)));
    EXPECT_TRUE(IsIPv6AddressText(text.substr(0, 4)));
    EXPECT_TRUE(IsIPv6AddressText(std::string("fe80::1%eth0")));
}

TEST(HexToBytes, Table) {
    // The count n is in bytes, so 2n digits are needed: "900" is one short for two bytes, while
    // "0123456789" gives 01, 23 and the rest is ignored.
    const struct {
        const char* text;
        size_t n;
        std::optional<std::vector<uint8_t>> bytes;
    } cases[] = {
        {"00000000", 4, std::vector<uint8_t>{0, 0, 0, 0}},
        {"FFFFFFFFFFFF", 6, std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"900F", 2, std::vector<uint8_t>{0x90, 0x0f}},
        {"aB", 1, std::vector<uint8_t>{0xab}},
        {"0123456789", 2, std::vector<uint8_t>{0x01, 0x23}},
        {"900", 2, std::nullopt},
        {"90G0", 2, std::nullopt},
        {"9 00", 2, std::nullopt},
        {nullptr, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<uint8_t> bytes(c.n, kUntouchedByte);
        EXPECT_EQ(discovery::HexToBytes(c.text, bytes.data(), c.n), c.bytes.has_value());
        // A failure must leave the whole buffer alone, even for "90G0", where the first byte could
        // be read before the bad digit is met.
        EXPECT_EQ(bytes, c.bytes.value_or(std::vector<uint8_t>(c.n, kUntouchedByte)));
    }
}

TEST(TrimAddressText, DropsLeadingSpacesAndEndsAtTheNextSpace) {
    // Only the space character counts: a leading tab stays in the text. A text of nothing but
    // spaces becomes empty.
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  fe80::1 x", "fe80::1"}, {"fe80::1", "fe80::1"}, {"   ", ""}, {"", ""}, {"\tfe80::1", "\tfe80::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        discovery::TrimAddressText(text);
        EXPECT_EQ(text, c.trimmed);
    }
}

TEST(FormatIpv4, DecimalBytesWithoutLeadingZeros) {
    // The first byte is the leftmost number, and a zero byte still prints one digit.
    EXPECT_EQ(discovery::FormatIpv4({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(discovery::FormatIpv4({10, 0, 7, 77}), "10.0.7.77");
    EXPECT_EQ(discovery::FormatIpv4({255, 255, 254, 0}), "255.255.254.0");
}

}  // namespace
