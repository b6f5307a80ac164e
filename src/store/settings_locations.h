// Where each calling application keeps its SNMP settings: the driver callers
// in the per-user INI file, the tool applications in a registry key under
// HKEY_CURRENT_USER, and each of them its own SNMPv3 ID file below the user
// profile folder. The locations come from the caller mode, the configuration's
// module key and path strings of the language library; nothing here reads or
// writes the values themselves (snmp_credentials.h does).
//
// Registry paths keep their '\' separators. File paths are built with '\'
// too, as the language strings give them, and become file-system paths only
// where they reach the file system (the platform functions turn them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "caller/caller.h"
#include "caller/language_library.h"

namespace store {

// Path texts are built in buffers of this many bytes: at most one byte less
// of text, cut at a character boundary.
inline constexpr size_t kPathBufferSize = 260;
// Language strings of the locations are read up to this many bytes.
inline constexpr int kPathStringLimit = 255;

// Language strings of the locations.
inline constexpr unsigned kSnmpSettingsKeyString = 139;
inline constexpr unsigned kContactBrowserFolderString = 214;
inline constexpr unsigned kScannerFolderString = 216;
inline constexpr unsigned kJobWatchFolderString = 217;
inline constexpr unsigned kBackupFolderString = 218;
inline constexpr unsigned kFileFetcherFolderString = 222;
inline constexpr unsigned kPrinterFolderString = 223;
inline constexpr unsigned kDriverIniFolderString = 226;
inline constexpr unsigned kDriverIniFileString = 227;

// Generic resource ids of the configuration that name location strings.
inline constexpr const char* kJobWatchRegPathResource = "JOBWATCH_REG_PATH";
inline constexpr const char* kZn3RegBaseResource = "ZN3_REG_BASE";

inline constexpr const char* kIdFileExtension = ".id";
// Appended to the ID-file base, without a separator, for the last-selected
// copy.
inline constexpr const char* kLastSelectedIdFileSuffix = "LastselectedIDfile.id";

// True for the callers that keep their settings in the INI file: a
// configured caller whose module key is "WIA", "PD" or "FAX", and the legacy
// discovery callers 141 and 163.
bool DriverModule(const caller::Caller& caller);

// The expanded USERPROFILE, or nullopt when it does not fit a path buffer.
std::optional<std::string> ExpandedUserProfile();
// The expanded USERNAME, or nullopt when it does not fit a path buffer.
std::optional<std::string> ExpandedUserName();

// The driver INI file's folder (profile + string 226) and the file itself
// (profile + string 226 + string 227), joined without separators.
std::string DriverIniFolder(const caller::LanguageLibrary& language, const std::string& userProfile);
std::string DriverIniFile(const caller::LanguageLibrary& language, const std::string& userProfile);

// path + '\' + component, limited to a path buffer.
std::string AppendPathComponent(std::string_view path, std::string_view component);
// The folder of the library's own module file + '\' + name; the private
// module folder + '\' + name instead when the file is only there (for a ".dll"
// name, or its ".so" twin, as the module search tries it).
std::string ModuleRelativePath(std::string_view name);
// A data file of the library (the help file): where ModuleRelativePath finds
// it, else in the installation's data folder when the file is only there.
std::string DataFileRelativePath(std::string_view name);

// The registry key, under HKEY_CURRENT_USER, of a configured tool
// application's read community: the string of its "ZN3_REG_BASE" id, '\' and
// its module key's subkey; empty for module keys without one and without a
// configuration. Loads the caller's language library itself.
std::string GetCommNameKeyPath(const caller::Caller& caller);

// The locations of one caller, computed when the object is made. The language
// library stays loaded for the object's lifetime, for the readers that need
// its strings.
class CSNMPRegistry {
public:
    explicit CSNMPRegistry(const caller::Caller& caller);
    virtual ~CSNMPRegistry() = default;
    CSNMPRegistry(const CSNMPRegistry&) = delete;
    CSNMPRegistry& operator=(const CSNMPRegistry&) = delete;

    // Fills m_strRegKeyPath and m_strIDFileBase for m_caller.
    void BuildPaths();

    // m_strIDFileBase + ".id".
    std::string ApplicationIdFilePath() const;
    // m_strIDFileBase + "LastselectedIDfile.id".
    std::string LastSelectedIdFileCopyPath() const;

    // Filled by the readers (snmp_credentials.h).
    int32_t m_nSNMPVersion = 0;
    std::string m_strIDFilePath;
    caller::LanguageLibrary m_hLangLib;
    const caller::Caller m_caller;
    // Relative to HKEY_CURRENT_USER.
    std::string m_strRegKeyPath;
    // Without extension.
    std::string m_strIDFileBase;
    // Filled by ReadLastSelectedIDFilePath.
    std::string m_strLastSelectedIDFilePath;

private:
    void BuildLegacyPaths();
    void BuildConfiguredPaths();
};

}  // namespace store
