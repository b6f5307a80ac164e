// The steps a discovery dialog takes when a run starts and ends, without the
// window: the search-selection rule, the IPv6 OS rule, the stored SNMP
// settings and ID file of each kind of caller, and a started run.
#include "discovery/discovery_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/call_frame.h"
#include "caller/call_context.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "recording_window.h"
#include "store/id_file_cipher.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using caller::CallContext;
using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ScopedEnv;

std::string Example(const std::string& caller) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
}

void WriteFileIn(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::WriteFile(path, bytes);
}

LDDM::CDiscoveryModule& Configuration() {
    return *LDDM::CDiscoveryModule::GetInstance();
}

// A caller as the exporting call sets it up: a configured caller loads its
// sample configuration, a legacy caller only sets its mode.
void CallAs(const std::string& caller) {
    if (caller.starts_with("legacy ")) {
        CallContext::Instance().callerMode = std::stoi(caller.substr(7));
        return;
    }
    ASSERT_TRUE(api::LoadCallerConfiguration(Example(caller).c_str())) << caller;
    CallContext::Instance().callerMode = caller::kConfiguredCaller;
}

// Stores of the test's own, and the call context put back afterwards.
class SessionTest : public ::testing::Test {
protected:
    void TearDown() override { testing_support::ResetSharedCallState(); }

    void StoreIniSettings(const std::string& text) { WriteFileIn(profile_ + "/.ambrel/Discovery.ini", text); }
    static void StoreRegistrySettings(const std::string& keyPath, uint32_t version,
                                      const std::string& idFilePath) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, keyPath, key), 0u);
        ASSERT_EQ(key.SetDword("SNMPVersion", version), 0u);
        ASSERT_EQ(key.SetString("IDFilePath", idFilePath), 0u);
    }

    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const std::string profile_ = dir_.File("profile");
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    ScopedEnv userName_{"USERNAME", "tester"};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
};

TEST(DiscoverySession, NothingSelectedWithoutSearchKindFamilyOrTransport) {
    struct Row {
        const char* what;
        int32_t searchKind;
        bool familyFlag;
        int32_t anyFamily;
        int32_t doIp;
        int32_t doIpx;
        bool nothingSelected;
    };
    const Row rows[] = {
        {"search kind alone", 4, false, 0, 1, 0, false},
        {"a family flag alone", 0, true, 0, 1, 0, false},
        {"a configured family alone", 0, false, 1, 1, 0, false},
        {"nothing to look for", 0, false, 0, 1, 1, true},
        {"IPX search alone", 4, false, 0, 0, 1, false},
        {"neither transport", 5, true, 1, 0, 0, true},
    };
    for (const Row& row : rows) {
        discovery::DiscoverySettings settings;
        settings.m_familyFlags[9] = row.familyFlag ? 1 : 0;
        settings.m_bDoIpDiscovery = row.doIp;
        settings.m_bDoIpxDiscovery = row.doIpx;
        EXPECT_EQ(discovery::NothingSelectedToSearch(row.searchKind, settings, row.anyFamily),
                  row.nothingSelected)
            << row.what;
    }
}

TEST_F(SessionTest, IPv6NeedsASystemNewerThanTheCallersThreshold) {
    struct Row {
        const char* caller;
        std::optional<std::string> osVersionCheck;  // configured callers only
        const char* osMajor;
        uint8_t expected;
    };
    const Row rows[] = {
        {"legacy 163", std::nullopt, "5", 0},
        {"legacy 163", std::nullopt, "6", 1},
        {"legacy 141", std::nullopt, "4", 0},
        {"wia", "6", "6", 0},
        {"wia", "6", "7", 1},
        {"wia", "6", "10", 1},
        {"wia", "9 and up", "9", 0},  // the leading number counts
        {"wia", std::nullopt, "1", 1},
        {"wia", std::nullopt, "0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.caller) + " OS " + row.osMajor);
        CallAs(row.caller);
        if (CallContext::Instance().callerMode == caller::kConfiguredCaller) {
            // An empty check reads as an absent one.
            Configuration().GetChecks().SetAt("OSVERSION", row.osVersionCheck.value_or(""));
        }
        ScopedEnv os("DISCOVERY_OS_MAJOR", row.osMajor);
        EXPECT_EQ(discovery::IPv6OsSupport(CallContext::Instance().callerMode), row.expected);
    }
}

TEST_F(SessionTest, StoredSettingsComeFromTheIniFileOfDriversAndTheRegistryOfTools) {
    StoreIniSettings("[SNMP]\nSNMPVersion=13\nIDFilePath=/ini/Scanner.id\n");
    StoreRegistrySettings("Software\\Ambrel\\Discovery\\SNMP\\Scanner", 3, "/registry/Scanner.id");
    StoreRegistrySettings("Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch", 3, "/registry/JobWatch.id");
    struct Row {
        const char* caller;
        bool stored;
        int32_t version;
        const char* idFilePath;
    };
    const Row rows[] = {
        {"wia", true, 13, "/ini/Scanner.id"},           {"pd", true, 13, "/ini/Scanner.id"},
        {"jobwatch", true, 3, "/registry/JobWatch.id"}, {"setup", false, 1, "unchanged"},
        {"legacy 163", true, 13, "/ini/Scanner.id"},    {"legacy 141", true, 13, "/ini/Scanner.id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caller);
        CallAs(row.caller);
        store::SnmpCredentials credentials;
        credentials.version = 1;
        credentials.idFilePath = "unchanged";
        EXPECT_EQ(discovery::ReadStoredSnmpSettings(CallContext::Instance().callerMode, credentials),
                  row.stored);
        EXPECT_EQ(credentials.version, row.version);
        EXPECT_EQ(credentials.idFilePath, row.idFilePath);
    }
}

TEST_F(SessionTest, NothingSelectedStopsAfterTheCommunityAndFamilySteps) {
    StoreIniSettings("[tester]\nSNMPCommunityName=lab-community\n");
    CallAs("wia");
    Configuration().GetGenericResIDs().SetAt("SNMPCOMMNAME", 1);
    testing_support::RecordingWindow window;
    const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
    discovery::DiscoveryEngine engine(window, language);
    discovery::DiscoverySession session;
    session.callerMode = caller::kConfiguredCaller;
    session.settings.m_familyFlags.fill(1);
    session.settings.m_bDoIpDiscovery = 0;
    session.settings.m_bDoIpxDiscovery = 0;

    bool begun = false;
    EXPECT_EQ(discovery::StartDiscovery(session, engine, [&begun] { return begun = true; }),
              discovery::StartOutcome::NothingSelected);
    EXPECT_EQ(CallContext::Instance().callCommunity, "lab-community");
    EXPECT_EQ(session.searchKind, discovery::kModeDefaultsSearchKind);
    EXPECT_EQ(session.settings.m_familyFlags, (std::array<int32_t, discovery::kFamilyFlagCount>{}));
    EXPECT_FALSE(begun) << "the window does not begin a run that searches nothing";
    EXPECT_FALSE(engine.WorkersRunning());
    EXPECT_EQ(engine.inputs().credentials.version, 0) << "a run that does not start takes no credentials";
    Configuration().GetGenericResIDs().SetAt("SNMPCOMMNAME", 0);
}

// A started run sends its broadcasts, so it runs in the lab's manager
// namespace (a lab without devices: only the credentials matter here).
class SessionLabTest : public SessionTest {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        WriteFileIn(dir_.File("shared/DiscoveryTimeout.ini"), "[BroadcastTimeout]\nTimeoutValue=3\n");
    }

    static std::unique_ptr<lab::Lab> lab_;
    ScopedEnv allUsers_{"ALLUSERSPROFILE", dir_.File("shared")};
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "5"};
};

std::unique_ptr<lab::Lab> SessionLabTest::lab_;

TEST_F(SessionLabTest, StartTakesTheStoredVersionAndDecryptsTheIdFileForSnmpV3) {
    CallAs("wia");
    // The run takes the user's community, which the start refreshes.
    Configuration().GetGenericResIDs().SetAt("SNMPCOMMNAME", 1);
    CallContext::Instance().callCommunity = "earlier-community";
    const std::string good = profile_ + "/Scanner/Scanner.id";
    const std::string broken = profile_ + "/Scanner/Broken.id";
    store::IdFileItems items;
    items.user = "operator";
    items.authPassword = "auth-secret";
    items.privPassword = "priv-secret";
    items.authProtocol = 2;
    items.privProtocol = 4;
    std::filesystem::create_directories(profile_ + "/Scanner");
    ASSERT_TRUE(store::EncryptIdFile(good, items));
    testing_support::WriteFile(broken, "not an ID file");

    struct Row {
        int version;
        std::string idFilePath;
        bool decrypted;
        const char* user;
        const char* tag;
    };
    // One engine for every row: a run must not keep the texts of the one
    // before it.
    const Row rows[] = {
        {3, good, true, "operator", "MFP"},
        {13, good, true, "operator", "MFP"},
        {13, broken, false, "", ""},
        {1, good, false, "", ""},  // SNMPv1 alone leaves the ID file shut
    };
    testing_support::RecordingWindow window;
    const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
    discovery::DiscoveryEngine engine(window, language);
    lab::ScopedManagerNamespace inside(*lab_);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.version) + " " + row.idFilePath);
        StoreIniSettings("[SNMP]\nSNMPVersion=" + std::to_string(row.version) + "\nIDFilePath=" +
                         row.idFilePath + "\n[tester]\nSNMPCommunityName=user-community\n");
        discovery::DiscoverySession session;
        session.callerMode = caller::kConfiguredCaller;
        discovery::PrepareDiscovery(session);
        ASSERT_EQ(discovery::StartDiscovery(session, engine), discovery::StartOutcome::Started);
        const discovery::RunInputs& inputs = engine.inputs();
        EXPECT_EQ(inputs.callerMode, caller::kConfiguredCaller);
        EXPECT_EQ(inputs.credentials.version, row.version);
        EXPECT_EQ(inputs.credentials.idFilePath, row.idFilePath);
        EXPECT_EQ(inputs.idFileDecrypted, row.decrypted);
        EXPECT_EQ(inputs.credentials.idFile.user, row.user);
        EXPECT_EQ(inputs.credentials.idFile.tag, row.tag);
        EXPECT_FALSE(inputs.ipv6OsSupport) << "an OS major version 5 is at most the check's 6";
        EXPECT_EQ(inputs.callCommunity, std::optional<std::string>("user-community"));
        engine.RequestStop();
        discovery::EndDiscovery(engine, session.callerMode);
        EXPECT_FALSE(engine.WorkersRunning());
    }
}

TEST_F(SessionLabTest, AWindowThatDoesNotBeginStartsNoRun) {
    CallAs("legacy 163");
    testing_support::RecordingWindow window;
    const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
    discovery::DiscoveryEngine engine(window, language);
    discovery::DiscoverySession session;
    session.callerMode = caller::kLegacyDiscoveryCaller163;
    session.settings.m_bDoIpDiscovery = 1;
    EXPECT_EQ(discovery::StartDiscovery(session, engine, [] { return false; }),
              discovery::StartOutcome::NotBegun);
    EXPECT_FALSE(engine.WorkersRunning());
}

}  // namespace
