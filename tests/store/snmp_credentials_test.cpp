// The SNMP credentials store: the stored settings of drivers (INI file) and
// tool applications (registry), the user's read community, the copies
// between an application's ID file and its last-selected copy, and the check
// of an ID file against a real agent in the lab.
#include "store/snmp_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/discovery_module.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/id_file_sync.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using store::CSNMPRegistry;
using store::IdFileItems;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

// ConfigureDriver puts this path into the model. With it the INI file lies under .storetest, while
// the legacy driver's lies under .ambrel.
constexpr const char* kTestLanguage = "TestStoreStrings.so";
// A legacy tool application (the job monitor) and a legacy driver.
constexpr int32_t kJobWatchCaller = 130;
// Passed straight to the CSNMPRegistry constructor, so the INI test needs no caller mode in the
// call context.
constexpr int32_t kDriverCaller = 141;

// Returns a reference to the one shared instance, so what a test writes here is seen by the store
// code it calls and not only by the test.
LDDM::CDiscoveryModule& Model() {
    return *LDDM::CDiscoveryModule::GetInstance();
}

// The three texts and the two protocol codes sit next to arguments of the same type, so a swapped
// pair still compiles. The order is user, authentication password, privacy password, then the
// authentication and privacy protocols.
IdFileItems Items(std::string user, std::string authPassword, std::string privPassword, int32_t auth,
                  int32_t priv) {
    IdFileItems items;
    items.user = std::move(user);
    items.authPassword = std::move(authPassword);
    items.privPassword = std::move(privPassword);
    items.authProtocol = auth;
    items.privProtocol = priv;
    return items;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The mask keeps the permission bits with the set-id and sticky bits and drops the file type. A
// failed stat gives mode_t(-1), which cannot equal an expected mode such as 0600, so a missing
// file fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : static_cast<mode_t>(-1);
}

// Every test gets its own profile, user, registry and cipher key.
class CredentialsTest : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so the environment already points at the
    // profile path when the folder is created.
    void SetUp() override {
        Reset();
        std::filesystem::create_directories(profile);
    }
    // Runs before the members are destroyed, so the shared state is reset while the test registry
    // and the environment overrides are still in place.
    void TearDown() override { Reset(); }

    static void Reset() { testing_support::ResetSharedCallState(); }
    // A configured driver with the test language library; its INI file is
    // profile/.storetest/settings.ini.
    static void ConfigureDriver() {
        Reset();
        Model().m_strModuleKey = "PD";
        Model().m_strLangDllPath = kTestLanguage;
        Model().m_genericResIDs.SetAt("BLOWFISH", 224);
        testing_support::CallAs(caller::kConfiguredCaller);
    }
    std::string ConfiguredIniFile() const { return profile + "/.storetest/settings.ini"; }
    // The INI file of the legacy driver (default language library).
    std::string LegacyIniFile() const { return profile + "/.ambrel/Discovery.ini"; }
    static void WriteText(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, text);
    }

    // Must stay the first member: profile and the environment overrides are initialised from it in
    // declaration order. Destruction runs in reverse, so the folder object outlives everything
    // that points into it.
    testing_support::TempDir dir;
    testing_support::ScopedRegistry registry;
    const std::string profile = dir.File("profile");
    ScopedEnv userProfile{"USERPROFILE", profile};
    // The user name selects the section in the INI texts below: [alice] is the current user's,
    // while [bob] and [Alice] are not.
    ScopedEnv userName{"USERNAME", "alice"};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
};

// Parsing skips leading blanks, takes a sign and reads decimal digits up to the first other
// character. So "13abc" gives 13, "0x10" stops at the x and gives 0, and a text without leading
// digits gives 0. Values out of range are clamped: 2147483648 is one above INT32_MAX and becomes
// INT32_MAX.
TEST(VersionCode, TextsThatAreNotNumbers) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"13", 13},
        {"3", 3},
        {"", 0},
        {"v3", 0},
        {"13abc", 13},
        {"  3", 3},
        {"+3", 3},
        {"-1", -1},
        {"0x10", 0},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
        {"2147483648", INT32_MAX},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(store::ParseVersionCode(text), code) << '"' << text << '"';
}

TEST_F(CredentialsTest, IniSettingsOfADriver) {
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // nullopt: no file
        bool found;
        int32_t version;
        std::string idFilePath;
    };
    const std::vector<Case> cases = {
        {"both versions", "[SNMP]\nSNMPVersion=13\nIDFilePath=C:\\ids\\user.id\n", true, 13,
         "C:\\ids\\user.id"},
        {"Windows line ends",
         "[alice]\r\nSNMPCommunityName=x\r\n[SNMP]\r\nSNMPVersion=3\r\nIDFilePath=a.id\r\n", true, 3, "a.id"},
        {"no version", "[SNMP]\nIDFilePath=a.id\n", true, 0, "a.id"},
        {"a version that is not a number", "[SNMP]\nSNMPVersion=three\n", true, 0, ""},
        {"no file", std::nullopt, false, 0, ""},
        {"sections but none named SNMP", "[alice]\nSNMPVersion=3\n[Other]\nIDFilePath=a.id\n", false, 0, ""},
        {"the section name differs in case", "[snmp]\nSNMPVersion=3\n", false, 0, ""},
        {"values before any section", "SNMPVersion=3\nIDFilePath=a.id\n", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(profile + "/.ambrel");
        if (c.ini) WriteText(LegacyIniFile(), *c.ini);
        CSNMPRegistry locations(testing_support::CallerOf(kDriverCaller));
        int32_t version = -7;
        std::string idFilePath = "untouched";
        ASSERT_EQ(store::ReadIniSettings(locations, version, idFilePath), c.found);
        EXPECT_EQ(version, c.found ? c.version : -7);
        EXPECT_EQ(idFilePath, c.found ? c.idFilePath : "untouched");
        if (c.found) {
            EXPECT_EQ(locations.m_nSNMPVersion, c.version);
            EXPECT_EQ(locations.m_strIDFilePath, c.idFilePath);
        }
    }
}

TEST_F(CredentialsTest, RegistrySettingsOfAToolApplication) {
    using platform::RegistryKey;
    const CSNMPRegistry jobWatch(testing_support::CallerOf(kJobWatchCaller));
    const std::string keyPath = jobWatch.m_strRegKeyPath;
    ASSERT_EQ(keyPath, "Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch");
    struct Case {
        const char* name;
        std::function<void(const RegistryKey&)> fill;  // null: no key
        bool found;
        int32_t version;
        std::string idFilePath;
        std::string lastSelected;  // read whenever the key exists
    };
    const std::vector<Case> cases = {
        {"all values",
         [](const RegistryKey& key) {
             key.SetDword("SNMPVersion", 13);
             key.SetString("IDFilePath", "/ids/app.id");
             key.SetString("LastSelectedIDFilePath", "/ids/chosen.id");
         },
         true, 13, "/ids/app.id", "/ids/chosen.id"},
        {"version alone", [](const RegistryKey& key) { key.SetDword("SNMPVersion", 1); }, true, 1, "", ""},
        {"no key", nullptr, false, 0, "", ""},
        {"a key without SNMPVersion",
         [](const RegistryKey& key) {
             key.SetString("IDFilePath", "/ids/app.id");
             key.SetString("LastSelectedIDFilePath", "/ids/chosen.id");
         },
         false, 0, "", "/ids/chosen.id"},
        {"paths that are not texts",
         [](const RegistryKey& key) {
             key.SetDword("SNMPVersion", 3);
             key.SetDword("IDFilePath", 7);
             key.SetDword("LastSelectedIDFilePath", 7);
         },
         true, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteRegistryTree(platform::RegistryHive::CurrentUser, keyPath);
        if (c.fill) {
            RegistryKey key;
            ASSERT_EQ(RegistryKey::Create(platform::RegistryHive::CurrentUser, keyPath, key),
                      platform::win32::kErrorSuccess);
            c.fill(key);
        }
        CSNMPRegistry locations(testing_support::CallerOf(kJobWatchCaller));
        int32_t version = -7;
        std::string idFilePath = "untouched";
        ASSERT_EQ(store::ReadRegistrySettings(locations, version, idFilePath), c.found);
        EXPECT_EQ(version, c.found ? c.version : -7);
        EXPECT_EQ(idFilePath, c.found ? c.idFilePath : "untouched");

        const bool keyExists = static_cast<bool>(c.fill);
        std::string lastSelected = "untouched";
        ASSERT_EQ(store::ReadLastSelectedIDFilePath(locations, lastSelected), keyExists);
        EXPECT_EQ(lastSelected, keyExists ? c.lastSelected : "untouched");
        if (keyExists) {
            EXPECT_EQ(locations.m_strLastSelectedIDFilePath, c.lastSelected);
        }
    }
}

// The bytes of a stored text with its terminating zero.
std::vector<uint8_t> TextBytes(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The zero counts towards the stored size, which decides whether a text fits the four-byte
    // version: "100" takes four bytes and fits, "1300" takes five and does not.
    bytes.push_back(0);
    return bytes;
}

// "SNMPVersion" is four bytes, whatever type it was stored with: a shorter
// value fills the low bytes, a longer one does not fit and counts as missing.
// A text reads as its character codes, so "3" is no version a run knows.
TEST_F(CredentialsTest, TheRegistryVersionIsFourBytesOfAnyType) {
    using platform::RegistryKey;
    using snmp::SnmpVersion;
    const std::string keyPath = CSNMPRegistry(testing_support::CallerOf(kJobWatchCaller)).m_strRegKeyPath;
    constexpr uint32_t kRegDwordBigEndian = 5;
    const std::vector<SnmpVersion> both = {SnmpVersion::V1, SnmpVersion::V3};
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
        std::optional<int32_t> version;  // nullopt: the reader fails
        std::vector<SnmpVersion> runs;
    };
    const std::vector<Case> cases = {
        {"a DWORD", platform::kRegDword, {13, 0, 0, 0}, 13, both},
        {"a DWORD with the high bit", platform::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, -1, {}},
        {"a four-byte binary", platform::kRegBinary, {3, 0, 0, 0}, 3, {SnmpVersion::V3}},
        {"a four-byte binary of both", platform::kRegBinary, {13, 0, 0, 0}, 13, both},
        {"four bytes without a type", platform::kRegNone, {1, 0, 0, 0}, 1, {SnmpVersion::V1}},
        {"a big-endian DWORD is still read low byte first", kRegDwordBigEndian, {0, 0, 0, 3}, 0x03000000, {}},
        {"a one-byte binary", platform::kRegBinary, {3}, 3, {SnmpVersion::V3}},
        {"a DWORD of two bytes", platform::kRegDword, {1, 0}, 1, {SnmpVersion::V1}},
        {"an empty binary", platform::kRegBinary, {}, 0, {}},
        {"a five-byte binary", platform::kRegBinary, {3, 0, 0, 0, 0}, std::nullopt, {}},
        {"a QWORD", platform::kRegQword, {3, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, {}},
        {"the text 3", platform::kRegSz, TextBytes("3"), 0x33, {}},
        {"the text 13", platform::kRegSz, TextBytes("13"), 0x3331, {}},
        {"an empty text", platform::kRegSz, TextBytes(""), 0, {}},
        {"a text of four bytes", platform::kRegSz, TextBytes("100"), 0x00303031, {}},
        {"a text longer than four bytes", platform::kRegSz, TextBytes("1300"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteRegistryTree(platform::RegistryHive::CurrentUser, keyPath);
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(platform::RegistryHive::CurrentUser, keyPath, key),
                  platform::win32::kErrorSuccess);
        ASSERT_EQ(key.SetValue("SNMPVersion", c.type, c.data.data(), static_cast<uint32_t>(c.data.size())),
                  platform::win32::kErrorSuccess);
        key.SetString("IDFilePath", "/ids/app.id");

        CSNMPRegistry locations(testing_support::CallerOf(kJobWatchCaller));
        int32_t version = -7;
        std::string idFilePath = "untouched";
        EXPECT_EQ(store::ReadRegistrySettings(locations, version, idFilePath), c.version.has_value());
        EXPECT_EQ(version, c.version.value_or(-7));
        EXPECT_EQ(idFilePath, c.version ? "/ids/app.id" : "untouched");
        if (c.version) {
            EXPECT_EQ(locations.m_nSNMPVersion, *c.version);
            EXPECT_EQ(store::RunVersions(version), c.runs);
        }
    }
}

// Both path values are read from any string type as the query gives them:
// an expandable text unexpanded, a list its first item, a text up to its
// first zero. Other types give no path.
TEST_F(CredentialsTest, RegistryPathsOfEveryStringType) {
    using platform::RegistryKey;
    const std::string keyPath = CSNMPRegistry(testing_support::CallerOf(kJobWatchCaller)).m_strRegKeyPath;
    const auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"a text", platform::kRegSz, TextBytes("/ids/app.id"), "/ids/app.id"},
        {"an expandable text", platform::kRegExpandSz, TextBytes("%USERPROFILE%\\JobWatch\\app.id"),
         "%USERPROFILE%\\JobWatch\\app.id"},
        {"a list of texts", platform::kRegMultiSz,
         bytes(std::string_view("/ids/first.id\0/ids/second.id\0\0", 30)), "/ids/first.id"},
        {"a list whose first item is empty", platform::kRegMultiSz,
         bytes(std::string_view("\0/ids/second.id\0\0", 17)), ""},
        {"a text without its terminating zero", platform::kRegSz, bytes("/ids/app.id"), "/ids/app.id"},
        {"a text with a zero inside", platform::kRegSz, bytes(std::string_view("/ids/a.id\0junk\0", 15)),
         "/ids/a.id"},
        {"an empty value", platform::kRegSz, {}, ""},
        {"a binary", platform::kRegBinary, TextBytes("/ids/app.id"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteRegistryTree(platform::RegistryHive::CurrentUser, keyPath);
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(platform::RegistryHive::CurrentUser, keyPath, key),
                  platform::win32::kErrorSuccess);
        key.SetDword("SNMPVersion", 3);
        const auto size = static_cast<uint32_t>(c.data.size());
        ASSERT_EQ(key.SetValue("IDFilePath", c.type, c.data.data(), size), platform::win32::kErrorSuccess);
        ASSERT_EQ(key.SetValue("LastSelectedIDFilePath", c.type, c.data.data(), size),
                  platform::win32::kErrorSuccess);

        CSNMPRegistry locations(testing_support::CallerOf(kJobWatchCaller));
        int32_t version = -7;
        std::string idFilePath = "untouched";
        ASSERT_TRUE(store::ReadRegistrySettings(locations, version, idFilePath));
        EXPECT_EQ(idFilePath, c.path);
        EXPECT_EQ(locations.m_strIDFilePath, c.path);
        std::string lastSelected = "untouched";
        ASSERT_TRUE(store::ReadLastSelectedIDFilePath(locations, lastSelected));
        EXPECT_EQ(lastSelected, c.path);
        EXPECT_EQ(locations.m_strLastSelectedIDFilePath, c.path);
    }
}

TEST_F(CredentialsTest, CommunityOfTheCurrentUser) {
    const std::string fallback = snmp::DefaultReadCommunity();
    const std::string longCommunity = std::string(258, 'c') + "\xC3\xA9" + "tail";  // 'é' straddles byte 259
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // nullopt: no file
        std::string community;
    };
    const std::vector<Case> cases = {
        {"the user's own value", "[alice]\nSNMPCommunityName=orchard\n", "orchard"},
        {"no file", std::nullopt, fallback},
        {"no section of the user", "[bob]\nSNMPCommunityName=bobs\n", fallback},
        {"the section name differs in case", "[Alice]\nSNMPCommunityName=orchard\n", fallback},
        {"the user's section without the key", "[alice]\nOther=1\n[SNMP]\nSNMPVersion=1\n", fallback},
        {"another user's value comes first",
         "[bob]\nSNMPCommunityName=bobs\n[alice]\nSNMPCommunityName=mine\n", "mine"},
        {"a device text that holds the key comes first",
         "[alice]\nName0=Hall SNMPCommunityName=rogue\nSNMPCommunityName=orchard\n", "orchard"},
        {"only a device text holds the key", "[alice]\nLocation0=SNMPCommunityName=rogue\n", fallback},
        {"a comment line before the key", "[alice]\n; SNMPCommunityName=commented\n", fallback},
        {"the key before any section", "SNMPCommunityName=stray\n[alice]\nOther=1\n", fallback},
        {"Windows line ends", "[alice]\r\nSNMPCommunityName=public\r\n", "public"},
        {"an empty value", "[alice]\nSNMPCommunityName=\n", fallback},
        {"a value over 259 bytes", "[alice]\nSNMPCommunityName=" + longCommunity + "\n",
         longCommunity.substr(0, 258)},
    };
    ConfigureDriver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(profile + "/.storetest");
        if (c.ini) WriteText(ConfiguredIniFile(), *c.ini);
        EXPECT_EQ(store::ReadCommName(), c.community);
    }
}

// A DefaultCommunity value under the local machine hive becomes the fallback. It is checked on
// both ways to the fallback: first with no INI file, then with a user section that lacks the key.
TEST_F(CredentialsTest, TheDefaultCommunityIsTheMachinesSetting) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                            "Software\\Ambrel\\Discovery\\SNMP", key),
              platform::win32::kErrorSuccess);
    ASSERT_EQ(key.SetString("DefaultCommunity", "grove"), platform::win32::kErrorSuccess);
    ConfigureDriver();
    EXPECT_EQ(store::ReadCommName(), "grove");
    WriteText(ConfiguredIniFile(), "[alice]\nOther=1\n");
    EXPECT_EQ(store::ReadCommName(), "grove");
}

TEST_F(CredentialsTest, CommunityWithoutAProfileFolder) {
    ConfigureDriver();
    // A usable value is in the normal place, so the result below comes from the profile path and
    // not from a missing setting.
    WriteText(ConfiguredIniFile(), "[alice]\nSNMPCommunityName=orchard\n");
    // Overrides the fixture's USERPROFILE with a path of 301 characters until the test ends.
    // ReadCommName then returns the literal text "NULL", not the default community.
    ScopedEnv tooLong("USERPROFILE", "/" + std::string(300, 'p'));
    EXPECT_EQ(store::ReadCommName(), "NULL");
}

TEST_F(CredentialsTest, SyncBetweenTheIdFileAndItsLastSelectedCopy) {
    testing_support::CallAs(kJobWatchCaller);
    const CSNMPRegistry locations(testing_support::CallerOf(kJobWatchCaller));
    const std::string application = locations.ApplicationIdFilePath();
    const std::string lastSelected = locations.LastSelectedIdFileCopyPath();
    ASSERT_EQ(application, profile + "\\JobWatch\\JobWatch.id");
    const std::string applicationFile = profile + "/JobWatch/JobWatch.id";
    const std::string lastSelectedFile = profile + "/JobWatch/JobWatchLastselectedIDfile.id";
    std::filesystem::create_directories(profile + "/JobWatch");

    struct Case {
        int mode;
        bool applicationExists;
        bool lastSelectedExists;
        std::optional<std::string> applicationAfter;  // nullopt: no file
        std::optional<std::string> lastSelectedAfter;
    };
    const std::vector<Case> cases = {
        {1, true, true, "L", "L"},
        {1, true, false, "A", std::nullopt},
        {1, false, true, "L", "L"},
        {2, true, true, "A", "A"},
        {2, true, false, "A", "A"},
        {2, false, true, std::nullopt, "L"},
        {3, true, true, "A", "L"},
        {3, true, false, "A", "A"},
        {3, false, false, std::nullopt, std::nullopt},
        {0, true, true, "A", "L"},
        {4, true, false, "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.applicationExists ? " A" : "") +
                     (c.lastSelectedExists ? " L" : ""));
        std::filesystem::remove(applicationFile);
        std::filesystem::remove(lastSelectedFile);
        if (c.applicationExists) WriteFile(applicationFile, "A");
        if (c.lastSelectedExists) WriteFile(lastSelectedFile, "L");
        store::SyncLastSelectedIDFile(testing_support::CurrentCaller(), c.mode);
        EXPECT_EQ(Exists(applicationFile) ? std::optional(ReadFile(applicationFile)) : std::nullopt,
                  c.applicationAfter);
        EXPECT_EQ(Exists(lastSelectedFile) ? std::optional(ReadFile(lastSelectedFile)) : std::nullopt,
                  c.lastSelectedAfter);
    }
    std::filesystem::remove(lastSelectedFile);
    WriteFile(applicationFile, "A");
    store::SyncLastSelectedIDFile(testing_support::CurrentCaller(), store::kSyncFirstCopy);
    EXPECT_EQ(ModeOf(lastSelectedFile), 0600u) << "a copy the store creates is the user's alone";
}

TEST_F(CredentialsTest, RestoringTheSnapshotOfTheIdFile) {
    testing_support::CallAs(kJobWatchCaller);
    const std::string applicationFile = profile + "/JobWatch/JobWatch.id";
    const std::string lastSelectedFile = profile + "/JobWatch/JobWatchLastselectedIDfile.id";
    std::filesystem::create_directories(profile + "/JobWatch");
    store::IdFileSnapshot snapshot;
    snapshot.items = Items("alice", "auth-secret", "priv-secret", snmp::kAuthHmacSha, snmp::kPrivCfbAes128);
    snapshot.idFilePath = CSNMPRegistry(testing_support::CallerOf(kJobWatchCaller)).ApplicationIdFilePath();

    testing_support::MessageBoxRecorder messages;
    // Not loaded when the dialog opened: nothing is written.
    store::RestoreIDFileSnapshot(testing_support::CurrentCaller(), snapshot, false);
    EXPECT_FALSE(Exists(applicationFile));

    WriteFile(applicationFile, "changed meanwhile");
    store::RestoreIDFileSnapshot(testing_support::CurrentCaller(), snapshot, true);
    const std::optional<IdFileItems> restored =
        store::DecryptIdFile(testing_support::CurrentCaller(), applicationFile);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->user, "alice");
    EXPECT_EQ(restored->authPassword, "auth-secret");
    EXPECT_EQ(restored->privProtocol, snmp::kPrivCfbAes128);
    EXPECT_EQ(ReadFile(lastSelectedFile), ReadFile(applicationFile))
        << "the restored file is the last selected";
    EXPECT_EQ(ModeOf(applicationFile), 0600u);
    EXPECT_TRUE(messages.shown().empty());

    // A file that cannot be written is reported, and the copy stays.
    std::filesystem::remove(lastSelectedFile);
    snapshot.idFilePath = profile + "\\Missing\\JobWatch.id";
    int owner = 0;
    store::RestoreIDFileSnapshot(testing_support::CurrentCaller(), snapshot, true, &owner);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Unable to Generate IDFIle");
    EXPECT_EQ(messages.shown()[0].caption, "Error");
    EXPECT_EQ(messages.shown()[0].owner, &owner);
    EXPECT_FALSE(Exists(lastSelectedFile));
}

TEST(CredentialSecrets, ReplacingWipesTheOldPasswords) {
    store::SnmpCredentials credentials;
    // Forty characters are meant to exceed the space a string keeps inside the object, so the
    // passwords lie in separate buffers that an assignment can reuse.
    credentials.idFile = Items("alice", std::string(40, 'a'), std::string(40, 'p'), 1, 2);
    store::IdFileSnapshot snapshot;
    snapshot.items = credentials.idFile;
    const std::vector<const std::string*> secrets = {
        &credentials.idFile.authPassword, &credentials.idFile.privPassword, &snapshot.items.authPassword,
        &snapshot.items.privPassword};
    std::vector<const char*> memory;
    // The addresses must be taken before the assignments, because afterwards the strings are empty
    // and no longer show where the old characters were.
    for (const std::string* secret : secrets) memory.push_back(secret->data());

    // Assigning a default object is the path under test: it must overwrite the old passwords, not
    // just set the lengths to zero.
    credentials = store::SnmpCredentials();
    snapshot = store::IdFileSnapshot();
    for (size_t i = 0; i < secrets.size(); ++i) {
        SCOPED_TRACE(i);
        // This has to come before the count: if a string moved to another buffer, the saved
        // pointer would no longer be valid to read, and the assertion ends the test first.
        ASSERT_EQ(secrets[i]->data(), memory[i]) << "the buffer is reused, so what it held can be checked";
        EXPECT_EQ(std::count(memory[i], memory[i] + 40, '\0'), 40);
    }
}

// The application ID file checked against real agents: a printer that knows two users
// and one whose printer name does not start with a letter or digit.
class VerifyIdFileLab : public CredentialsTest {
protected:
    // Starts the lab once for the whole suite. When the lab is unavailable it returns early and
    // lab_ stays null, so a test must pass LAB_REQUIRED before it touches lab_.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::DeviceSetup printer;
        printer.sysObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.15.1";
        printer.community = "";
        printer.overrides = {{store::kPrinterNameOid, "octet_str", "Cedar 4500"}};
        printer.users = {{"md5user", "MD5", "md5-auth-pw", "", ""},
                         {"shaaes", "SHA", "sha-auth-pw", "AES", "aes-priv-pw"}};
        // A copy of the first printer with the same users and only the name changed, so a refusal
        // by this device can be put down to the name.
        lab::DeviceSetup oddName = printer;
        oddName.overrides = {{store::kPrinterNameOid, "octet_str", "-unnamed-"}};
        lab::LabLayout layout;
        // The order fixes the device index used in the test cases: 0 is the ordinary printer, 1
        // the one with the odd name.
        layout.devices = {printer, oddName};
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

    // The application ID file answers the device at `address`.
    static bool Verified(const CSNMPRegistry& locations, const std::string& address) {
        return store::CheckIdFileWithDevices(locations.ApplicationIdFilePath(), locations.m_caller, {address})
                   .front() == store::DeviceCheck::Answered;
    }

    static std::unique_ptr<lab::Lab> lab_;
};

std::unique_ptr<lab::Lab> VerifyIdFileLab::lab_;

TEST_F(VerifyIdFileLab, TheApplicationIdFileAgainstADevice) {
    LAB_REQUIRED();
    testing_support::CallAs(kJobWatchCaller);
    const CSNMPRegistry locations(testing_support::CallerOf(kJobWatchCaller));
    const std::string idFile = locations.ApplicationIdFilePath();
    std::filesystem::create_directories(profile + "/JobWatch");
    struct Case {
        const char* name;
        std::optional<IdFileItems> items;  // nullopt: no ID file
        size_t device;
        bool verified;
    };
    const std::vector<Case> cases = {
        {"authentication only", Items("md5user", "md5-auth-pw", "", snmp::kAuthHmacMd5, snmp::kPrivNone), 0,
         true},
        {"with privacy",
         Items("shaaes", "sha-auth-pw", "aes-priv-pw", snmp::kAuthHmacSha, snmp::kPrivCfbAes128), 0, true},
        {"a wrong password", Items("md5user", "wrong-auth-pw", "", snmp::kAuthHmacMd5, snmp::kPrivNone), 0,
         false},
        {"a wrong privacy password",
         Items("shaaes", "sha-auth-pw", "wrong-priv-pw", snmp::kAuthHmacSha, snmp::kPrivCfbAes128), 0, false},
        {"an unknown user", Items("nobody", "md5-auth-pw", "", snmp::kAuthHmacMd5, snmp::kPrivNone), 0,
         false},
        {"a name that starts with neither letter nor digit",
         Items("md5user", "md5-auth-pw", "", snmp::kAuthHmacMd5, snmp::kPrivNone), 1, false},
        {"no ID file", std::nullopt, 0, false},
    };
    const lab::ScopedManagerNamespace inManager(*lab_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(profile + "/JobWatch/JobWatch.id");
        if (c.items) {
            ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), idFile, *c.items));
        }
        EXPECT_EQ(Verified(locations, lab_->device(c.device).ipv4), c.verified);
    }
    // A file the cipher cannot read.
    WriteFile(profile + "/JobWatch/JobWatch.id", "not an ID file");
    EXPECT_FALSE(Verified(locations, lab_->device(0).ipv4));
}

// Several devices asked at once each get their own answer, the same device
// twice included; nothing is asked when the file does not decrypt.
TEST_F(VerifyIdFileLab, SeveralDevicesAtOnceEachGetTheirOwnAnswer) {
    LAB_REQUIRED();
    testing_support::CallAs(kJobWatchCaller);
    const caller::Caller caller = testing_support::CallerOf(kJobWatchCaller);
    const std::string idFile = profile + "/JobWatch/several.id";
    std::filesystem::create_directories(profile + "/JobWatch");
    ASSERT_TRUE(store::EncryptIdFile(
        testing_support::CurrentCaller(), idFile,
        Items("shaaes", "sha-auth-pw", "aes-priv-pw", snmp::kAuthHmacSha, snmp::kPrivCfbAes128)));
    const lab::ScopedManagerNamespace inManager(*lab_);
    const std::vector<std::string> addresses = {lab_->device(0).ipv4, lab_->device(1).ipv4,
                                                lab_->device(0).ipv4};
    using store::DeviceCheck;
    EXPECT_EQ(
        store::CheckIdFileWithDevices(idFile, caller, addresses),
        (std::vector<DeviceCheck>{DeviceCheck::Answered, DeviceCheck::NoAnswer, DeviceCheck::Answered}));
    WriteFile(idFile, "not an ID file");
    EXPECT_EQ(store::CheckIdFileWithDevices(idFile, caller, addresses),
              std::vector<DeviceCheck>(3, DeviceCheck::IdFileUnreadable));
    EXPECT_TRUE(store::CheckIdFileWithDevices(idFile, caller, {}).empty());
}

}  // namespace
