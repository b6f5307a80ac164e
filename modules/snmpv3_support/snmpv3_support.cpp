// SnmpV3Support: the module whose presence tells the SNMP settings that
// SNMPv3 can be offered. It reports the SNMPv3 protocols the SNMP layer
// supports, in the form
//
//   "auth:NAME,NAME;priv:NAME,NAME,NAME"
//
// listing the authentication and then the privacy protocols in the order of
// their protocol codes.
#include <string>

#include "snmp/protocol_names.h"

namespace {

std::string ShownList(std::span<const snmp::ProtocolName> protocols) {
    std::string list;
    for (const snmp::ProtocolName& protocol : protocols) {
        if (!list.empty()) list += ',';
        list += protocol.shown;
    }
    return list;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* SnmpV3SupportedProtocols(void) {
    static const std::string list =
        "auth:" + ShownList(snmp::AuthProtocolNames()) + ";priv:" + ShownList(snmp::PrivProtocolNames());
    return list.c_str();
}
