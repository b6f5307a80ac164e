// SnmpV3Support: the module whose presence tells the SNMP settings that
// SNMPv3 can be offered. It reports the SNMPv3 protocols the SNMP layer
// supports, in the form
//
//   "auth:NAME,NAME;priv:NAME,NAME,NAME"
//
// listing the authentication and then the privacy protocols in the order of
// their protocol codes.
#include <string>

#include "snmp/protocol_codes.h"

namespace {

struct Protocol {
    int code;
    const char* name;
};

constexpr Protocol kAuthProtocols[] = {
    {snmp::kAuthHmacMd5, "HMAC-MD5"},
    {snmp::kAuthHmacSha, "HMAC-SHA"},
};

constexpr Protocol kPrivProtocols[] = {
    {snmp::kPrivNone, "none"},
    {snmp::kPrivCbcDes, "CBC-DES"},
    {snmp::kPrivCfbAes128, "CFB-AES-128"},
};

template <size_t N>
std::string NameList(const Protocol (&protocols)[N]) {
    std::string list;
    for (const Protocol& protocol : protocols) {
        if (!list.empty()) list += ',';
        list += protocol.name;
    }
    return list;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* SnmpV3SupportedProtocols(void) {
    static const std::string list = "auth:" + NameList(kAuthProtocols) + ";priv:" + NameList(kPrivProtocols);
    return list.c_str();
}
