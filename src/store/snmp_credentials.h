// The SNMP credentials store: per calling application and per user, which
// SNMP versions to use, the SNMPv1/v2c read community and the SNMPv3 user
// credentials. The SNMPv3 user name, passwords and protocols exist only inside
// the application's encrypted ID file (id_file_cipher.h); what is stored in
// clear is the version choice, the paths of ID files and the read community.
//
// Driver callers (DriverModule) keep their values in the per-user INI file:
//   [SNMP]         SNMPVersion=<code>, IDFilePath=..., LastSelectedIDFilePath=...
//   [<USERNAME>]   SNMPCommunityName=...
// tool applications in their registry key (CSNMPRegistry::m_strRegKeyPath):
//   "SNMPVersion" (DWORD), "IDFilePath", "LastSelectedIDFilePath" (strings).
//
// Nothing is cached: every operation opens, reads or writes, and closes its
// store. Read failures leave the caller's values as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/language_library.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"

namespace store {

// Stored version codes.
inline constexpr int32_t kVersionCodeV1V2 = 1;
inline constexpr int32_t kVersionCodeV3 = 3;
inline constexpr int32_t kVersionCodeV1V2V3 = 13;
// Whether a stored code makes a run use SNMPv1/v2c, or SNMPv3.
inline bool VersionUsesV1(int32_t code) { return code == kVersionCodeV1V2 || code == kVersionCodeV1V2V3; }
inline bool VersionUsesV3(int32_t code) { return code == kVersionCodeV3 || code == kVersionCodeV1V2V3; }

// Names of the stored values.
inline constexpr const char* kSnmpSection = "SNMP";
inline constexpr const char* kSnmpVersionValue = "SNMPVersion";
inline constexpr const char* kIdFilePathValue = "IDFilePath";
inline constexpr const char* kLastSelectedIdFilePathValue = "LastSelectedIDFilePath";
inline constexpr const char* kCommunityNameValue = "SNMPCommunityName";
// The generic resource id whose value 1 gives a configured caller a read
// community of its own.
inline constexpr const char* kCommunityNameResource = "SNMPCOMMNAME";

// True when the loaded configuration sets "SNMPCOMMNAME" to 1: a configured
// caller's requests then carry the community of the current call.
bool ConfigurationUsesCallCommunity();
// The community of the current call (cut to kCommunityLimit) when the
// caller is a configured one, its configuration asks for it and the call
// has one; nullopt otherwise, and the request keeps its default.
std::optional<std::string> CallCommunityFor(int32_t callerMode);

// INI texts are read into buffers of this size (section-name lists too: a
// longer list is cut, and the sections past the cut are not seen).
inline constexpr uint32_t kIniReadBufferSize = 256;
// A read community is at most this many bytes; a longer one is cut at a
// character boundary when it is read or stored.
inline constexpr size_t kCommunityLimit = 259;
// `community` cut to kCommunityLimit bytes at a character boundary.
std::string BoundedCommunity(std::string community);

// The Printer-MIB printer name, asked to check an ID file against a device.
inline constexpr const char* kPrinterNameOid = "1.3.6.1.2.1.43.5.1.1.16.1";
inline constexpr int kVerifyTimeoutSeconds = 3;

// The access parameters of a discovery run. The passwords are wiped when the
// object goes away or is assigned over (IdFileItems does that).
struct SnmpCredentials {
    std::string readCommunity;
    int32_t version = 0;
    std::string idFilePath;
    // User name, passwords, tag and protocol codes: only ever filled from the
    // decrypted ID file (IdFileItems' defaults until then).
    IdFileItems idFile;
};

// The discovery dialog's copy of the application ID file, taken when it
// opens, so that leaving it can put the file back.
struct IdFileSnapshot {
    IdFileItems items;
    std::string idFilePath;
};

// An "SNMPVersion" text as a number: the leading decimal digits (after white
// space and an optional sign) as strtol reads them, 0 when there are none;
// values beyond the 32-bit range clamp to its ends.
int32_t ParseVersionCode(std::string_view text);

// One application's stored SNMP settings.
struct StoredSnmpSettings {
    int32_t version = 0;
    std::string idFilePath;
    std::string lastSelectedIdFilePath;
};

// The [SNMP] section of the driver INI file (paths from `language`);
// nullopt when the profile does not expand, the file does not exist or has
// no section named exactly "SNMP".
std::optional<StoredSnmpSettings> ReadDriverIniSettings(const api::LanguageLibrary& language);
// The values of the registry key `keyPath` under HKEY_CURRENT_USER; nullopt
// when the key does not open or holds no 32-bit "SNMPVersion". A path value
// that is missing or not a string reads as empty.
std::optional<StoredSnmpSettings> ReadRegistrySnmpSettings(const std::string& keyPath);

// The readers of a caller's locations; each returns true on success and then
// also sets the registry object's fields (m_nSNMPVersion, m_strIDFilePath,
// m_strLastSelectedIDFilePath). On failure the outputs stay as they were.
bool ReadIniSettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath);
bool ReadRegistrySettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath);
bool ReadLastSelectedIDFilePath(CSNMPRegistry& registry, std::string& path);

// True when the application ID file works against the device at `address`
// (an SNMPv3 GET of the printer name answers with a text that starts with a
// letter or digit); an empty address counts as verified. Sends a request, so
// it belongs on the caller's network only.
bool VerifyIDFileWithDevice(const CSNMPRegistry& registry, const std::string& address);

// The current user's read community from the driver INI file (the
// configuration's language library, beside this library, names it): the
// first "SNMPCommunityName" line of the file when the user has a section,
// else the default community; "NULL" when the profile does not expand.
std::string ReadCommName();

// The value of the first line of a file that contains `key` anywhere (case
// counts; sections are not looked at): what follows the line's first '=', or
// the whole line without one, without its line end. Empty when no line has
// the key or the file cannot be read.
std::string ReadIniValue(std::string_view key, const std::string& path);

// Copies between the application ID file A and its last-selected copy L of
// the current caller: mode 1 L over A, mode 2 A over L, mode 3 A to L only
// when L does not exist; other modes do nothing.
inline constexpr int kSyncRestoreApplicationFile = 1;
inline constexpr int kSyncKeepApplicationFile = 2;
inline constexpr int kSyncFirstCopy = 3;
void SyncLastSelectedIDFile(int mode);

// When `idFileLoaded`, writes the snapshot back to its path; a failure is
// reported with "Unable to Generate IDFIle" (owned by `owner`), a success
// also makes it the last-selected copy (mode 2).
void RestoreIDFileSnapshot(const IdFileSnapshot& snapshot, bool idFileLoaded, void* owner = nullptr);

}  // namespace store
