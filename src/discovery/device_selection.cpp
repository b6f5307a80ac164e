#include "discovery/device_selection.h"

#include <algorithm>

#include "caller/caller.h"
#include "discovery/address_forms.h"
#include "discovery/discovery_session.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"

namespace discovery {

namespace {

std::string WithoutLineBreaks(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

}  // namespace

std::string WebPageAddress(std::string_view address) {
    if (!IsIPv6AddressText(address)) return "http://" + std::string(address) + ":8080";
    std::string host(address);
    if (const size_t scope = host.find('%'); scope != std::string::npos) host.insert(scope + 1, "25");
    return "http://[" + host + "]:8080";
}

SelectedDeviceReply AskSelectedDevice(const std::string& address, snmp::SnmpVersion version,
                                      const caller::Caller& caller) {
    SelectedDeviceReply reply;
    const bool v1 = version != snmp::SnmpVersion::V3;
    snmp::CDevSnmp request(kSysObjectIdInstanceOid, kSelectedDeviceTimeoutSeconds, address.c_str(),
                           v1 ? snmp::kVersion1 : snmp::kVersion3);
    if (version == snmp::SnmpVersion::V2c) request.SetSnmpVersion(version);
    if (caller.UsesCallCommunity()) request.SetReadCommunity(store::ReadCommName().c_str());
    if (!v1) {
        store::SnmpCredentials stored;
        ReadStoredSnmpSettings(caller, stored);
        if (store::VersionUsesV3(stored.version)) {
            const store::IdFileCipher cipher = store::IdFileCipher::Load(caller);
            // Without the module the request goes without SNMPv3 parameters.
            if (cipher.canDecrypt()) {
                std::optional<store::IdFileItems> items = cipher.Decrypt(stored.idFilePath);
                if (!items) {
                    reply.idFileFailed = true;
                    return reply;
                }
                store::PopulateV3FromIdFile(request, *items, 1);
                store::WipeSecret(items->authPassword);
                store::WipeSecret(items->privPassword);
            }
        }
    }
    if (const char* value = request.SnmpGetPtrToStringValue()) reply.sysObjectId = value;
    return reply;
}

bool LinkStaysForFoundProduct(std::string_view address) {
    return !IsIPv6AddressText(address) && address.size() >= kLongAddressLength;
}

SelectionStored StoreDeviceSelection(const std::vector<DiscoveredDevice>& rows,
                                     std::optional<size_t> selected,
                                     const std::optional<std::string>& community,
                                     const caller::LanguageLibrary& language) {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    if (!profile) return SelectionStored::NoUserFile;
    const std::string folder = store::DriverIniFolder(language, *profile);
    if (!platform::FolderExists(folder) && !platform::CreateFolderPath(folder))
        return SelectionStored::NoUserFile;
    const std::optional<std::string> user = store::ExpandedUserName();
    if (!user) return SelectionStored::NoUserFile;

    platform::IniEntries entries;
    if (community && !community->empty())
        entries.emplace_back(store::kCommunityNameValue, store::BoundedCommunity(*community));
    for (size_t i = 0; i < rows.size(); ++i) {
        const DiscoveredDevice& row = rows[i];
        const std::string index = std::to_string(i);
        entries.emplace_back("Address" + index, WithoutLineBreaks(row.address));
        entries.emplace_back("Name" + index, WithoutLineBreaks(row.name));
        entries.emplace_back("Location" + index, WithoutLineBreaks(row.location));
        entries.emplace_back("Model" + index, WithoutLineBreaks(row.model));
        entries.emplace_back("SNMP Version" + index, WithoutLineBreaks(row.snmpVersion));
    }
    if (selected && *selected < rows.size()) {
        const DiscoveredDevice& row = rows[*selected];
        entries.emplace_back("Last Selected IP", WithoutLineBreaks(row.address));
        entries.emplace_back("Last Selected Name", WithoutLineBreaks(row.name));
        entries.emplace_back("Last Selected Location", WithoutLineBreaks(row.location));
        entries.emplace_back("Last Selected Model", WithoutLineBreaks(row.model));
        entries.emplace_back("Last Selected SNMP Version", WithoutLineBreaks(row.snmpVersion));
    }
    const std::string iniPath = store::DriverIniFile(language, *profile);
    return platform::ReplaceIniSection(iniPath, *user, entries) ? SelectionStored::Stored
                                                                : SelectionStored::WriteFailed;
}

bool HasUserCommunity(const caller::LanguageLibrary& language) {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    const std::optional<std::string> user = store::ExpandedUserName();
    if (!profile || !user) return false;
    const std::string iniPath = store::DriverIniFile(language, *profile);
    if (!platform::PathExists(iniPath) || !store::HasIniSection(iniPath, *user)) return false;
    char value[store::kIniReadBufferSize] = {};
    platform::GetPrivateProfileString(user->c_str(), store::kCommunityNameValue, "", value, sizeof value,
                                      iniPath);
    return value[0] != '\0';
}

}  // namespace discovery
