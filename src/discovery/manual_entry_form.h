// The checks of a device entered by hand, in the order the manual selection
// dialog applies them when the user presses OK: the first that fails names
// its message and the field to correct; an entry that passes gives the
// address to list.
#pragma once

#include <cstdint>
#include <string>

namespace discovery {

// Most characters of the name and the location fields.
inline constexpr size_t kManualNameLimit = 32;
inline constexpr size_t kManualLocationLimit = 64;
// Exact lengths of the IPX network and node numbers, and the longest IPv6
// text the field takes.
inline constexpr size_t kIpxNetworkLength = 8;
inline constexpr size_t kIpxNodeLength = 12;
inline constexpr size_t kManualIpv6Limit = 39;

struct ManualEntryForm {
    std::string name;
    std::string location;
    std::string ipxNetwork;
    std::string ipxNode;
    // The IPv4 control's "a.b.c.d"; empty when it is blank (read as 0.0.0.0).
    std::string ipv4;
    std::string ipv6;
    bool tcpIpUsable = false;
    bool ipv6Usable = false;
    bool ipxUsable = false;
    bool ipv4Selected = false;
    bool ipv6Selected = false;
};

// The language strings of the refusals.
namespace manual_refusal {
enum : unsigned {
    kNameMissing = 51,
    kNameTooLong = 52,
    kLocationTooLong = 53,
    kIpv4Zero = 54,
    kIpxNetworkLength = 88,
    kIpxNodeLength = 89,
    kIpxNetworkSpace = 90,
    kIpxNodeSpace = 91,
    kIpxNetworkCharacter = 92,
    kIpxNodeCharacter = 93,
    kIpv4Broadcast = 119,
    kIpv6Invalid = 133,
    kIpv6Empty = 137,
};
}  // namespace manual_refusal

enum class ManualEntryField { None, Name, Location, IpxNetwork, IpxNode, Ipv4, Ipv6 };

struct ManualEntryVerdict {
    // The language string of the refusal; 0 when the entry passes.
    unsigned refusal = 0;
    ManualEntryField field = ManualEntryField::None;
    // A passing entry's address: "network:node", dotted IPv4 or the short
    // IPv6 form; empty when no address kind was available.
    std::string address;

    bool passed() const { return refusal == 0; }
};

ManualEntryVerdict CheckManualEntry(const ManualEntryForm& form);

}  // namespace discovery
