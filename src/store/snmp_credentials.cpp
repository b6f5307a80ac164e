#include "store/snmp_credentials.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"

namespace store {

using platform::win32::kErrorSuccess;

std::vector<snmp::SnmpVersion> RunVersions(int32_t code) {
    std::vector<snmp::SnmpVersion> versions;
    if (VersionUsesV1(code)) versions.push_back(snmp::SnmpVersion::V1);
    if (VersionUsesV3(code)) versions.push_back(snmp::SnmpVersion::V3);
    return versions;
}

bool HasIniSection(const std::string& iniPath, std::string_view name) {
    char names[kIniReadBufferSize] = {};
    platform::GetPrivateProfileSectionNames(names, sizeof names, iniPath);
    for (const char* at = names; at < names + sizeof names && *at != '\0'; at += std::strlen(at) + 1) {
        if (name == at) return true;
    }
    return false;
}

namespace {

std::string ReadIniText(const char* section, const char* key, const std::string& iniPath) {
    char value[kIniReadBufferSize] = {};
    platform::GetPrivateProfileString(section, key, "", value, sizeof value, iniPath);
    return value;
}

// Four bytes, low byte first, whatever type the value was stored with, as a
// query with a 4-byte buffer gives them: a shorter value fills the low bytes
// (the rest stay 0), a longer one does not fit and counts as missing. A text
// thus reads as its character codes, which no digit text makes 1, 3 or 13, so
// it goes on as an unknown version code.
std::optional<int32_t> ReadFourBytes(const platform::RegistryKey& key, const char* name) {
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    if (key.QueryValue(name, nullptr, bytes, &size) != kErrorSuccess) return std::nullopt;
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// A string value of any string type, asked for its size first, up to its
// first zero: an expandable text stays unexpanded, a list gives its first
// item. Empty when it is missing or not a string.
std::string ReadText(const platform::RegistryKey& key, const char* name) {
    uint32_t type = platform::kRegNone;
    uint32_t size = 0;
    if (key.QueryValue(name, &type, nullptr, &size) != kErrorSuccess || size == 0) return {};
    if (type != platform::kRegSz && type != platform::kRegExpandSz && type != platform::kRegMultiSz)
        return {};
    std::vector<uint8_t> data(size);
    if (key.QueryValue(name, &type, data.data(), &size) != kErrorSuccess) return {};
    const auto* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, ::strnlen(text, size));
}

}  // namespace

void PopulateV3FromIdFile(snmp::CDevSnmp& request, const IdFileItems& items, int attempts) {
    request.PopulateV3Parameters("", items.privPassword.c_str(), items.user.c_str(),
                                 items.authPassword.c_str(), items.tag.c_str(), "", snmp::kSecurityModelUsm,
                                 snmp::SecurityLevelForPrivacy(items.privProtocol), attempts,
                                 items.authProtocol, items.privProtocol);
}

int32_t ParseVersionCode(std::string_view text) {
    const std::string copy(text);
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::optional<StoredSnmpSettings> ReadDriverIniSettings(const caller::LanguageLibrary& language) {
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile) return std::nullopt;
    const std::string iniPath = DriverIniFile(language, *profile);
    if (!platform::PathExists(iniPath) || !HasIniSection(iniPath, kSnmpSection)) return std::nullopt;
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
    const std::optional<int32_t> version = ReadFourBytes(key, kSnmpVersionValue);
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
    return TakeStoredSettings(ReadRegistrySnmpSettings(registry.m_strRegKeyPath), registry, version,
                              idFilePath);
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

}  // namespace store
