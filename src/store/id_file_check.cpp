#include "store/id_file_check.h"

#include <cctype>
#include <optional>

#include "caller/caller.h"
#include "platform/file_system.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/snmp_credentials.h"

namespace store {

namespace {

bool IsPrinterName(const char* value) {
    return value && std::isalnum(static_cast<unsigned char>(value[0]));
}

}  // namespace

DeviceCheck CheckIdFileWithDevice(const std::string& idFilePath, const caller::Caller& caller,
                                  const std::string& address) {
    if (!platform::PathExists(idFilePath)) return DeviceCheck::IdFileUnreadable;
    const std::optional<IdFileItems> items = DecryptIdFile(caller, idFilePath);
    if (!items) return DeviceCheck::IdFileUnreadable;

    snmp::CDevSnmp request(kPrinterNameOid, kVerifyTimeoutSeconds, address.c_str(), snmp::kVersion3);
    if (caller.UsesCallCommunity()) {
        const std::string community = ReadCommName();
        if (!community.empty()) request.SetReadCommunity(community.c_str());
    }
    PopulateV3FromIdFile(request, *items, 1);
    return IsPrinterName(request.SnmpGetPtrToStringValue()) ? DeviceCheck::Answered : DeviceCheck::NoAnswer;
}

bool DeviceAnswersWithCommunity(const std::string& address, const std::string& community) {
    snmp::CDevSnmp request(kPrinterNameOid, kVerifyTimeoutSeconds, address.c_str(), snmp::kVersion1);
    request.SetReadCommunity(community.c_str());
    return IsPrinterName(request.SnmpGetPtrToStringValue());
}

bool VerifyIDFileWithDevice(const CSNMPRegistry& registry, const std::string& address) {
    if (address.empty()) return true;
    return CheckIdFileWithDevice(registry.ApplicationIdFilePath(), registry.m_caller, address) ==
           DeviceCheck::Answered;
}

}  // namespace store
