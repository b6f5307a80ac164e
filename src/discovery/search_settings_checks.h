// The checks of the discovery settings dialog's OK, as plain functions: the
// search choice (a transport, a family, an IP version) and the IPv4 and IPv6
// ranges. The first failing check names its message, its caption, its icon
// and the control to correct.
#pragma once

#include <string>

#include "caller/language_library.h"

namespace discovery {

enum class SearchField { None, OkButton, Ipv4From, Ipv6From, Ipv6To };

struct SearchRefusal {
    unsigned text = 0;  // language string; 0 when the check passed
    unsigned caption = 0;
    bool warning = false;  // warning icon; else the error icon
    SearchField field = SearchField::None;

    bool passed() const { return text == 0; }
};

// The language strings of the refusals.
namespace search_refusal {
enum : unsigned {
    kErrorCaption = 46,
    kWarningCaption = 26,
    kNoTransport = 98,
    kNoFamily = 111,
    kNoIpVersion = 136,
    kIpv4Zero = 54,
    kIpv4Range = 24,
    kIpv6Range = 138,
    kIpv6Empty = 137,
    kIpv4TooLarge = 270,
    kIpv6TooLarge = 271,
    // A bound that is not an IPv6 address, by the edit it is in: empty
    // (or with the other bound empty), and typed but not an address.
    kIpv6FromEmpty = 431,
    kIpv6ToEmpty = 432,
    kIpv6FromInvalid = 433,
    kIpv6ToInvalid = 434,
};
}  // namespace search_refusal

struct SearchChoice {
    bool ipSearch = false;
    bool ipxSearch = false;
    bool tcpIpInstalled = false;
    bool ipxInstalled = false;
    // Some family chosen: a legacy flag or model flag, or a checked family
    // row of the configuration.
    bool anyFamily = false;
    bool ipv4 = false;
    bool ipv6 = false;
};
// Neither transport while one is installed (98), no family (111), TCP/IP
// without an IP version (136).
SearchRefusal CheckSearchChoice(const SearchChoice& choice);

struct SearchRanges {
    bool ipv4Usable = false;
    bool tcpIpInstalled = false;
    bool ipv6Installed = false;
    bool ipSearch = false;
    bool ipv4 = false;
    bool ipv6 = false;
    // The range radio is chosen; the checks run only then.
    bool rangeSelected = false;
    // The IPv4 controls' "a.b.c.d" and the IPv6 edits as typed.
    std::string ipv4From;
    std::string ipv4To;
    std::string ipv6From;
    std::string ipv6To;
};
// The IPv4 bounds both 0.0.0.0 (54) or both 255.255.255.255 (24); the IPv6
// bounds, each parsed strictly (a refusal names the bound's edit),
// compared in their full form without case (last below first, or a single
// address of zeros or of f digits), then an
// IPv6 range of more than kMaxRangeAddresses (271); then the IPv4 bounds in
// order (24, warning) and an IPv4 range of more than kMaxRangeAddresses
// (270). Two empty IPv6 bounds beside an IPv4 range are no IPv6 range: the
// range search is an IPv4 one.
SearchRefusal CheckSearchRanges(const SearchRanges& ranges);

// The message of a refusal from `language`; a library that predates the
// range limit lacks its texts, and gets an English one that still states
// the limit rather than an empty box. One that predates the bound's own
// texts gets the general IPv6 message.
std::string RefusalText(unsigned text, const caller::LanguageLibrary& language);

}  // namespace discovery
