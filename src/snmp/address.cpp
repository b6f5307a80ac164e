/*
 * Turns address text and socket structures into small value objects and back. Parsing is strict
 * and reports failure through the object's validity, so a constructor that gives up leaves an
 * address that is not valid. UdpAddress splits off the port and hands the host to IpAddress, while
 * GenAddress tries the concrete types in a fixed order and keeps the first that accepts the text.
 * Bytes stay in network order throughout; ports and IPX socket numbers are held in host order.
 */
#include "snmp/address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace snmp {

namespace {

bool IsScopeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '@';
}

// An interface name or number: what may follow '%' in a scoped address.
bool IsValidScope(std::string_view scope) {
    // IF_NAMESIZE counts the terminating null, so a scope must be shorter than it to be an
    // interface name.
    if (scope.empty() || scope.size() >= IF_NAMESIZE) return false;
    for (char c : scope)
        if (!IsScopeCharacter(c)) return false;
    return true;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    // Five digits give at most 99999, which fits in an unsigned, so from_chars cannot fail below
    // and its result needs no check. "70000" gets past this line and is refused by the range test.
    if (!AllDigits(text) || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// inet_pton wants a terminated string; address texts are short.
bool ParseNumeric(int family, std::string_view text, void* out) {
    char buffer[INET6_ADDRSTRLEN + 1];
    // Strictly less than the buffer size, which leaves room for the terminator written below.
    if (text.empty() || text.size() >= sizeof buffer) return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return ::inet_pton(family, buffer, out) == 1;
}

std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

template <size_t N>
bool ParseHexBytes(std::string_view text, std::array<uint8_t, N>& out) {
    // Exactly two digits per byte, so leading zeros cannot be dropped. When a later digit is bad,
    // `out` already holds the bytes before it; the caller has to clear them.
    if (text.size() != 2 * N) return false;
    for (size_t i = 0; i < N; ++i) {
        const auto high = HexDigit(text[2 * i]);
        const auto low = HexDigit(text[2 * i + 1]);
        if (!high || !low) return false;
        out[i] = static_cast<uint8_t>(*high << 4 | *low);
    }
    return true;
}

template <size_t N>
void AppendHex(std::string& out, const std::array<uint8_t, N>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
}

}  // namespace

// --- IpAddress ----------------------------------------------------------------

IpAddress::IpAddress(const char* text) : IpAddress(std::string_view(text ? text : "")) {}

IpAddress::IpAddress(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    in_addr v4{};
    if (ParseNumeric(AF_INET, text, &v4)) {
        family_ = Family::V4;
        // inet_pton already delivers network order, so the bytes are copied unswapped. The other
        // twelve stay zero, which the defaulted comparison relies on, since it compares all
        // sixteen.
        std::memcpy(bytes_.data(), &v4, 4);
        return;
    }
    std::string_view scope;
    if (const size_t percent = text.find('%'); percent != std::string_view::npos) {
        scope = text.substr(percent + 1);
        text = text.substr(0, percent);
        // A '%' with nothing after it also ends here, because an empty scope is refused.
        if (!IsValidScope(scope)) return;
    }
    in6_addr v6{};
    if (!ParseNumeric(AF_INET6, text, &v6)) return;
    family_ = Family::V6;
    std::memcpy(bytes_.data(), &v6, 16);
    scope_ = scope;
}

IpAddress& IpAddress::operator=(const char* text) {
    return *this = IpAddress(text);
}

IpAddress IpAddress::FromV4(const std::array<uint8_t, 4>& bytes) {
    IpAddress address;
    address.family_ = Family::V4;
    std::memcpy(address.bytes_.data(), bytes.data(), 4);
    return address;
}

IpAddress IpAddress::FromV6(const std::array<uint8_t, 16>& bytes, std::string_view scope) {
    IpAddress address;
    // A bad scope makes the whole address not valid instead of being dropped, since an address
    // without its scope would be a different one.
    if (!scope.empty() && !IsValidScope(scope)) return address;
    address.family_ = Family::V6;
    address.bytes_ = bytes;
    address.scope_ = scope;
    return address;
}

size_t IpAddress::byte_count() const {
    switch (family_) {
        case Family::V4:
            return 4;
        case Family::V6:
            return 16;
        case Family::None:
            break;
    }
    return 0;
}

uint32_t IpAddress::scope_id() const {
    if (scope_.empty()) return 0;
    if (AllDigits(scope_)) {
        uint32_t index = 0;
        const auto [end, error] = std::from_chars(scope_.data(), scope_.data() + scope_.size(), index);
        // A number too large for 32 bits gives 0, the same result as an unknown interface name.
        return error == std::errc() && end == scope_.data() + scope_.size() ? index : 0;
    }
    return ::if_nametoindex(scope_.c_str());
}

bool IpAddress::is_link_local() const {
    // The prefix fe80::/10 covers ten bits: all of the first byte and the top two of the second,
    // so fe80 to febf match.
    if (family_ == Family::V6) return bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0x80;
    if (family_ == Family::V4) return bytes_[0] == 169 && bytes_[1] == 254;
    return false;
}

bool IpAddress::is_multicast() const {
    if (family_ == Family::V6) return bytes_[0] == 0xFF;
    // The top four bits 1110 mean a first byte from 224 to 239.
    if (family_ == Family::V4) return (bytes_[0] & 0xF0) == 0xE0;
    return false;
}

bool IpAddress::is_limited_broadcast() const {
    return family_ == Family::V4 && bytes_[0] == 0xFF && bytes_[1] == 0xFF && bytes_[2] == 0xFF &&
           bytes_[3] == 0xFF;
}

std::string IpAddress::get_printable() const {
    std::string text;
    if (family_ == Family::V4) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) text.push_back('.');
            text += std::to_string(bytes_[i]);
        }
    } else if (family_ == Family::V6) {
        for (int group = 0; group < 8; ++group) {
            if (group > 0) text.push_back(':');
            // Each group joins two bytes: 0x0d and 0xb8 print as "0db8", with the leading zero
            // kept.
            AppendHex(text, std::array<uint8_t, 2>{bytes_[2 * group], bytes_[2 * group + 1]});
        }
        if (!scope_.empty()) text += "%" + scope_;
    }
    return text;
}

// --- UdpAddress -------------------------------------------------------------

UdpAddress::UdpAddress(const char* text) : UdpAddress(std::string_view(text ? text : "")) {}

// Separates host and port by the shape of the text, then parses both. ip_ is assigned last, so a
// bad host or port leaves the object not valid with the default port.
UdpAddress::UdpAddress(std::string_view text) {
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        // "[v6%scope]", optionally followed by "/port" or ":port".
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return;
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != '/' && rest.front() != ':') return;
            port = rest.substr(1);
            hasPort = true;
        }
        if (host.find(':') == std::string_view::npos) return;  // brackets are for IPv6 only
    } else if (const size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
        // Bare IPv6: only '/' can separate a port.
        if (const size_t slash = text.rfind('/'); slash != std::string_view::npos) {
            // A last ":161" would be read as part of the address here, so only '/' counts:
            // "FF02::1/161" gives host "FF02::1" and port "161".
            host = text.substr(0, slash);
            port = text.substr(slash + 1);
            hasPort = true;
        }
    } else if (const size_t separator = text.find_last_of("/:"); separator != std::string_view::npos) {
        host = text.substr(0, separator);
        port = text.substr(separator + 1);
        hasPort = true;
    }
    IpAddress ip(host);
    if (!ip.valid()) return;
    if (hasPort) {
        // A separator with no digits after it fails here; the default port applies only when there
        // is no separator at all.
        const auto number = ParsePort(port);
        if (!number) return;
        port_ = *number;
    }
    ip_ = ip;
}

UdpAddress& UdpAddress::operator=(const char* text) {
    return *this = UdpAddress(text);
}

std::optional<UdpAddress> UdpAddress::FromSocketAddress(const sockaddr* address, socklen_t length) {
    if (address == nullptr) return std::nullopt;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        // Copying into a local structure avoids reading through a pointer that may not be aligned
        // for, or point to, a sockaddr_in.
        std::memcpy(&v4, address, sizeof v4);
        std::array<uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &v4.sin_addr, 4);
        return UdpAddress(IpAddress::FromV4(bytes), ntohs(v4.sin_port));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        std::array<uint8_t, 16> bytes;
        std::memcpy(bytes.data(), &v6.sin6_addr, 16);
        std::string scope;
        if (v6.sin6_scope_id != 0) {
            char name[IF_NAMESIZE] = {};
            // When the index has no name any more, its decimal text becomes the scope, which
            // scope_id() turns back into the same index.
            scope = ::if_indextoname(v6.sin6_scope_id, name) ? std::string(name)
                                                             : std::to_string(v6.sin6_scope_id);
        }
        return UdpAddress(IpAddress::FromV6(bytes, scope), ntohs(v6.sin6_port));
    }
    return std::nullopt;
}

bool UdpAddress::ToSocketAddress(sockaddr_storage& address, socklen_t& length) const {
    std::memset(&address, 0, sizeof address);
    if (ip_.family() == IpAddress::Family::V4) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port_);
        std::memcpy(&v4.sin_addr, ip_.bytes(), 4);
        std::memcpy(&address, &v4, sizeof v4);
        length = sizeof v4;
        return true;
    }
    if (ip_.family() == IpAddress::Family::V6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port_);
        std::memcpy(&v6.sin6_addr, ip_.bytes(), 16);
        // A named scope is looked up on each call, so the index follows the interfaces present at
        // that moment. An unknown name gives 0 and the conversion still returns true.
        v6.sin6_scope_id = ip_.scope_id();
        std::memcpy(&address, &v6, sizeof v6);
        length = sizeof v6;
        return true;
    }
    return false;
}

std::string UdpAddress::get_printable() const {
    if (!ip_.valid()) return {};
    const std::string port = "/" + std::to_string(port_);
    // The brackets keep the port apart from the colons of the address, and the constructor reads
    // this form back.
    return ip_.is_ipv6() ? "[" + ip_.get_printable() + "]" + port : ip_.get_printable() + port;
}

// --- IpxSockAddress -----------------------------------------------------------

IpxSockAddress::IpxSockAddress(const char* text) {
    if (text != nullptr) *this = IpxSockAddress(std::string_view(text));
}

IpxSockAddress::IpxSockAddress(std::string_view text) {
    // Empty text keeps the member defaults, which are the valid all-zero address. Other text
    // starts as not valid and must parse completely.
    if (text.empty()) return;
    valid_ = false;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view node = text.substr(colon + 1);
    // Starts as 0 for text without "/socket"; it becomes nullopt only when a socket part is
    // present and malformed.
    std::optional<uint16_t> socket = 0;
    if (const size_t slash = node.find('/'); slash != std::string_view::npos) {
        socket = ParsePort(node.substr(slash + 1));
        node = node.substr(0, slash);
    }
    if (!socket || !ParseHexBytes(text.substr(0, colon), network_) || !ParseHexBytes(node, node_)) {
        // The network may have been filled before the node failed. Clearing both makes all texts
        // that fail to parse compare equal.
        network_ = {};
        node_ = {};
        return;
    }
    socket_ = *socket;
    valid_ = true;
}

IpxSockAddress::IpxSockAddress(const std::array<uint8_t, 4>& network, const std::array<uint8_t, 6>& node,
                               uint16_t socket)
    : network_(network), node_(node), socket_(socket) {}

std::string IpxSockAddress::get_printable() const {
    if (!valid_) return {};
    std::string text;
    AppendHex(text, network_);
    text.push_back(':');
    AppendHex(text, node_);
    return text + "/" + std::to_string(socket_);
}

// --- GenAddress ---------------------------------------------------------------

GenAddress::GenAddress(const char* text) {
    const std::string_view view(text ? text : "");
    // Must come before the attempts below: IpxSockAddress accepts empty text as its unspecified
    // address, so an empty GenAddress would otherwise become a valid IPX one.
    if (view.empty()) return;
    if (IpAddress ip(view); ip.valid()) {
        value_ = ip;
    } else if (UdpAddress udp(view); udp.valid()) {
        value_ = udp;
    } else if (IpxSockAddress ipx(view); ipx.valid()) {
        value_ = ipx;
    }
}

// Reports which type is held, not whether its value is usable: a GenAddress built from a default
// UdpAddress gives Udp here while valid() is false.
AddressType GenAddress::get_type() const {
    if (ip()) return AddressType::Ip;
    if (udp()) return AddressType::Udp;
    if (ipx()) return AddressType::IpxSock;
    return AddressType::Invalid;
}

bool GenAddress::valid() const {
    if (const auto* a = ip()) return a->valid();
    if (const auto* a = udp()) return a->valid();
    if (const auto* a = ipx()) return a->valid();
    return false;
}

std::string GenAddress::get_printable() const {
    if (const auto* a = ip()) return a->get_printable();
    if (const auto* a = udp()) return a->get_printable();
    if (const auto* a = ipx()) return a->get_printable();
    return {};
}

}  // namespace snmp
