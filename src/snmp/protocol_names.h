// The SNMPv3 protocols the SNMP layer supports, with the names the command
// line and printed output use for them. Lists are in the order in which the
// settings dialog offers them, which is also the order of their codes: new
// protocols are appended, so that an index stored before keeps its meaning.
// Header only: the cipher and support modules use it without the SNMP layer.
#pragma once

#include <strings.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "snmp/protocol_codes.h"

namespace snmp {

struct ProtocolName {
    int32_t code;
    const char* option;  // as snmpget's -a / -x take it
    const char* shown;   // as it is printed
};

namespace protocol_names_detail {

inline constexpr ProtocolName kAuthProtocols[] = {
    {kAuthHmacMd5, "MD5", "HMAC-MD5"},
    {kAuthHmacSha, "SHA", "HMAC-SHA"},
    {kAuthHmacSha224, "SHA-224", "HMAC-SHA-224"},
    {kAuthHmacSha256, "SHA-256", "HMAC-SHA-256"},
    {kAuthHmacSha384, "SHA-384", "HMAC-SHA-384"},
    {kAuthHmacSha512, "SHA-512", "HMAC-SHA-512"},
};

inline constexpr ProtocolName kPrivProtocols[] = {
    {kPrivNone, "none", "none"},
    {kPrivCbcDes, "DES", "CBC-DES"},
    {kPrivCfbAes128, "AES", "CFB-AES-128"},
    {kPrivCfbAes192, "AES-192", "CFB-AES-192"},
    {kPrivCfbAes256, "AES-256", "CFB-AES-256"},
};

inline bool Known(std::span<const ProtocolName> names, int32_t code) {
    for (const ProtocolName& name : names)
        if (name.code == code) return true;
    return false;
}

}  // namespace protocol_names_detail

inline std::span<const ProtocolName> AuthProtocolNames() {
    return protocol_names_detail::kAuthProtocols;
}

inline std::span<const ProtocolName> PrivProtocolNames() {
    return protocol_names_detail::kPrivProtocols;
}

inline bool IsAuthProtocolCode(int32_t code) {
    return protocol_names_detail::Known(protocol_names_detail::kAuthProtocols, code);
}

inline bool IsPrivProtocolCode(int32_t code) {
    return protocol_names_detail::Known(protocol_names_detail::kPrivProtocols, code);
}

inline std::optional<int32_t> ProtocolCodeOf(std::span<const ProtocolName> names, std::string_view option) {
    for (const ProtocolName& name : names) {
        const std::string_view candidate = name.option;
        if (candidate.size() == option.size() &&
            ::strncasecmp(candidate.data(), option.data(), option.size()) == 0)
            return name.code;
    }
    return std::nullopt;
}

inline std::string ShownProtocolName(std::span<const ProtocolName> names, int32_t code) {
    for (const ProtocolName& name : names)
        if (name.code == code) return name.shown;
    return "unknown (" + std::to_string(code) + ")";
}

inline std::string ProtocolOptionList(std::span<const ProtocolName> names, std::string_view separator) {
    std::string list;
    for (const ProtocolName& name : names) {
        if (!list.empty()) list += separator;
        list += name.option;
    }
    return list;
}

}  // namespace snmp
