#include "snmp/protocol_names.h"

#include <strings.h>

#include "snmp/protocol_codes.h"

namespace snmp {

namespace {

constexpr ProtocolName kAuthProtocols[] = {
    {kAuthHmacMd5, "MD5", "HMAC-MD5"},
    {kAuthHmacSha, "SHA", "HMAC-SHA"},
    {kAuthHmacSha224, "SHA-224", "HMAC-SHA-224"},
    {kAuthHmacSha256, "SHA-256", "HMAC-SHA-256"},
    {kAuthHmacSha384, "SHA-384", "HMAC-SHA-384"},
    {kAuthHmacSha512, "SHA-512", "HMAC-SHA-512"},
};

constexpr ProtocolName kPrivProtocols[] = {
    {kPrivNone, "none", "none"},
    {kPrivCbcDes, "DES", "CBC-DES"},
    {kPrivCfbAes128, "AES", "CFB-AES-128"},
    {kPrivCfbAes192, "AES-192", "CFB-AES-192"},
    {kPrivCfbAes256, "AES-256", "CFB-AES-256"},
};

bool Known(std::span<const ProtocolName> names, int32_t code) {
    for (const ProtocolName& name : names)
        if (name.code == code) return true;
    return false;
}

}  // namespace

std::span<const ProtocolName> AuthProtocolNames() {
    return kAuthProtocols;
}

std::span<const ProtocolName> PrivProtocolNames() {
    return kPrivProtocols;
}

bool IsAuthProtocolCode(int32_t code) {
    return Known(kAuthProtocols, code);
}

bool IsPrivProtocolCode(int32_t code) {
    return Known(kPrivProtocols, code);
}

std::optional<int32_t> ProtocolCodeOf(std::span<const ProtocolName> names, std::string_view option) {
    for (const ProtocolName& name : names) {
        const std::string_view candidate = name.option;
        if (candidate.size() == option.size() &&
            ::strncasecmp(candidate.data(), option.data(), option.size()) == 0)
            return name.code;
    }
    return std::nullopt;
}

std::string ShownProtocolName(std::span<const ProtocolName> names, int32_t code) {
    for (const ProtocolName& name : names)
        if (name.code == code) return name.shown;
    return "unknown (" + std::to_string(code) + ")";
}

std::string ProtocolOptionList(std::span<const ProtocolName> names, std::string_view separator) {
    std::string list;
    for (const ProtocolName& name : names) {
        if (!list.empty()) list += separator;
        list += name.option;
    }
    return list;
}

}  // namespace snmp
