// Where each caller keeps its SNMP settings: the registry key and ID file of
// every legacy caller mode and configured module key, the community key of
// the tool applications, and which callers count as drivers.
#include "store/settings_locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "platform/module_loader.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using store::CSNMPRegistry;
using testing_support::ScopedEnv;

// Named with the .so suffix and handed to the language library loader by Configure. The texts
// below must match what this library holds, or the expected paths no longer line up.
constexpr const char* kTestLanguage = "TestStoreStrings.so";
// Texts of the test language library.
const std::string kTestSettingsKey = "Software\\StoreTest\\SNMP";
const std::string kTestFragment = "\\Fragment";
const std::string kTestCommunityBase = "Software\\StoreTest\\Base";
// String ids inside the test library. Configure stores them under the generic id names, so the
// code under test goes from name to number to text: JOBWATCH_REG_PATH to 501 to "\Fragment".
constexpr int32_t kTestFragmentId = 501;
constexpr int32_t kTestCommunityBaseId = 502;

// The model is one process-wide instance, so whatever a test writes through this reference stays
// until Reset runs.
LDDM::CDiscoveryModule& Model() {
    return *LDDM::CDiscoveryModule::GetInstance();
}

class LocationsTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps a test independent of what ran before it and leaves nothing
    // behind for what runs next.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() { testing_support::ResetSharedCallState(); }
    // A configured caller: its module key, language library and the generic
    // ids that name location strings (nullopt: the id is absent).
    static void Configure(const std::string& moduleKey, std::optional<int32_t> fragmentId = kTestFragmentId,
                          const std::string& language = kTestLanguage) {
        Reset();
        Model().m_strModuleKey = moduleKey;
        Model().m_strLangDllPath = language;
        if (fragmentId) Model().m_genericResIDs.SetAt("JOBWATCH_REG_PATH", *fragmentId);
        Model().m_genericResIDs.SetAt("ZN3_REG_BASE", kTestCommunityBaseId);
        testing_support::CallAs(caller::kConfiguredCaller);
    }
    // A text of the default language library, which legacy callers use.
    static std::string DefaultString(unsigned id) {
        return caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary).String(id);
    }

    // The declaration order matters: profile is built from dir, and userProfile from profile.
    // Destruction runs in reverse, so the environment guard ends before the directory object does.
    testing_support::TempDir dir;
    const std::string profile = dir.File("profile");
    ScopedEnv userProfile{"USERPROFILE", profile};
};

TEST_F(LocationsTest, LegacyCallersByCallerMode) {
    struct Row {
        std::vector<int32_t> callerModes;
        std::optional<unsigned> fragment;  // nullopt: no fragment
        std::string keyBelowSettings;      // empty: the fragment is appended instead
    };
    const std::vector<Row> rows = {
        {{129, 143, 162}, 222, "\\RTV"},
        {{130, 144, 154}, 217, "\\ZN-JobWatch"},
        {{132, 146, 152}, 214, "\\Contact Browser"},
        {{133, 147, 153}, 218, "\\VLT"},
        {{134, 148, 155, 166}, 216, ""},
        {{141, 163}, 223, ""},
        {{131, 0, 128, 142, 164, 167, -2}, std::nullopt, ""},
    };
    // A configuration does not change what legacy callers get.
    Configure("FAX");
    const std::string settingsKey = DefaultString(139);
    ASSERT_FALSE(settingsKey.empty());
    for (const Row& row : rows) {
        const std::string fragment = row.fragment ? DefaultString(*row.fragment) : "";
        ASSERT_EQ(fragment.empty(), !row.fragment);
        for (int32_t mode : row.callerModes) {
            SCOPED_TRACE(mode);
            const CSNMPRegistry registry(testing_support::CallerOf(mode));
            EXPECT_EQ(registry.m_caller.mode(), mode);
            EXPECT_EQ(registry.m_strIDFileBase, profile + fragment + fragment);
            EXPECT_EQ(registry.m_strRegKeyPath,
                      settingsKey + (row.keyBelowSettings.empty() ? fragment : row.keyBelowSettings));
        }
    }
}

TEST_F(LocationsTest, ConfiguredCallersByModuleKey) {
    struct Row {
        const char* moduleKey;
        std::string settingsKey;
    };
    const std::vector<Row> rows = {
        {"FAX", kTestSettingsKey + kTestFragment},
        {"WIA", kTestSettingsKey + kTestFragment},
        {"PD", kTestSettingsKey + kTestFragment},
        {"VLTR", kTestSettingsKey + "\\VLT"},
        {"ImageSource", kTestSettingsKey + "\\IMS"},
        {"FileFetcher", kTestSettingsKey + "\\RTV"},
        {"PUL", kTestSettingsKey + "\\ScanPull"},
        {"JOBWATCH", kTestSettingsKey + "\\ZN-JobWatch"},
        {"CRW", kTestSettingsKey + "\\Contact Browser"},
        {"Setup", kTestSettingsKey + "\\Setup"},
        // Keys compare exactly.
        {"fax", kTestSettingsKey},
        {"Jobwatch", kTestSettingsKey},
        {"", kTestSettingsKey},
        {"Other", kTestSettingsKey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moduleKey);
        Configure(row.moduleKey);
        const CSNMPRegistry registry(testing_support::CallerOf(caller::kConfiguredCaller));
        EXPECT_EQ(registry.m_strIDFileBase, profile + kTestFragment + kTestFragment);
        EXPECT_EQ(registry.m_strRegKeyPath, row.settingsKey);
    }
}

TEST_F(LocationsTest, EdgeCasesOfTheIdFileAndKey) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int32_t callerMode;
        std::string idFile;
        std::string settingsKey;
    };
    const std::vector<Case> cases = {
        {"legacy caller 131", [] { Reset(); }, 131, profile + ".id", DefaultString(139)},
        {"no JOBWATCH_REG_PATH", [] { Configure("FAX", std::nullopt); }, caller::kConfiguredCaller,
         profile + ".id", kTestSettingsKey},
        {"JOBWATCH_REG_PATH 0", [] { Configure("JOBWATCH", 0); }, caller::kConfiguredCaller, profile + ".id",
         kTestSettingsKey},
        {"FAX with a fragment", [] { Configure("FAX"); }, caller::kConfiguredCaller,
         profile + kTestFragment + kTestFragment + ".id", kTestSettingsKey + kTestFragment},
        {"JOBWATCH", [] { Configure("JOBWATCH"); }, caller::kConfiguredCaller,
         profile + kTestFragment + kTestFragment + ".id", kTestSettingsKey + "\\ZN-JobWatch"},
        {"a language library that does not load",
         [] { Configure("FAX", kTestFragmentId, "NoSuchLanguage.so"); }, caller::kConfiguredCaller,
         profile + ".id", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const CSNMPRegistry registry(testing_support::CallerOf(c.callerMode));
        EXPECT_EQ(registry.ApplicationIdFilePath(), c.idFile);
        EXPECT_EQ(registry.LastSelectedIdFileCopyPath(),
                  c.idFile.substr(0, c.idFile.size() - 3) + "LastselectedIDfile.id");
        EXPECT_EQ(registry.m_strRegKeyPath, c.settingsKey);
    }
}

TEST_F(LocationsTest, PathsStayWithinTheirBuffer) {
    // A profile so long that the fragments do not fit: the base is cut to
    // the 259 bytes of its buffer.
    const std::string longProfile = "/" + std::string(245, 'p');
    ScopedEnv longUserProfile("USERPROFILE", longProfile);
    Configure("FAX");
    const std::string full = longProfile + kTestFragment + kTestFragment;
    ASSERT_GT(full.size(), 259u);
    EXPECT_EQ(CSNMPRegistry(testing_support::CallerOf(caller::kConfiguredCaller)).m_strIDFileBase,
              full.substr(0, 259));

    // A profile that does not fit the expansion buffer leaves the base empty.
    ScopedEnv tooLong("USERPROFILE", "/" + std::string(300, 'p'));
    EXPECT_EQ(CSNMPRegistry(testing_support::CallerOf(131)).m_strIDFileBase, "");
    EXPECT_EQ(store::ExpandedUserProfile(), std::nullopt);
}

TEST_F(LocationsTest, CommunityKeyOfTheToolApplications) {
    struct Row {
        const char* moduleKey;
        std::string keyPath;
    };
    const std::vector<Row> rows = {
        {"ImageSource", kTestCommunityBase + "\\IMS"},
        {"CRW", kTestCommunityBase + "\\Contact Browser"},
        {"VLTR", kTestCommunityBase + "\\VLT"},
        {"FileFetcher", kTestCommunityBase + "\\RTV"},
        {"PUL", kTestCommunityBase + "\\ScanPull"},
        {"JOBWATCH", kTestCommunityBase + "\\ZN-JobWatch\\DeviceFinder"},
        {"Setup", kTestCommunityBase + "\\Setup"},
        {"PD", ""},
        {"WIA", ""},
        {"FAX", ""},
        {"setup", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moduleKey);
        Configure(row.moduleKey);
        EXPECT_EQ(store::GetCommNameKeyPath(testing_support::CurrentCaller()), row.keyPath);
    }
}

TEST_F(LocationsTest, DriverModules) {
    struct Case {
        int32_t callerMode;
        const char* moduleKey;
        bool driver;
    };
    const std::vector<Case> cases = {
        {caller::kConfiguredCaller, "WIA", true},
        {caller::kConfiguredCaller, "PD", true},
        {caller::kConfiguredCaller, "FAX", true},
        {caller::kConfiguredCaller, "wia", false},
        {caller::kConfiguredCaller, "JOBWATCH", false},
        {caller::kConfiguredCaller, "Setup", false},
        {caller::kConfiguredCaller, "", false},
        {141, "JOBWATCH", true},
        {163, "", true},
        {142, "FAX", false},
        {130, "WIA", false},
        {0, "PD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.callerMode) + " " + c.moduleKey);
        Configure(c.moduleKey);
        testing_support::CallAs(c.callerMode);
        EXPECT_EQ(store::DriverModule(testing_support::CallerOf(c.callerMode)), c.driver);
        EXPECT_EQ(store::DriverModule(testing_support::CurrentCaller()), c.driver)
            << "the current call's caller mode";
    }
}

TEST_F(LocationsTest, DriverIniFileBelowTheProfile) {
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(kTestLanguage);
    // Without this check a library that failed to load would surface below as confusing path
    // differences.
    ASSERT_TRUE(language);
    EXPECT_EQ(store::DriverIniFolder(language, profile), profile + "\\.storetest");
    EXPECT_EQ(store::DriverIniFile(language, profile), profile + "\\.storetest\\settings.ini");
    // With no texts to append, the profile comes back unchanged, without a trailing backslash.
    EXPECT_EQ(store::DriverIniFile(caller::LanguageLibrary(), profile), profile) << "no library, no strings";
}

TEST_F(LocationsTest, EveryExampleCallerHasItsOwnIdFileAndKey) {
    std::set<std::string> idFiles = {profile + ".id"};
    std::set<std::string> keys;
    for (const char* caller : {"wia", "pd", "fax", "jobwatch", "setup"}) {
        SCOPED_TRACE(caller);
        Reset();
        const std::string archive = std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
        ASSERT_EQ(Model().LoadArchive(archive.c_str()), 0);
        testing_support::CallAs(caller::kConfiguredCaller);
        const CSNMPRegistry registry(testing_support::CallerOf(caller::kConfiguredCaller));
        EXPECT_TRUE(idFiles.insert(registry.ApplicationIdFilePath()).second)
            << registry.ApplicationIdFilePath();
        EXPECT_TRUE(keys.insert(registry.m_strRegKeyPath).second) << registry.m_strRegKeyPath;
    }
}

TEST(PathComponents, JoinWithABackslashWithinTheBuffer) {
    struct Case {
        std::string path;
        std::string component;
        std::string joined;
    };
    // 257 bytes plus the backslash make 258, leaving one byte of the 259. Of "yz" just the "y"
    // fits. The two-byte character is left out whole, so the result does not end in half a
    // character. A path of 300 bytes is cut first and has no room even for the backslash.
    const std::string nearlyFull(257, 'x');
    const std::vector<Case> cases = {
        {"C:\\Users\\alice", "Discovery.ini", "C:\\Users\\alice\\Discovery.ini"},
        {"/home/alice", "", "/home/alice\\"},
        {"", "name", "\\name"},
        {nearlyFull, "yz", nearlyFull + "\\y"},
        {nearlyFull, "\xC3\xA9", nearlyFull + "\\"},  // the two-byte character does not fit
        {std::string(300, 'x'), "name", std::string(259, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined.substr(0, 40));
        EXPECT_EQ(store::AppendPathComponent(c.path, c.component), c.joined);
    }
    EXPECT_EQ(store::ModuleRelativePath("DiscoveryLang.dll"),
              platform::OwnModuleFolder() + "\\DiscoveryLang.dll");
}

// Files an installation keeps in the private module folder (the help file, the
// language library a configuration names) are found there when they are not
// beside the library. The folder stays: tests in other processes use it at the
// same time.
TEST(PathComponents, ModuleRelativePathFallsBackToThePrivateModuleFolder) {
    namespace fs = std::filesystem;
    const std::string own = platform::OwnModuleFolder();
    const std::string folder = platform::PrivateModuleFolder();
    ASSERT_FALSE(folder.empty());
    std::error_code ignored;
    // The error code overload does not throw, and an existing folder is no error. The check on the
    // next line decides whether the folder can be used.
    fs::create_directories(folder, ignored);
    ASSERT_TRUE(fs::is_directory(folder));
    // The process id keeps the file names apart when several test processes work in the same
    // folders.
    const std::string tag = std::to_string(::getpid());
    const std::string onlyThere = "OnlyPrivate" + tag + ".html";
    const std::string both = "BothPlaces" + tag + ".html";
    const std::string soTwin = "PrivateModule" + tag;
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // lookups. Files are created with a slash, while the lookups return a backslash.
    std::ofstream(folder + "/" + onlyThere).put('x');
    std::ofstream(folder + "/" + both).put('x');
    std::ofstream(own + "/" + both).put('x');
    std::ofstream(folder + "/" + soTwin + ".so").put('x');

    // These checks do not abort the test, so the removal below runs even when one of them fails.
    // When both folders hold the file, the library's own folder wins; when neither does, its path
    // is still the answer.
    EXPECT_EQ(store::ModuleRelativePath(onlyThere), folder + "\\" + onlyThere);
    EXPECT_EQ(store::ModuleRelativePath(both), own + "\\" + both);
    // Just the .so file exists, yet asking for the .dll name finds it, and the returned path keeps
    // the requested .dll ending.
    EXPECT_EQ(store::ModuleRelativePath(soTwin + ".dll"), folder + "\\" + soTwin + ".dll");
    EXPECT_EQ(store::ModuleRelativePath("Nowhere" + tag + ".html"), own + "\\Nowhere" + tag + ".html");

    for (const std::string& file : {onlyThere, both, soTwin + ".so"})
        fs::remove(folder + "/" + file, ignored);
    fs::remove(own + "/" + both, ignored);
}

// An installation keeps the help file in its data folder (<datadir>/discovery);
// a copy beside the library or in the private module folder still comes first.
// The folders stay: tests in other processes use them at the same time.
TEST(PathComponents, DataFileRelativePathFindsTheDataFolderLast) {
    namespace fs = std::filesystem;
    const std::string own = platform::OwnModuleFolder();
    const std::string privateFolder = platform::PrivateModuleFolder();
    const std::string dataFolder = platform::SharedDataFolder();
    ASSERT_FALSE(dataFolder.empty());
    EXPECT_EQ(fs::path(dataFolder).filename(), "discovery");
    // If two of the folders were the same, the cases could not show which one was searched first.
    EXPECT_NE(dataFolder, own);
    EXPECT_NE(dataFolder, privateFolder);
    std::error_code ignored;
    for (const std::string& folder : {privateFolder, dataFolder}) {
        fs::create_directories(folder, ignored);
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
    }
    const std::string tag = std::to_string(::getpid());
    struct Case {
        std::string name;
        std::vector<std::string> placedIn;
        std::string foundIn;
    };
    // Together the rows pin the order: a copy in the own or private folder beats the data folder,
    // and a file found nowhere gets a path in the own folder, not the data folder.
    const std::vector<Case> cases = {
        {"DataOnly" + tag + ".html", {dataFolder}, dataFolder},
        {"DataAndPrivate" + tag + ".html", {privateFolder, dataFolder}, privateFolder},
        {"DataAndOwn" + tag + ".html", {own, dataFolder}, own},
        {"DataNowhere" + tag + ".html", {}, own},
    };
    // The files are all placed before the first lookup. Distinct names per case keep one case's
    // copies from answering another's lookup.
    for (const Case& c : cases)
        for (const std::string& folder : c.placedIn) std::ofstream(folder + "/" + c.name).put('x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store::DataFileRelativePath(c.name), c.foundIn + "\\" + c.name);
    }
    for (const Case& c : cases)
        for (const std::string& folder : c.placedIn) fs::remove(folder + "/" + c.name, ignored);
}

}  // namespace
