#include "store/snmp_credentials.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "api/call_context.h"
#include "config/discovery_module.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_encoding.h"
#include "platform/win32_errors.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"

namespace store {

namespace {

using platform::win32::kErrorSuccess;

// The community text returned when the profile folder cannot be expanded.
constexpr const char* kNoProfileCommunity = "NULL";

// Walks the section names of an INI file, read into one buffer of the read
// size, for one that equals `name` exactly.
bool HasSection(const std::string& iniPath, std::string_view name) {
    char names[kIniReadBufferSize] = {};
    platform::GetPrivateProfileSectionNames(names, sizeof names, iniPath);
    for (const char* at = names; at < names + sizeof names && *at != '\0'; at += std::strlen(at) + 1) {
        if (name == at) return true;
    }
    return false;
}

std::string ReadIniText(const char* section, const char* key, const std::string& iniPath) {
    char value[kIniReadBufferSize] = {};
    platform::GetPrivateProfileString(section, key, "", value, sizeof value, iniPath);
    return value;
}

// A 32-bit number value; texts and values of another size do not count.
std::optional<int32_t> ReadNumber(const platform::RegistryKey& key, const char* name) {
    uint32_t type = platform::kRegNone;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (key.QueryValue(name, &type, reinterpret_cast<uint8_t*>(&value), &size) != kErrorSuccess)
        return std::nullopt;
    if (type != platform::kRegDword || size != sizeof value) return std::nullopt;
    return static_cast<int32_t>(value);
}

// A string value, asked for its size first; empty when it is missing or not
// a string.
std::string ReadText(const platform::RegistryKey& key, const char* name) {
    uint32_t type = platform::kRegNone;
    uint32_t size = 0;
    if (key.QueryValue(name, &type, nullptr, &size) != kErrorSuccess || size == 0) return {};
    if (type != platform::kRegSz && type != platform::kRegExpandSz) return {};
    std::vector<uint8_t> data(size);
    if (key.QueryValue(name, &type, data.data(), &size) != kErrorSuccess) return {};
    const auto* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, ::strnlen(text, size));
}

}  // namespace

bool ConfigurationUsesCallCommunity() {
    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    return model && model->GetGenericResIDs().Lookup(kCommunityNameResource) == 1;
}

std::optional<std::string> CallCommunityFor(int32_t callerMode) {
    if (callerMode != api::kConfiguredCaller || !ConfigurationUsesCallCommunity()) return std::nullopt;
    const std::string& community = api::CallContext::Instance().callCommunity;
    if (community.empty()) return std::nullopt;
    return BoundedCommunity(community);
}

std::string BoundedCommunity(std::string community) {
    community.resize(platform::Utf8CutLength(community, kCommunityLimit));
    return community;
}

int32_t ParseVersionCode(std::string_view text) {
    const std::string copy(text);
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::optional<StoredSnmpSettings> ReadDriverIniSettings(const api::LanguageLibrary& language) {
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile) return std::nullopt;
    const std::string iniPath = DriverIniFile(language, *profile);
    if (!platform::PathExists(iniPath) || !HasSection(iniPath, kSnmpSection)) return std::nullopt;
    StoredSnmpSettings settings;
    settings.version = ParseVersionCode(ReadIniText(kSnmpSection, kSnmpVersionValue, iniPath));
    settings.idFilePath = ReadIniText(kSnmpSection, kIdFilePathValue, iniPath);
    settings.lastSelectedIdFilePath = ReadIniText(kSnmpSection, kLastSelectedIdFilePathValue, iniPath);
    return settings;
}

std::optional<StoredSnmpSettings> ReadRegistrySnmpSettings(const std::string& keyPath) {
    platform::RegistryKey key;
    if (platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, keyPath,
                                    platform::RegistryAccess::Read, key) != kErrorSuccess)
        return std::nullopt;
    const std::optional<int32_t> version = ReadNumber(key, kSnmpVersionValue);
    if (!version) return std::nullopt;
    StoredSnmpSettings settings;
    settings.version = *version;
    settings.idFilePath = ReadText(key, kIdFilePathValue);
    settings.lastSelectedIdFilePath = ReadText(key, kLastSelectedIdFilePathValue);
    return settings;
}

namespace {

// A reader's success: the values go to the registry object and the outputs.
bool TakeStoredSettings(const std::optional<StoredSnmpSettings>& settings, CSNMPRegistry& registry,
                        int32_t& version, std::string& idFilePath) {
    if (!settings) return false;
    registry.m_nSNMPVersion = settings->version;
    registry.m_strIDFilePath = settings->idFilePath;
    version = registry.m_nSNMPVersion;
    idFilePath = registry.m_strIDFilePath;
    return true;
}

}  // namespace

bool ReadIniSettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath) {
    return TakeStoredSettings(ReadDriverIniSettings(registry.m_hLangLib), registry, version, idFilePath);
}

bool ReadRegistrySettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath) {
    return TakeStoredSettings(ReadRegistrySnmpSettings(registry.m_strRegKeyPath), registry, version, idFilePath);
}

bool ReadLastSelectedIDFilePath(CSNMPRegistry& registry, std::string& path) {
    platform::RegistryKey key;
    if (platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, registry.m_strRegKeyPath,
                                    platform::RegistryAccess::Read, key) != kErrorSuccess)
        return false;
    registry.m_strLastSelectedIDFilePath = ReadText(key, kLastSelectedIdFilePathValue);
    path = registry.m_strLastSelectedIDFilePath;
    return true;
}

bool VerifyIDFileWithDevice(const CSNMPRegistry& registry, const std::string& address) {
    if (address.empty()) return true;
    const std::string idFilePath = registry.ApplicationIdFilePath();
    if (!platform::PathExists(idFilePath)) return false;
    const std::optional<IdFileItems> items = DecryptIdFile(idFilePath);
    if (!items) return false;

    snmp::CDevSnmp request(kPrinterNameOid, kVerifyTimeoutSeconds, address.c_str(), snmp::kVersion3);
    if (registry.m_nCallerMode == api::kConfiguredCaller && ConfigurationUsesCallCommunity()) {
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

std::string ReadCommName() {
    const std::string fallback = snmp::DefaultReadCommunity();
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile) return kNoProfileCommunity;

    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    const api::LanguageLibrary language =
        api::LanguageLibrary::LoadFile(ModuleRelativePath(model ? model->GetLangDllPath() : std::string()));
    const std::string iniPath = DriverIniFile(language, *profile);
    if (!platform::PathExists(iniPath)) return fallback;

    const std::optional<std::string> user = ExpandedUserName();
    if (!user || !HasSection(iniPath, *user)) return fallback;
    const std::string community = ReadIniValue(kCommunityNameValue, iniPath);
    return community.empty() ? fallback : BoundedCommunity(community);
}

std::string ReadIniValue(std::string_view key, const std::string& path) {
    std::ifstream file(platform::FileSystemPath(path));
    if (!file) return {};
    for (std::string line; std::getline(file, line);) {
        if (line.find(key) == std::string::npos) continue;
        // A file written on Windows keeps its '\r' before the '\n'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        return equals == std::string::npos ? line : line.substr(equals + 1);
    }
    return {};
}

void SyncLastSelectedIDFile(int mode) {
    const CSNMPRegistry registry(api::CallContext::Instance().callerMode);
    const std::string application = registry.ApplicationIdFilePath();
    const std::string lastSelected = registry.LastSelectedIdFileCopyPath();
    switch (mode) {
        case kSyncRestoreApplicationFile:
            platform::CopyFileOver(lastSelected, application);
            break;
        case kSyncKeepApplicationFile:
            platform::CopyFileOver(application, lastSelected);
            break;
        case kSyncFirstCopy:
            if (!platform::PathExists(lastSelected)) platform::CopyFileOver(application, lastSelected);
            break;
        default:
            break;
    }
}

void RestoreIDFileSnapshot(const IdFileSnapshot& snapshot, bool idFileLoaded, void* owner) {
    if (!idFileLoaded) return;
    if (!EncryptIdFile(snapshot.idFilePath, snapshot.items)) {
        ReportIdFileNotGenerated(owner);
        return;
    }
    SyncLastSelectedIDFile(kSyncKeepApplicationFile);
}

}  // namespace store
