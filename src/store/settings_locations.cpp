#include "store/settings_locations.h"

#include <array>
#include <span>

#include "caller/caller.h"
#include "config/discovery_module.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "platform/text_encoding.h"

namespace store {

namespace {

// A subkey below the settings key, joined with '\'.
struct NamedSubkey {
    const char* moduleKey;
    const char* subkey;
};

// Legacy callers, by caller mode: the folder fragment F (appended twice to
// the ID-file base) and the key below string 139; a null subkey appends F to
// the key instead.
struct LegacyLocation {
    std::array<int32_t, 4> callerModes;  // unused places are 0
    unsigned fragment;
    const char* subkey;
};

constexpr LegacyLocation kLegacyLocations[] = {
    {{129, 143, 162}, kFileFetcherFolderString, "RTV"},
    {{130, 144, 154}, kJobWatchFolderString, "ZN-JobWatch"},
    {{132, 146, 152}, kContactBrowserFolderString, "Contact Browser"},
    {{133, 147, 153}, kBackupFolderString, "VLT"},
    {{134, 148, 155, 166}, kScannerFolderString, nullptr},
    {{141, 163}, kPrinterFolderString, nullptr},
};

// Configured callers whose settings key is a subkey of string 139; the
// driver callers append their fragment instead.
constexpr NamedSubkey kConfiguredSettingsKeys[] = {
    {"VLTR", "VLT"},     {"ImageSource", "IMS"},      {"FileFetcher", "RTV"},
    {"PUL", "ScanPull"}, {"JOBWATCH", "ZN-JobWatch"}, {"CRW", "Contact Browser"},
    {"Setup", "Setup"},
};
constexpr const char* kDriverModuleKeys[] = {"FAX", "WIA", "PD"};

// Configured callers with a read community of their own, below the string of
// "ZN3_REG_BASE".
constexpr NamedSubkey kCommunityKeys[] = {
    {"ImageSource", "IMS"}, {"CRW", "Contact Browser"}, {"VLTR", "VLT"},
    {"FileFetcher", "RTV"}, {"PUL", "ScanPull"},        {"JOBWATCH", "ZN-JobWatch\\DeviceFinder"},
    {"Setup", "Setup"},
};

// Appends to a path text kept in a path buffer: what does not fit is cut off
// at a character boundary.
void AppendBounded(std::string& path, std::string_view text) {
    // The append may overshoot for a moment; the cut then applies to the whole path, not just to
    // the new text. With 250 bytes in the path and 20 to add, the 270 bytes come down to 259, or
    // slightly fewer when a character straddles the limit.
    path.append(text);
    path.resize(platform::Utf8CutLength(path, kPathBufferSize - 1));
}

std::string PathString(const caller::LanguageLibrary& language, unsigned id) {
    return language.String(id, kPathStringLimit + 1);
}

// The comparison is exact and case-sensitive: "PUL" gives "ScanPull", "pul" gives null. The result
// points at a string literal of the table, so it stays valid after the lookup. Null means the key
// has no row, and each caller decides what that implies.
const char* FindSubkey(std::span<const NamedSubkey> table, std::string_view moduleKey) {
    for (const NamedSubkey& row : table) {
        if (moduleKey == row.moduleKey) return row.subkey;
    }
    return nullptr;
}

bool IsDriverModuleKey(std::string_view moduleKey) {
    for (const char* key : kDriverModuleKeys) {
        if (moduleKey == key) return true;
    }
    return false;
}

const LegacyLocation* FindLegacyLocation(int32_t callerMode) {
    for (const LegacyLocation& row : kLegacyLocations) {
        for (int32_t mode : row.callerModes) {
            // Rows with fewer than four modes are padded with 0. Without the first test, a caller
            // mode of 0 would match the padding of the first row and get that row's locations.
            if (mode != 0 && mode == callerMode) return &row;
        }
    }
    return nullptr;
}

std::optional<std::string> ExpandedVariable(const char* reference) {
    return platform::ExpandEnvironment(reference, kPathBufferSize);
}

// Whether a path names a file, or a ".dll" path whose ".so" twin is one.
bool ModuleFileExists(const std::string& path) {
    if (platform::PathExists(path)) return true;
    const std::optional<std::string> soName = platform::SoNameOfDll(path);
    return soName && platform::PathExists(*soName);
}

}  // namespace

bool DriverModule(const caller::Caller& caller) {
    if (!caller.IsConfigured()) return caller.IsLegacyDiscovery();
    return caller.HasConfiguration() && IsDriverModuleKey(caller.moduleKey());
}

std::optional<std::string> ExpandedUserProfile() {
    return ExpandedVariable("%USERPROFILE%");
}

std::optional<std::string> ExpandedUserName() {
    return ExpandedVariable("%USERNAME%");
}

std::string DriverIniFolder(const caller::LanguageLibrary& language, const std::string& userProfile) {
    std::string folder = userProfile;
    // Adds no separator, so one that is needed has to come from the language string itself.
    AppendBounded(folder, PathString(language, kDriverIniFolderString));
    return folder;
}

std::string DriverIniFile(const caller::LanguageLibrary& language, const std::string& userProfile) {
    std::string file = DriverIniFolder(language, userProfile);
    AppendBounded(file, PathString(language, kDriverIniFileString));
    return file;
}

std::string AppendPathComponent(std::string_view path, std::string_view component) {
    std::string joined(path);
    AppendBounded(joined, "\\");
    AppendBounded(joined, component);
    return joined;
}

std::string ModuleRelativePath(std::string_view name) {
    const std::string beside = AppendPathComponent(platform::OwnModuleFolder(), name);
    if (ModuleFileExists(beside)) return beside;
    const std::string privateFolder = platform::PrivateModuleFolder();
    if (privateFolder.empty()) return beside;
    std::string installed = AppendPathComponent(privateFolder, name);
    // When neither place has the file, the path beside the library is returned all the same, so a
    // result is no proof that the file exists.
    return ModuleFileExists(installed) ? installed : beside;
}

std::string DataFileRelativePath(std::string_view name) {
    std::string found = ModuleRelativePath(name);
    // The test is repeated because ModuleRelativePath may return a path that does not exist, or a
    // ".dll" name of which only the ".so" twin does. Here the exact name has to exist before the
    // search stops.
    if (platform::PathExists(found)) return found;
    const std::string dataFolder = platform::SharedDataFolder();
    if (dataFolder.empty()) return found;
    std::string shared = AppendPathComponent(dataFolder, name);
    return platform::PathExists(shared) ? shared : found;
}

std::string GetCommNameKeyPath(const caller::Caller& caller) {
    if (!caller.HasConfiguration()) return {};
    const char* subkey = FindSubkey(kCommunityKeys, caller.moduleKey());
    if (!subkey) return {};
    const caller::LanguageLibrary language = caller.LoadLanguageLibrary();
    const int32_t baseId = caller.ResId(kZn3RegBaseResource);
    std::string path = baseId < 0 ? std::string() : PathString(language, static_cast<unsigned>(baseId));
    AppendBounded(path, "\\");
    AppendBounded(path, subkey);
    return path;
}

CSNMPRegistry::CSNMPRegistry(const caller::Caller& caller) : m_caller(caller) {
    BuildPaths();
}

void CSNMPRegistry::BuildPaths() {
    m_hLangLib = m_caller.LoadLanguageLibrary();
    m_strRegKeyPath = PathString(m_hLangLib, kSnmpSettingsKeyString);
    m_strIDFileBase = ExpandedUserProfile().value_or(std::string());
    if (!m_caller.IsConfigured()) {
        BuildLegacyPaths();
    } else {
        BuildConfiguredPaths();
    }
}

void CSNMPRegistry::BuildLegacyPaths() {
    const LegacyLocation* row = FindLegacyLocation(m_caller.mode());
    if (!row) return;
    const std::string fragment = PathString(m_hLangLib, row->fragment);
    AppendBounded(m_strIDFileBase, fragment);
    AppendBounded(m_strIDFileBase, fragment);
    if (row->subkey) {
        m_strRegKeyPath = AppendPathComponent(m_strRegKeyPath, row->subkey);
    } else {
        AppendBounded(m_strRegKeyPath, fragment);
    }
}

void CSNMPRegistry::BuildConfiguredPaths() {
    if (!m_caller.HasConfiguration()) return;
    // Ids are positive; 0 is how a configuration says "none".
    const int32_t fragmentId = m_caller.ResId(kJobWatchRegPathResource);
    if (fragmentId <= 0) return;
    const std::string fragment = PathString(m_hLangLib, static_cast<unsigned>(fragmentId));
    AppendBounded(m_strIDFileBase, fragment);
    AppendBounded(m_strIDFileBase, fragment);

    const std::string& moduleKey = m_caller.moduleKey();
    if (IsDriverModuleKey(moduleKey)) {
        AppendBounded(m_strRegKeyPath, fragment);
    } else if (const char* subkey = FindSubkey(kConfiguredSettingsKeys, moduleKey)) {
        m_strRegKeyPath = AppendPathComponent(m_strRegKeyPath, subkey);
    }
}

std::string CSNMPRegistry::ApplicationIdFilePath() const {
    // The ending is added without the path-buffer cut, so it is kept whole: a base of 259 bytes
    // gives a path of 262.
    return m_strIDFileBase + kIdFileExtension;
}

std::string CSNMPRegistry::LastSelectedIdFileCopyPath() const {
    return m_strIDFileBase + kLastSelectedIdFileSuffix;
}

}  // namespace store
