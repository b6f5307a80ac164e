#include "store/id_file_check.h"

#include <cctype>
#include <chrono>
#include <optional>

#include "caller/caller.h"
#include "platform/file_system.h"
#include "snmp/dev_snmp.h"
#include "snmp/get_loop.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "store/snmp_credentials.h"

namespace store {

namespace {

// Only the first byte is judged. A null pointer and an empty text both fail, and the cast is
// needed because isalnum is undefined for negative char values.
bool IsPrinterName(const char* value) {
    return value && std::isalnum(static_cast<unsigned char>(value[0]));
}

}  // namespace

DeviceCheck CheckIdFileWithDevice(const std::string& idFilePath, const caller::Caller& caller,
                                  const std::string& address) {
    return CheckIdFileWithDevices(idFilePath, caller, {address}).front();
}

std::vector<DeviceCheck> CheckIdFileWithDevices(const std::string& idFilePath, const caller::Caller& caller,
                                                const std::vector<std::string>& addresses) {
    std::vector<DeviceCheck> results(addresses.size(), DeviceCheck::IdFileUnreadable);
    if (addresses.empty() || !platform::PathExists(idFilePath)) return results;
    std::optional<IdFileItems> items = DecryptIdFile(caller, idFilePath);
    if (!items) return results;

    snmp::GetLoopOptions options;
    options.user.name = items->user;
    options.user.authPassword = items->authPassword;
    options.user.privPassword = items->privPassword;
    options.user.securityLevel = snmp::SecurityLevelForPrivacy(items->privProtocol);
    options.user.authProtocol = items->authProtocol;
    options.user.privProtocol = items->privProtocol;
    options.attempts = 1;
    options.attemptMilliseconds = kVerifyTimeoutSeconds * 1000;
    WipeSecret(items->authPassword);
    WipeSecret(items->privPassword);
    snmp::GetLoop loop(std::move(options));
    for (size_t i = 0; i < addresses.size(); ++i) {
        results[i] = DeviceCheck::NoAnswer;
        loop.Get(addresses[i], snmp::SnmpVersion::V3, kPrinterNameOid, [&results, i](snmp::GetResult result) {
            if (result.ok() && IsPrinterName(result.value.c_str())) results[i] = DeviceCheck::Answered;
        });
    }
    while (loop.Outstanding() != 0) loop.Poll(std::chrono::milliseconds(100));
    return results;
}

bool DeviceAnswersWithCommunity(const std::string& address, const std::string& community) {
    snmp::CDevSnmp request(kPrinterNameOid, kVerifyTimeoutSeconds, address.c_str(), snmp::kVersion1);
    request.SetReadCommunity(community.c_str());
    return IsPrinterName(request.SnmpGetPtrToStringValue());
}

}  // namespace store
