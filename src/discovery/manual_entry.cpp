#include "discovery/manual_entry.h"

#include <optional>

#include "caller/caller.h"
#include "discovery/address_forms.h"
#include "discovery/discovery_session.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"

namespace discovery {

namespace {

// The full form; the text itself when it does not expand.
std::string FullIpv6(const std::string& address) {
    // Falling back to the input lets a row whose text does not expand still be compared, just
    // literally.
    std::string full;
    return ExpandIPv6Address(address.c_str(), full) ? full : address;
}

// The stored ID file against its last-selected copy: the user and both
// passwords compared exactly. A file that does not decrypt has empty texts.
bool SameCredentials(const store::IdFileCipher& cipher, const std::string& stored, const std::string& copy) {
    // Stands in for a file that does not decrypt, so such a file differs from one holding
    // credentials, while two undecryptable files compare as equal.
    const store::IdFileItems none;
    const std::optional<store::IdFileItems> a = cipher.Decrypt(stored);
    const std::optional<store::IdFileItems> b = cipher.Decrypt(copy);
    const store::IdFileItems& left = a ? *a : none;
    const store::IdFileItems& right = b ? *b : none;
    return left.user == right.user && left.authPassword == right.authPassword &&
           left.privPassword == right.privPassword;
}

void CheckWithIdFile(const std::string& address, const caller::Caller& caller, const std::string& idFilePath,
                     ManualEntryCheck& check) {
    const std::string copy = store::CSNMPRegistry(caller).LastSelectedIdFileCopyPath();
    switch (store::CheckIdFileWithDevice(idFilePath, caller, address)) {
        case store::DeviceCheck::IdFileUnreadable:
            check.result = ManualEntryCheck::Result::IdFileUnreadable;
            return;
        case store::DeviceCheck::NoAnswer:
            check.result = ManualEntryCheck::Result::NoV3Answer;
            check.idFileUnchanged = false;
            // The settings that did not work give way to the last ones that did.
            if (platform::PathExists(copy)) platform::CopyFileOver(copy, idFilePath);
            return;
        case store::DeviceCheck::Answered:
            break;
    }
    const store::IdFileCipher cipher = store::IdFileCipher::Load(caller);
    if (platform::PathExists(copy) && cipher.canDecrypt()) {
        check.idFileUnchanged = SameCredentials(cipher, idFilePath, copy);
        check.removeV3Rows = !check.idFileUnchanged;
    }
    if (!check.idFileUnchanged) platform::CopyFileOver(idFilePath, copy);
}

}  // namespace

bool IsListedAlready(const std::vector<DiscoveredDevice>& rows, const std::string& address,
                     const std::string& name) {
    const bool ipv6 = IsIPv6AddressText(address.c_str());
    // Expanded once before the loop; each IPv6 row is expanded in turn, so "::1" matches a row
    // reading "0:0:0:0:0:0:0:1". An IPv6 entry never matches a row that is not IPv6.
    const std::string entered = ipv6 ? FullIpv6(address) : address;
    for (const DiscoveredDevice& row : rows) {
        // Both name and address must match, so the same address under another name is not a
        // duplicate.
        if (!platform::EqualsIgnoringCase(row.name, name)) continue;
        if (ipv6 ? IsIPv6AddressText(row.address.c_str()) &&
                       platform::EqualsIgnoringCase(FullIpv6(row.address), entered)
                 : platform::EqualsIgnoringCase(row.address, address))
            return true;
    }
    return false;
}

ManualEntryCheck CheckManualEntryDevice(const std::string& address, const caller::Caller& caller) {
    ManualEntryCheck check;
    store::SnmpCredentials stored;
    ReadStoredSnmpSettings(caller, stored);
    check.versionCode = stored.version;
    if (stored.version == store::kVersionCodeV3) {
        CheckWithIdFile(address, caller, stored.idFilePath, check);
        return check;
    }
    if (caller.UsesCallCommunity()) {
        check.askedWithCommunity = true;
        if (!store::DeviceAnswersWithCommunity(address, store::ReadCommName()))
            check.result = ManualEntryCheck::Result::NoV1Answer;
    }
    return check;
}

}  // namespace discovery
