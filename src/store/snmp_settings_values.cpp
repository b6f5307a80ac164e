#include "store/snmp_settings_values.h"

#include <cstring>
#include <optional>

#include "caller/caller.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"

namespace store {

namespace {

using platform::win32::kErrorSuccess;

// An empty value still writes the key, with empty text. Deleting a key takes a null pointer, which
// this helper cannot pass.
bool WriteIni(const char* section, const char* key, const std::string& value, const std::string& iniPath) {
    return platform::WritePrivateProfileString(section, key, value.c_str(), iniPath);
}

// The version radio and the ID-file path for a stored code: the combined
// choice falls back to v1/v2 alone, without the ID file, when the caller does
// not allow SNMPv3.
void TakeStoredVersion(SnmpSettingsValues& values, int32_t code) {
    if (code == kVersionCodeV3) {
        values.m_nSNMPVersion = kRadioV3;
    } else if (code == kVersionCodeV1V2V3 && values.m_bV3Allowed) {
        values.m_nSNMPVersion = kRadioV1V2V3;
    } else {
        // Unknown codes land here too: a 0 parsed from text without digits selects v1/v2 and keeps
        // the ID-file path. Only a 13 that is not allowed loses the path.
        values.m_nSNMPVersion = kRadioV1V2;
        if (code == kVersionCodeV1V2V3) values.m_strIDFilePath.clear();
    }
}

}  // namespace

int32_t VersionCodeOfRadio(int32_t radio) {
    switch (radio) {
        case kRadioV3:
            return kVersionCodeV3;
        case kRadioV1V2V3:
            return kVersionCodeV1V2V3;
        // A radio value outside the known ones is stored as 1, so the writers put no code but 1, 3
        // or 13 into a store.
        default:
            return kVersionCodeV1V2;
    }
}

void ComputeSettingsLocations(SnmpSettingsValues& values) {
    const CSNMPRegistry locations(values.m_caller);
    values.m_strRegKeyPath = locations.m_strRegKeyPath;
    values.m_strAppIDFilePath = locations.ApplicationIdFilePath();
}

bool WriteToIni(SnmpSettingsValues& values, const caller::LanguageLibrary& language) {
    const int32_t code = VersionCodeOfRadio(values.m_nSNMPVersion);
    // Without a profile folder the paths would point at the root.
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile || !platform::CreateFolderPath(DriverIniFolder(language, *profile))) return false;
    const std::string iniPath = DriverIniFile(language, *profile);
    platform::CreateEmptyFile(iniPath);

    // A null key removes the whole [SNMP] section, so no value of an earlier save survives next to
    // the new ones. Other sections, such as the user's with the community, stay.
    bool written = platform::WritePrivateProfileString(kSnmpSection, nullptr, nullptr, iniPath);
    // The call stands to the left of && so that it runs even after an earlier failure; the other
    // way round, one failed write would skip those that follow.
    written = WriteIni(kSnmpSection, kSnmpVersionValue, std::to_string(code), iniPath) && written;
    if (values.m_nSNMPV3Option == kV3OptionUserPassword) {
        written = WriteIni(kSnmpSection, kIdFilePathValue, values.m_strIDFilePath, iniPath) && written;
        // Both INI values name the same file in this branch, and the caller's object is changed to
        // match.
        values.m_strIDFile = values.m_strIDFilePath;
        written =
            WriteIni(kSnmpSection, kLastSelectedIdFilePathValue, values.m_strIDFile, iniPath) && written;
    } else {
        // Take m_strIDFile = S, m_strAppIDFilePath = A and m_strIDFilePath = P. If A exists,
        // IDFilePath gets A and LastSelectedIDFilePath gets S; if it does not, both get P. If S is
        // empty and A exists, both are written empty.
        const bool applicationFileExists = platform::PathExists(values.m_strAppIDFilePath);
        const std::string idFilePath = values.m_strIDFile.empty() ? std::string()
                                       : applicationFileExists    ? values.m_strAppIDFilePath
                                                                  : values.m_strIDFilePath;
        written = WriteIni(kSnmpSection, kIdFilePathValue, idFilePath, iniPath) && written;
        const std::string& lastSelected = applicationFileExists ? values.m_strIDFile : values.m_strIDFilePath;
        written = WriteIni(kSnmpSection, kLastSelectedIdFilePathValue, lastSelected, iniPath) && written;
    }
    return written;
}

bool WriteToRegistry(SnmpSettingsValues& values) {
    const int32_t code = VersionCodeOfRadio(values.m_nSNMPVersion);
    // Computing from m_nCallerMode also replaces m_strAppIDFilePath; a caller that filled in the
    // key path keeps its own values for both.
    if (values.m_strRegKeyPath.empty()) ComputeSettingsLocations(values);
    platform::RegistryKey key;
    if (platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, values.m_strRegKeyPath, key) !=
        kErrorSuccess)
        return false;
    bool written = key.SetDword(kSnmpVersionValue, static_cast<uint32_t>(code)) == kErrorSuccess;
    // For code 1 the two path values are not written, so paths from an earlier SNMPv3 choice stay
    // in the key. WriteToIni differs, as it clears its section first.
    if (code == kVersionCodeV3 || code == kVersionCodeV1V2V3) {
        if (values.m_nSNMPV3Option == kV3OptionUserPassword) {
            written = key.SetString(kIdFilePathValue, values.m_strIDFilePath) == kErrorSuccess && written;
            values.m_strIDFile = values.m_strIDFilePath;
        } else {
            written = key.SetString(kIdFilePathValue, values.m_strAppIDFilePath) == kErrorSuccess && written;
        }
        written = key.SetString(kLastSelectedIdFilePathValue, values.m_strIDFile) == kErrorSuccess && written;
    }
    key.Close();
    return written;
}

bool ReadFromIni(SnmpSettingsValues& values, const caller::LanguageLibrary& language) {
    const std::optional<StoredSnmpSettings> stored = ReadDriverIniSettings(language);
    if (!stored) return false;
    values.m_strIDFilePath = stored->idFilePath;
    values.m_strIDFile = stored->lastSelectedIdFilePath;
    // Has to follow the path assignment, because it may clear the path, and precede the option
    // below, which depends on whether the path is empty.
    TakeStoredVersion(values, stored->version);
    values.m_nSNMPV3Option = values.m_strIDFilePath.empty() ? kV3OptionUserPassword : kV3OptionIdFile;
    if (values.m_nSNMPVersion == kRadioV1V2) values.m_nSNMPV3Option = kV3OptionIdFile;
    return true;
}

bool ReadFromRegistry(SnmpSettingsValues& values) {
    const std::optional<StoredSnmpSettings> stored = ReadRegistrySnmpSettings(values.m_strRegKeyPath);
    if (!stored) return false;
    values.m_strIDFilePath = stored->idFilePath;
    values.m_strIDFile = stored->lastSelectedIdFilePath;
    TakeStoredVersion(values, stored->version);
    values.m_nSNMPV3Option = values.m_strIDFilePath.empty() ? kV3OptionIdFile : kV3OptionUserPassword;
    return true;
}

void WriteCommNameToIni(const std::string& community, const caller::LanguageLibrary& language) {
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile) return;
    const std::string folder = DriverIniFolder(language, *profile);
    if (!platform::FolderExists(folder) && !platform::CreateFolder(folder)) return;
    const std::optional<std::string> user = ExpandedUserName();
    // The user name is the section name, so without it there is nowhere to write.
    if (!user) return;
    const std::string iniPath = DriverIniFile(language, *profile);
    // The null value deletes the old entry first, so if the next write fails, no earlier community
    // is left to be read.
    platform::WritePrivateProfileString(user->c_str(), kCommunityNameValue, nullptr, iniPath);
    WriteIni(user->c_str(), kCommunityNameValue, BoundedCommunity(community), iniPath);
}

void WriteCommNameToRegistry(const std::string& keyPath, const std::string& community) {
    platform::RegistryKey key;
    // Creates the key when it does not exist yet. A failure here is not reported to the caller.
    if (platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, keyPath, key) != kErrorSuccess)
        return;
    key.SetString(kCommunityNameValue, BoundedCommunity(community));
    key.Close();
}

void WriteBackOwnCommunity(const std::string& community, const caller::Caller& caller,
                           const caller::LanguageLibrary& language) {
    if (!caller.UsesCallCommunity()) return;
    WriteCommNameToIni(community, language);
}

// A missing key or value gives nullopt, while a value that is present but empty gives an empty
// string, so callers can tell the two apart.
std::optional<std::string> ReadCommNameFromRegistry(const std::string& keyPath) {
    platform::RegistryKey key;
    platform::RegistryValue value;
    if (platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, keyPath,
                                    platform::RegistryAccess::Read, key) != kErrorSuccess ||
        key.GetValue(kCommunityNameValue, value) != kErrorSuccess)
        return std::nullopt;
    // A REG_SZ carries its terminating NUL.
    std::string text(value.data.begin(), value.data.end());
    // Cuts at the first zero: the seven bytes of "public" with its terminator become six
    // characters. The string supplies a zero of its own at the end, so the length is also found
    // for data stored without one.
    text.resize(std::strlen(text.c_str()));
    return text;
}

}  // namespace store
