#include "discovery/address_range.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "discovery/address_forms.h"

namespace discovery {

namespace {

using Wide = unsigned __int128;

Wide ValueOf(const snmp::IpAddress& address) {
    Wide value = 0;
    for (size_t i = 0; i < address.byte_count(); ++i) value = (value << 8) | address.bytes()[i];
    return value;
}

snmp::IpAddress AddressOf(Wide value, bool ipv6) {
    if (!ipv6) {
        std::array<uint8_t, 4> bytes{};
        for (size_t i = 4; i-- > 0; value >>= 8) bytes[i] = static_cast<uint8_t>(value);
        return snmp::IpAddress::FromV4(bytes);
    }
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 16; i-- > 0; value >>= 8) bytes[i] = static_cast<uint8_t>(value);
    return snmp::IpAddress::FromV6(bytes);
}

std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// An unscoped IPv4 or IPv6 address; an empty (invalid) one otherwise.
snmp::IpAddress ParseAddress(std::string_view text) {
    const snmp::IpAddress parsed{Trimmed(text)};
    if (!parsed.scope().empty()) return {};
    return parsed;
}

}  // namespace

uint64_t AddressRange::Count() const {
    const Wide span = ValueOf(last) - ValueOf(first);
    if (span >= std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(span) + 1;
}

snmp::IpAddress AddressRange::At(uint64_t index) const {
    return AddressOf(ValueOf(first) + index, first.is_ipv6());
}

bool AddressRange::Contains(const snmp::IpAddress& candidate) const {
    if (!candidate.valid() || candidate.is_ipv6() != first.is_ipv6()) return false;
    const Wide value = ValueOf(candidate);
    return ValueOf(first) <= value && value <= ValueOf(last);
}

std::string AddressRange::Text() const {
    return first.get_printable() + "-" + last.get_printable();
}

std::optional<AddressRange> MakeAddressRange(const snmp::IpAddress& first, const snmp::IpAddress& last) {
    if (!first.valid() || first.family() != last.family()) return std::nullopt;
    if (!first.scope().empty() || !last.scope().empty()) return std::nullopt;
    if (ValueOf(last) < ValueOf(first)) return std::nullopt;
    return AddressRange{first, last};
}

ParsedRange ParseAddressRange(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        const snmp::IpAddress network = ParseAddress(text.substr(0, slash));
        if (!network.valid()) return {std::nullopt, "not an IPv4 or IPv6 address before '/'"};
        const std::string_view prefixText = Trimmed(text.substr(slash + 1));
        const unsigned bits = network.is_ipv6() ? 128 : 32;
        unsigned prefix = 0;
        const auto [end, error] =
            std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
        if (prefixText.empty() || error != std::errc() || end != prefixText.data() + prefixText.size() ||
            prefix > bits)
            return {std::nullopt, "the prefix length after '/' must be 0 to " + std::to_string(bits)};
        const Wide hostMask = prefix == 0 ? ~Wide{0} >> (128 - bits) : ((Wide{1} << (bits - prefix)) - 1);
        const Wide first = ValueOf(network) & ~hostMask;
        return {
            AddressRange{AddressOf(first, network.is_ipv6()), AddressOf(first | hostMask, network.is_ipv6())},
            {}};
    }
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return {std::nullopt, "expected FROM-TO or ADDRESS/PREFIX"};
    const snmp::IpAddress first = ParseAddress(text.substr(0, dash));
    const snmp::IpAddress last = ParseAddress(text.substr(dash + 1));
    if (!first.valid() || !last.valid()) return {std::nullopt, "FROM and TO must be IPv4 or IPv6 addresses"};
    if (first.family() != last.family()) return {std::nullopt, "FROM and TO must both be IPv4 or both IPv6"};
    std::optional<AddressRange> range = MakeAddressRange(first, last);
    if (!range) return {std::nullopt, "TO is below FROM"};
    return {range, {}};
}

std::optional<AddressRange> Ipv4SearchRange(const DiscoverySettings& settings) {
    if (settings.m_bUseSubnet) return std::nullopt;
    if (settings.m_ipv4RangeFrom.family() != snmp::IpAddress::Family::V4) return std::nullopt;
    return MakeAddressRange(settings.m_ipv4RangeFrom, settings.m_ipv4RangeTo);
}

std::optional<AddressRange> Ipv6SearchRange(const DiscoverySettings& settings) {
    if (settings.m_bUseSubnet) return std::nullopt;
    std::array<uint8_t, 16> first{};
    std::array<uint8_t, 16> last{};
    if (!ParseIPv6Address(settings.m_strIPv6RangeFrom.c_str(), IPv6SpaceRule::Trimming, first) ||
        !ParseIPv6Address(settings.m_strIPv6RangeTo.c_str(), IPv6SpaceRule::Trimming, last))
        return std::nullopt;
    return MakeAddressRange(snmp::IpAddress::FromV6(first), snmp::IpAddress::FromV6(last));
}

}  // namespace discovery
