// The store operations of the SNMP settings dialog, on a plain record of the
// dialog's values: the dialog binds its controls to the record and calls
// these to read the stored settings when it opens and to write them on OK.
// Driver callers (DriverModule) use the INI forms, all others the registry
// forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "caller/caller.h"
#include "caller/language_library.h"

namespace store {

// Choices of the version radio group.
inline constexpr int32_t kRadioV1V2 = 0;
inline constexpr int32_t kRadioV3 = 1;
inline constexpr int32_t kRadioV1V2V3 = 2;

// Choices of the SNMPv3 radio group.
inline constexpr int32_t kV3OptionIdFile = 0;
inline constexpr int32_t kV3OptionUserPassword = 1;

struct SnmpSettingsValues {
    // The version radio group (kRadio...).
    int32_t m_nSNMPVersion = kRadioV1V2;
    // The SNMPv3 radio group (kV3Option...).
    int32_t m_nSNMPV3Option = kV3OptionIdFile;
    // The stored "IDFilePath"; after generation the application ID file.
    std::string m_strIDFilePath;
    // The chosen ID file.
    std::string m_strIDFile;
    // The caller allows the combined choice.
    bool m_bV3Allowed = false;
    // Who calls the dialog.
    caller::Caller m_caller;
    // The caller's settings key (relative to HKEY_CURRENT_USER) and its
    // application ID file (ID-file base + ".id").
    std::string m_strRegKeyPath;
    std::string m_strAppIDFilePath;
    // The SNMPv1/v2c read community.
    std::string m_strCommunity;
};

// The stored code of a version radio choice: 1, 3 or 13; any other choice
// gives 1.
int32_t VersionCodeOfRadio(int32_t radio);

// Fills m_strRegKeyPath and m_strAppIDFilePath for m_caller.
void ComputeSettingsLocations(SnmpSettingsValues& values);

// Each returns true on success. The writers also update m_strIDFile as the
// stored "LastSelectedIDFilePath" needs it; the readers change nothing when
// they fail. `language` is the dialog's language library (the INI file's
// folder and name).
bool WriteToIni(SnmpSettingsValues& values, const caller::LanguageLibrary& language);
bool WriteToRegistry(SnmpSettingsValues& values);
bool ReadFromIni(SnmpSettingsValues& values, const caller::LanguageLibrary& language);
bool ReadFromRegistry(SnmpSettingsValues& values);

// Stores the current user's read community in the driver INI file (section
// [USERNAME]) or at a registry key under HKEY_CURRENT_USER; a community over
// 259 bytes is cut at a character boundary. Failures are not reported.
void WriteCommNameToIni(const std::string& community, const caller::LanguageLibrary& language);
void WriteCommNameToRegistry(const std::string& keyPath, const std::string& community);
// Puts back `community` as the current user's read community in the driver
// INI file, for a configured caller that keeps one of its own (the only
// caller whose community the SNMP settings dialog changes). Any other caller
// reads the default community, which must not become the user's own.
void WriteBackOwnCommunity(const std::string& community, const caller::Caller& caller,
                           const caller::LanguageLibrary& language);

// The read community stored at a registry key under HKEY_CURRENT_USER by
// WriteCommNameToRegistry; nullopt when there is none.
std::optional<std::string> ReadCommNameFromRegistry(const std::string& keyPath);

}  // namespace store
