// The SNMPv3 modules a discovery dialog needs when it opens, the reset of the
// SNMP settings without them, and the snapshot of the user's ID file.
#include "store/snmp_libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ScopedEnv;

// The fixture's caller mode and the store calls below share this value, so the stores they address
// belong to one application.
constexpr int32_t kScannerCaller = caller::kLegacyDiscoveryCaller163;

class SnmpLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::CallAs(kScannerCaller); }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    void StoreV3Everywhere() {
        std::filesystem::create_directories(profile_ + "/.ambrel");
        ASSERT_TRUE(platform::WritePrivateProfileString("SNMP", "SNMPVersion", "3", iniPath_));
        ASSERT_TRUE(platform::WritePrivateProfileString("SNMP", "IDFilePath", "/ids/user.id", iniPath_));
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, RegistryKeyPath(), key), 0u);
        ASSERT_EQ(key.SetDword("SNMPVersion", 3), 0u);
    }
    static std::string RegistryKeyPath() {
        const store::CSNMPRegistry locations(testing_support::CallerOf(kScannerCaller));
        return locations.m_strRegKeyPath;
    }
    static std::optional<uint32_t> RegistryVersion() {
        RegistryKey key;
        if (RegistryKey::Open(RegistryHive::CurrentUser, RegistryKeyPath(), platform::RegistryAccess::Read,
                              key) != 0u)
            return std::nullopt;
        platform::RegistryValue value;
        if (key.GetValue("SNMPVersion", value) != 0u || value.data.size() != sizeof(uint32_t))
            return std::nullopt;
        uint32_t version = 0;
        std::memcpy(&version, value.data.data(), sizeof version);
        return version;
    }

    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const std::string profile_ = dir_.File("profile");
    const std::string iniPath_ = profile_ + "/.ambrel/Discovery.ini";
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    ScopedEnv userName_{"USERNAME", "tester"};
    // A cipher key of the test's own.
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
};

TEST_F(SnmpLibrariesTest, WithoutAnSnmpV3ModuleTheSettingsGoBackToSnmpV1) {
    struct Case {
        const char* name;
        const char* languageFile;
        bool reset;
    };
    const Case cases[] = {
        {"both modules load", caller::kDefaultLanguageLibrary, false},
        {"the support module is missing", "TestWithoutV3Support.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreV3Everywhere();
        const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(c.languageFile);
        ASSERT_TRUE(language);
        EXPECT_EQ(
            store::ResetSnmpSettingsWithoutV3Modules(testing_support::CallerOf(kScannerCaller), language),
            c.reset);
        const char* version = c.reset ? "1" : "3";
        EXPECT_EQ(platform::IniReadValue(iniPath_, "SNMP", "SNMPVersion"),
                  std::optional<std::string>(version));
        EXPECT_EQ(RegistryVersion(), std::optional<uint32_t>(c.reset ? 1 : 3));
        if (c.reset) {
            EXPECT_EQ(platform::IniReadValue(iniPath_, "SNMP", "IDFilePath"), std::optional<std::string>(""));
        }
    }
}

TEST_F(SnmpLibrariesTest, TheUserIdFileSnapshotOnlyHoldsWhatDecrypted) {
    const std::string path =
        store::CSNMPRegistry(testing_support::CallerOf(kScannerCaller)).ApplicationIdFilePath();
    std::filesystem::create_directories(std::filesystem::path(platform::FileSystemPath(path)).parent_path());

    store::UserIdFile none = store::LoadUserIdFile(testing_support::CallerOf(kScannerCaller));
    EXPECT_FALSE(none.loaded);
    EXPECT_FALSE(none.decrypted);

    store::IdFileItems items;
    items.tag = "MFP";
    items.user = "operator";
    items.authPassword = "auth-secret";
    items.privPassword = "priv-secret";
    items.authProtocol = 2;
    items.privProtocol = 4;
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, items));
    const store::UserIdFile good = store::LoadUserIdFile(testing_support::CallerOf(kScannerCaller));
    EXPECT_TRUE(good.loaded);
    EXPECT_TRUE(good.decrypted);
    EXPECT_EQ(good.snapshot.idFilePath, path);
    EXPECT_EQ(good.snapshot.items.user, "operator");
    EXPECT_EQ(good.snapshot.items.privPassword, "priv-secret");

    testing_support::WriteFile(platform::FileSystemPath(path), "damaged");
    const store::UserIdFile damaged = store::LoadUserIdFile(testing_support::CallerOf(kScannerCaller));
    EXPECT_TRUE(damaged.loaded);
    EXPECT_FALSE(damaged.decrypted) << "nothing to write back";
}

}  // namespace
