// Address values of the SNMP client layer: IP addresses (IPv4 and IPv6),
// UDP endpoints, IPX socket addresses, a holder for any of them, and octet
// strings (the community). All are small values: copyable, comparable and
// printable, with a validity flag instead of exceptions.
//
// Printable forms:
//   IpAddress       "198.51.100.2", "2001:0db8:0000:0000:0000:0000:0000:0002",
//                   "fe80:0000:0000:0000:0000:0000:0000:0001%eth0"
//   UdpAddress      "198.51.100.2/161",
//                   "[fe80:0000:0000:0000:0000:0000:0000:0001%eth0]/161"
//   IpxSockAddress  "00000000:ffffffffffff/36879"
// IPv6 is always printed in the full form (eight groups of four lowercase
// hexadecimal digits), which the rest of the library compares as text.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace snmp {

// The SNMP port, used where a UDP address text gives none.
inline constexpr uint16_t kSnmpPort = 161;

// Bytes of an SNMP OCTET STRING, e.g. a community. Not necessarily text.
class OctetStr {
public:
    OctetStr() = default;
    // A null text is the empty string.
    OctetStr(const char* text) : bytes_(text ? text : "") {}  // NOLINT(google-explicit-constructor)
    OctetStr(const uint8_t* data, size_t length) : bytes_(reinterpret_cast<const char*>(data), length) {}
    explicit OctetStr(std::string_view bytes) : bytes_(bytes) {}

    size_t len() const { return bytes_.size(); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
    std::string_view view() const { return bytes_; }
    // The bytes as they are.
    const std::string& get_printable() const { return bytes_; }

    bool operator==(const OctetStr&) const = default;

private:
    std::string bytes_;
};

// An IPv4 or IPv6 address given as numeric text (no name lookup). An IPv6
// address may carry a scope, "%" and an interface name or number, and may be
// written in square brackets.
class IpAddress {
public:
    enum class Family { None, V4, V6 };

    IpAddress() = default;
    IpAddress(const char* text);  // NOLINT(google-explicit-constructor): address values read from text
    explicit IpAddress(std::string_view text);
    IpAddress& operator=(const char* text);

    static IpAddress FromV4(const std::array<uint8_t, 4>& bytes);
    // `scope` empty for an unscoped address.
    static IpAddress FromV6(const std::array<uint8_t, 16>& bytes, std::string_view scope = {});

    bool valid() const { return family_ != Family::None; }
    Family family() const { return family_; }
    bool is_ipv6() const { return family_ == Family::V6; }
    // 4 (IPv4) or 16 (IPv6) bytes in network order; 0 when not valid.
    size_t byte_count() const;
    const uint8_t* bytes() const { return bytes_.data(); }
    // The scope text as given ("eth0", "3"), empty when unscoped.
    const std::string& scope() const { return scope_; }
    // The interface index of the scope in the calling thread's network
    // namespace; 0 when unscoped or unknown.
    uint32_t scope_id() const;
    bool is_link_local() const;
    bool is_multicast() const;
    // IPv4 255.255.255.255.
    bool is_limited_broadcast() const;

    std::string get_printable() const;

    bool operator==(const IpAddress&) const = default;

private:
    Family family_ = Family::None;
    std::array<uint8_t, 16> bytes_{};
    std::string scope_;
};

// An IP address and a UDP port. Texts: "198.51.100.2/161",
// "255.255.255.255:161", "FF02::1/161", "[fe80::1%eth0]/161",
// "[2001:db8::1]:161"; without a port the SNMP port is meant.
class UdpAddress {
public:
    UdpAddress() = default;
    UdpAddress(const char* text);  // NOLINT(google-explicit-constructor): address values read from text
    explicit UdpAddress(std::string_view text);
    UdpAddress(const IpAddress& ip, uint16_t port) : ip_(ip), port_(port) {}
    UdpAddress& operator=(const char* text);

    // The sender of a datagram; an IPv6 link-local sender gets the name of
    // the interface it was received on as its scope.
    static std::optional<UdpAddress> FromSocketAddress(const sockaddr* address, socklen_t length);
    // The socket address to send to; false when this address is not valid.
    bool ToSocketAddress(sockaddr_storage& address, socklen_t& length) const;

    bool valid() const { return ip_.valid(); }
    const IpAddress& ip() const { return ip_; }
    uint16_t get_port() const { return port_; }
    void set_port(uint16_t port) { port_ = port; }

    std::string get_printable() const;

    bool operator==(const UdpAddress&) const = default;

private:
    IpAddress ip_;
    uint16_t port_ = kSnmpPort;
};

// An IPX socket address: network (4 bytes), node (6 bytes) and socket
// number. Text: eight hexadecimal digits, ':', twelve hexadecimal digits and
// an optional "/socket" in decimal, e.g. "00000000:ffffffffffff/36879".
// Valid as text whether or not this computer can send IPX.
class IpxSockAddress {
public:
    // The unspecified local address (all zero), as a socket is bound to.
    IpxSockAddress() = default;
    // A null text also gives the unspecified address.
    IpxSockAddress(const char* text);  // NOLINT(google-explicit-constructor): address values read from text
    explicit IpxSockAddress(std::string_view text);
    IpxSockAddress(const std::array<uint8_t, 4>& network, const std::array<uint8_t, 6>& node,
                   uint16_t socket);

    bool valid() const { return valid_; }
    const std::array<uint8_t, 4>& network() const { return network_; }
    const std::array<uint8_t, 6>& node() const { return node_; }
    uint16_t get_socket() const { return socket_; }

    std::string get_printable() const;

    bool operator==(const IpxSockAddress&) const = default;

private:
    bool valid_ = true;
    std::array<uint8_t, 4> network_{};
    std::array<uint8_t, 6> node_{};
    uint16_t socket_ = 0;
};

enum class AddressType { Invalid, Ip, Udp, IpxSock };

// Any one of the addresses above, remembering which.
class GenAddress {
public:
    GenAddress() = default;
    // IP text without a port is an IpAddress, IP text with a port a
    // UdpAddress, IPX text an IpxSockAddress; anything else is not valid.
    GenAddress(const char* text);  // NOLINT(google-explicit-constructor): address values read from text
    GenAddress(const IpAddress& address) : value_(address) {}       // NOLINT(google-explicit-constructor)
    GenAddress(const UdpAddress& address) : value_(address) {}      // NOLINT(google-explicit-constructor)
    GenAddress(const IpxSockAddress& address) : value_(address) {}  // NOLINT(google-explicit-constructor)

    AddressType get_type() const;
    bool valid() const;
    // The held address, or null when it is of another type.
    const IpAddress* ip() const { return std::get_if<IpAddress>(&value_); }
    const UdpAddress* udp() const { return std::get_if<UdpAddress>(&value_); }
    const IpxSockAddress* ipx() const { return std::get_if<IpxSockAddress>(&value_); }

    // The held address's printable text; empty when there is none.
    std::string get_printable() const;

    bool operator==(const GenAddress&) const = default;

private:
    std::variant<std::monostate, IpAddress, UdpAddress, IpxSockAddress> value_;
};

}  // namespace snmp
