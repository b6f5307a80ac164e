#include "store/id_file_check.h"

#include <cctype>
#include <optional>

#include "caller/call_context.h"
#include "platform/file_system.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"

namespace store {

bool VerifyIDFileWithDevice(const CSNMPRegistry& registry, const std::string& address) {
    if (address.empty()) return true;
    const std::string idFilePath = registry.ApplicationIdFilePath();
    if (!platform::PathExists(idFilePath)) return false;
    const std::optional<IdFileItems> items = DecryptIdFile(idFilePath);
    if (!items) return false;

    snmp::CDevSnmp request(kPrinterNameOid, kVerifyTimeoutSeconds, address.c_str(), snmp::kVersion3);
    if (registry.m_nCallerMode == caller::kConfiguredCaller && ConfigurationUsesCallCommunity()) {
        const std::string community = ReadCommName();
        if (!community.empty()) request.SetReadCommunity(community.c_str());
    }
    request.PopulateV3Parameters("", items->privPassword.c_str(), items->user.c_str(),
                                 items->authPassword.c_str(), items->tag.c_str(), "", snmp::kSecurityModelUsm,
                                 snmp::SecurityLevelForPrivacy(items->privProtocol), 1, items->authProtocol,
                                 items->privProtocol);
    const char* value = request.SnmpGetPtrToStringValue();
    return value && std::isalnum(static_cast<unsigned char>(value[0]));
}

}  // namespace store
