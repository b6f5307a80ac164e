#include "discovery/search_settings_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "discovery/address_forms.h"
#include "discovery/address_range.h"

namespace discovery {

namespace {

using namespace search_refusal;

SearchRefusal Refuse(unsigned text, unsigned caption, bool warning, SearchField field) {
    return {text, caption, warning, field};
}

// "a.b.c.d" as four bytes; a text that is none reads as 0.0.0.0, as a
// blank address control does.
std::array<uint8_t, 4> Ipv4Bytes(const std::string& text) {
    std::array<uint8_t, 4> bytes{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 && c < 256 &&
        d < 256)
        bytes = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                 static_cast<uint8_t>(d)};
    return bytes;
}

// The form bounds are compared in: the full form, lower case. A text of
// the full length is first shortened and lengthened again; a step that
// fails leaves the text as it is.
std::string ComparisonForm(const std::string& bound) {
    std::string text = bound;
    if (text.size() == kIPv6TextLimit) {
        std::string compressed;
        if (CompressIPv6Address(text.c_str(), compressed)) text = compressed;
    }
    std::string full;
    if (ExpandIPv6Address(text.c_str(), full)) text = full;
    // The character is taken as unsigned because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

bool OnlyOf(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

std::optional<SearchRefusal> CheckIpv6(const SearchRanges& ranges) {
    const bool anEmptyText = ranges.ipv6From.empty() || ranges.ipv6To.empty();
    const auto refused = [anEmptyText](SearchField field) {
        const bool from = field == SearchField::Ipv6From;
        return anEmptyText ? Refuse(from ? kIpv6FromEmpty : kIpv6ToEmpty, kErrorCaption, false, field)
                           : Refuse(from ? kIpv6FromInvalid : kIpv6ToInvalid, kWarningCaption, true, field);
    };
    std::array<uint8_t, 16> bytes{};
    if (!ParseIPv6Address(ranges.ipv6From.c_str(), IPv6SpaceRule::Strict, bytes))
        return refused(SearchField::Ipv6From);
    if (!ParseIPv6Address(ranges.ipv6To.c_str(), IPv6SpaceRule::Strict, bytes))
        return refused(SearchField::Ipv6To);

    const std::string from = ComparisonForm(ranges.ipv6From);
    const std::string to = ComparisonForm(ranges.ipv6To);
    if (to < from) return Refuse(kIpv6Range, kWarningCaption, true, SearchField::Ipv6From);
    if (to == from) {
        if (OnlyOf(from, "0:")) return Refuse(kIpv6Empty, kErrorCaption, false, SearchField::Ipv6From);
        if (OnlyOf(from, "f:")) return Refuse(kIpv6Range, kWarningCaption, true, SearchField::Ipv6From);
    }
    std::array<uint8_t, 16> first{};
    std::array<uint8_t, 16> last{};
    ParseIPv6Address(ranges.ipv6From.c_str(), IPv6SpaceRule::Strict, first);
    ParseIPv6Address(ranges.ipv6To.c_str(), IPv6SpaceRule::Strict, last);
    const std::optional<AddressRange> range =
        MakeAddressRange(snmp::IpAddress::FromV6(first), snmp::IpAddress::FromV6(last));
    if (range && range->Count() > kMaxRangeAddresses)
        return Refuse(kIpv6TooLarge, kErrorCaption, false, SearchField::Ipv6From);
    return std::nullopt;
}

}  // namespace

SearchRefusal CheckSearchChoice(const SearchChoice& choice) {
    // With neither transport installed this test is skipped, and the family test below gives the
    // answer.
    if (!choice.ipSearch && !choice.ipxSearch && (choice.tcpIpInstalled || choice.ipxInstalled))
        return Refuse(kNoTransport, kErrorCaption, false, SearchField::OkButton);
    if (!choice.anyFamily) return Refuse(kNoFamily, kErrorCaption, false, SearchField::OkButton);
    if (choice.ipSearch && !choice.ipv4 && !choice.ipv6)
        return Refuse(kNoIpVersion, kErrorCaption, false, SearchField::OkButton);
    return {};
}

SearchRefusal CheckSearchRanges(const SearchRanges& ranges) {
    const bool ipv4Range = ranges.ipv4Usable && ranges.ipSearch && ranges.ipv4 && ranges.rangeSelected;
    const std::array<uint8_t, 4> from = Ipv4Bytes(ranges.ipv4From);
    const std::array<uint8_t, 4> to = Ipv4Bytes(ranges.ipv4To);
    if (ipv4Range) {
        constexpr std::array<uint8_t, 4> kZero{0, 0, 0, 0};
        constexpr std::array<uint8_t, 4> kAllOnes{255, 255, 255, 255};
        if (from == kZero && to == kZero)
            return Refuse(kIpv4Zero, kErrorCaption, false, SearchField::Ipv4From);
        if (from == kAllOnes && to == kAllOnes)
            return Refuse(kIpv4Range, kErrorCaption, false, SearchField::Ipv4From);
    }
    const bool noIpv6Bounds = ranges.ipv6From.empty() && ranges.ipv6To.empty();
    if (ranges.tcpIpInstalled && ranges.ipv6Installed && ranges.ipv6 && ranges.ipSearch &&
        ranges.rangeSelected && !(ipv4Range && noIpv6Bounds)) {
        if (const std::optional<SearchRefusal> refusal = CheckIpv6(ranges)) return *refusal;
    }
    // Byte by byte from the first, as unsigned numbers: the array order.
    if (ipv4Range && to < from) return Refuse(kIpv4Range, kWarningCaption, true, SearchField::Ipv4From);
    if (ipv4Range) {
        const std::optional<AddressRange> range =
            MakeAddressRange(snmp::IpAddress::FromV4(from), snmp::IpAddress::FromV4(to));
        if (range && range->Count() > kMaxRangeAddresses)
            return Refuse(kIpv4TooLarge, kErrorCaption, false, SearchField::Ipv4From);
    }
    return {};
}

std::string RefusalText(unsigned text, const caller::LanguageLibrary& language) {
    static_assert(kMaxRangeAddresses == 65536, "the texts below state the limit");
    std::string message = language.String(text);
    if (!message.empty()) return message;
    if (text == kIpv6FromEmpty || text == kIpv6ToEmpty) return language.String(kIpv6Empty);
    if (text == kIpv6FromInvalid || text == kIpv6ToInvalid) return language.String(kIpv6Range);
    if (text == kIpv4TooLarge)
        return "The IPv4 address range is too large.\nA range can hold at most 65,536 addresses.";
    if (text == kIpv6TooLarge)
        return "The IPv6 address range is too large.\nA range can hold at most 65,536 addresses.";
    return message;
}

}  // namespace discovery
