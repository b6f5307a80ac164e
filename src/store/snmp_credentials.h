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
// store. Read failures leave the caller's values as they were. The community
// rules are in community.h, the ID-file copies in id_file_sync.h and the check
// of an ID file against a device in id_file_check.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller/language_library.h"
#include "snmp/snmp_version.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"

namespace snmp {
class CDevSnmp;
}

namespace store {

// Stored version codes.
inline constexpr int32_t kVersionCodeV1V2 = 1;
inline constexpr int32_t kVersionCodeV3 = 3;
inline constexpr int32_t kVersionCodeV1V2V3 = 13;
// Whether a stored code makes a run use SNMPv1/v2c, or SNMPv3.
inline bool VersionUsesV1(int32_t code) {
    return code == kVersionCodeV1V2 || code == kVersionCodeV1V2V3;
}
inline bool VersionUsesV3(int32_t code) {
    return code == kVersionCodeV3 || code == kVersionCodeV1V2V3;
}
// The versions a stored code makes a run use, in the order it uses them:
// 1 SNMPv1, 3 SNMPv3, 13 SNMPv1 then SNMPv3; any other code none.
std::vector<snmp::SnmpVersion> RunVersions(int32_t code);

// Names of the stored values.
inline constexpr const char* kSnmpSection = "SNMP";
inline constexpr const char* kSnmpVersionValue = "SNMPVersion";
inline constexpr const char* kIdFilePathValue = "IDFilePath";
inline constexpr const char* kLastSelectedIdFilePathValue = "LastSelectedIDFilePath";

// INI texts are read into buffers of this size (section-name lists too: a
// longer list is cut, and the sections past the cut are not seen).
inline constexpr uint32_t kIniReadBufferSize = 256;
// True when the INI file has a section named exactly `name` among the
// section names that fit one read buffer.
bool HasIniSection(const std::string& iniPath, std::string_view name);

// Gives `request` the SNMPv3 user of an ID file: its user name, passwords,
// tag and protocols, the USM security model at the level its privacy
// protocol asks for, the agent's default context, and `attempts` tries
// (1: no retry).
void PopulateV3FromIdFile(snmp::CDevSnmp& request, const IdFileItems& items, int attempts);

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
std::optional<StoredSnmpSettings> ReadDriverIniSettings(const caller::LanguageLibrary& language);
// The values of the registry key `keyPath` under HKEY_CURRENT_USER; nullopt
// when the key does not open or its "SNMPVersion" is missing or longer than
// four bytes. "SNMPVersion" is read as four bytes whatever its type (a shorter
// value fills the low bytes), so a text gives its character codes, no known
// code. A path value of any string type reads up to its first zero,
// unexpanded; one that is missing or not a string reads as empty.
std::optional<StoredSnmpSettings> ReadRegistrySnmpSettings(const std::string& keyPath);

// The readers of a caller's locations; each returns true on success and then
// also sets the registry object's fields (m_nSNMPVersion, m_strIDFilePath,
// m_strLastSelectedIDFilePath). On failure the outputs stay as they were.
bool ReadIniSettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath);
bool ReadRegistrySettings(CSNMPRegistry& registry, int32_t& version, std::string& idFilePath);
bool ReadLastSelectedIDFilePath(CSNMPRegistry& registry, std::string& path);

}  // namespace store
