// The steps a discovery dialog takes when a run starts and ends, without the
// window: the search-selection rule, the IPv6 OS rule, the stored SNMP
// settings and ID file of each kind of caller, and a started run.
#include "discovery/discovery_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "api/call_frame.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "recording_window.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ScopedEnv;

// The directory comes from a macro and the caller's name is the file stem, so "wia" gives that
// directory followed by /wia.bin.
std::string Example(const std::string& caller) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
}

// Makes the parent directories first, because paths such as .ambrel under the test's profile do
// not exist yet. Directories that are already there are no error, so a loop can write the same
// file again.
void WriteFileIn(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::WriteFile(path, bytes);
}

// This is the one configuration of the process: what a row or a test sets here stays for the next
// one until it is set again or reset.
LDDM::CDiscoveryModule& Configuration() {
    return *LDDM::CDiscoveryModule::GetInstance();
}

// A caller as the exporting call sets it up: a configured caller loads its
// sample configuration, a legacy caller only sets its mode.
void CallAs(const std::string& caller) {
    if (caller.starts_with("legacy ")) {
        testing_support::CallAs(std::stoi(caller.substr(7)));
        return;
    }
    ASSERT_TRUE(api::LoadCallerConfiguration(Example(caller).c_str())) << caller;
    testing_support::CallAs(caller::kConfiguredCaller);
}

// Stores of the test's own, and the call context put back afterwards.
class SessionTest : public ::testing::Test {
protected:
    // Runs before the members below are destroyed, so the test's registry and environment are
    // still in place during the reset.
    void TearDown() override { testing_support::ResetSharedCallState(); }

    // The path lies under the directory that USERPROFILE names for the test, which is where the
    // settings of a driver are looked up.
    void StoreIniSettings(const std::string& text) { WriteFileIn(profile_ + "/.ambrel/Discovery.ini", text); }
    static void StoreRegistrySettings(const std::string& keyPath, uint32_t version,
                                      const std::string& idFilePath) {
        // Each registry call returns 0 on success. The helper ends at the first failure, so no
        // value is set through a key that was not created.
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, keyPath, key), 0u);
        ASSERT_EQ(key.SetDword("SNMPVersion", version), 0u);
        ASSERT_EQ(key.SetString("IDFilePath", idFilePath), 0u);
    }

    // The order of these members matters: profile_ and config_ take their paths from dir_, and
    // userProfile_ takes its value from profile_. Destruction runs the other way, so the directory
    // outlives the variables that point into it.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const std::string profile_ = dir_.File("profile");
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    // The user name is also the name of an INI section: the community of this user is read from
    // [tester].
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
    // A search needs something to look for and a transport to look with. A search kind, a family
    // flag or a configured family each satisfies the first part, and IP or IPX the second. The
    // last row has all three targets and still selects nothing, because both transports are 0.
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
        // Only one element is set and the others keep their initial value, so a single flag must
        // be enough to count as a selection.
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
        if (testing_support::CurrentCaller().mode() == caller::kConfiguredCaller) {
            // An empty check reads as an absent one.
            Configuration().GetChecks().SetAt("OSVERSION", row.osVersionCheck.value_or(""));
        }
        ScopedEnv os("DISCOVERY_OS_MAJOR", row.osMajor);
        EXPECT_EQ(discovery::IPv6OsSupport(testing_support::CurrentCaller()), row.expected);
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
        EXPECT_EQ(discovery::ReadStoredSnmpSettings(testing_support::CurrentCaller(), credentials),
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
    const caller::LanguageLibrary language = testing_support::CurrentCaller().LoadLanguageLibrary();
    discovery::DiscoveryEngine engine(window, language);
    discovery::DiscoverySession session;
    session.caller = testing_support::CallerOf(caller::kConfiguredCaller);
    session.settings.m_familyFlags.fill(1);
    session.settings.m_bDoIpDiscovery = 0;
    session.settings.m_bDoIpxDiscovery = 0;

    bool begun = false;
    EXPECT_EQ(discovery::StartDiscovery(session, engine, [&begun] { return begun = true; }),
              discovery::StartOutcome::NothingSelected);
    EXPECT_EQ(session.caller.callCommunity(), "lab-community");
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
    // One lab serves the whole suite. Where Unavailable() gives a reason, lab_ stays null, and the
    // assertion in SetUp keeps a test from using it.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        // Written for each test, because every test has its own temporary directory.
        // ALLUSERSPROFILE already points to "shared" at this time, since members are initialised
        // before SetUp runs.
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
    testing_support::SetCallCommunity("earlier-community");
    const std::string good = profile_ + "/Scanner/Scanner.id";
    const std::string broken = profile_ + "/Scanner/Broken.id";
    store::IdFileItems items;
    items.user = "operator";
    items.authPassword = "auth-secret";
    items.privPassword = "priv-secret";
    items.authProtocol = 2;
    items.privProtocol = 4;
    std::filesystem::create_directories(profile_ + "/Scanner");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), good, items));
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
    const caller::LanguageLibrary language = testing_support::CurrentCaller().LoadLanguageLibrary();
    discovery::DiscoveryEngine engine(window, language);
    lab::ScopedManagerNamespace inside(*lab_);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.version) + " " + row.idFilePath);
        StoreIniSettings("[SNMP]\nSNMPVersion=" + std::to_string(row.version) +
                         "\nIDFilePath=" + row.idFilePath + "\n[tester]\nSNMPCommunityName=user-community\n");
        discovery::DiscoverySession session;
        session.caller = testing_support::CallerOf(caller::kConfiguredCaller);
        discovery::PrepareDiscovery(session);
        ASSERT_EQ(discovery::StartDiscovery(session, engine), discovery::StartOutcome::Started);
        const discovery::RunInputs& inputs = engine.inputs();
        EXPECT_EQ(inputs.credentials.version, row.version);
        EXPECT_EQ(inputs.credentials.idFilePath, row.idFilePath);
        EXPECT_EQ(inputs.idFileDecrypted, row.decrypted);
        EXPECT_EQ(inputs.credentials.idFile.user, row.user);
        EXPECT_EQ(inputs.credentials.idFile.tag, row.tag);
        EXPECT_FALSE(inputs.ipv6OsSupport) << "an OS major version 5 is at most the check's 6";
        EXPECT_EQ(store::CallCommunityFor(inputs.caller), std::optional<std::string>("user-community"));
        EXPECT_TRUE(inputs.caller.IsConfigured()) << "the run holds the caller value";
        EXPECT_EQ(inputs.caller.callCommunity(), "user-community") << "with the community read at the start";
        engine.RequestStop();
        discovery::EndDiscovery(engine, session.caller);
        EXPECT_FALSE(engine.WorkersRunning());
    }
}

TEST_F(SessionLabTest, AWindowThatDoesNotBeginStartsNoRun) {
    CallAs("legacy 163");
    testing_support::RecordingWindow window;
    const caller::LanguageLibrary language = testing_support::CurrentCaller().LoadLanguageLibrary();
    discovery::DiscoveryEngine engine(window, language);
    discovery::DiscoverySession session;
    session.caller = testing_support::CallerOf(caller::kLegacyDiscoveryCaller163);
    session.settings.m_bDoIpDiscovery = 1;
    EXPECT_EQ(discovery::StartDiscovery(session, engine, [] { return false; }),
              discovery::StartOutcome::NotBegun);
    EXPECT_FALSE(engine.WorkersRunning());
}

// A window whose first row of a run stays inside AddRow until the engine's
// pump lets it go, as a row sent to a dialog's thread waits until that thread
// takes its events. It records the rows of the current run only: the begin
// of a run empties the list, as the dialog's does.
class HoldingWindow : public discovery::DiscoveryWindow {
public:
    void AddRow(const discovery::DiscoveredDevice& row) override {
        std::unique_lock guard(lock_);
        ++inside_;
        if (holdNext_) {
            holdNext_ = false;
            held_ = true;
            changed_.notify_all();
            // The guard keeps a wait that never pumps from hanging the test.
            if (!changed_.wait_for(guard, std::chrono::seconds(20), [this] { return !held_; })) {
                held_ = false;
                ++releasedByTimeout_;
            }
        }
        rows_.push_back(row);
        --inside_;
    }
    void Repaint() override {}
    void RunEnded() override {
        std::lock_guard guard(lock_);
        ++runsEnded_;
        changed_.notify_all();
    }
    void ReportLanguageLibraryMissing() override {}
    void FamilyDecided(const std::string&) override {}

    // The engine's pump.
    void Pump() {
        std::lock_guard guard(lock_);
        // A pump with no row held changes nothing, so the engine may pump as often as it likes
        // while it waits.
        if (held_) {
            held_ = false;
            changed_.notify_all();
        }
    }
    // The dialog's begin of a run: the list is emptied. False when a worker
    // of an earlier run is still inside AddRow.
    bool Begin(bool holdFirstRow) {
        // Emptying the list and reading inside_ happen under one lock, so no row can slip in
        // between. With one row still held inside_ is 1 and the result is false.
        std::lock_guard guard(lock_);
        rows_.clear();
        holdNext_ = holdFirstRow;
        return inside_ == 0;
    }
    bool WaitUntilHeld(std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return held_; });
    }
    bool WaitForRunEnded(std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        // The count is never set back, so this returns at once after any earlier end. It works for
        // the last run because stopped runs do not report RunEnded.
        return changed_.wait_for(guard, limit, [this] { return runsEnded_ > 0; });
    }
    std::vector<discovery::DiscoveredDevice> Rows() {
        // Returns a copy made under the lock, so the caller can walk through it without holding up
        // the workers.
        std::lock_guard guard(lock_);
        return rows_;
    }
    int runsEnded() {
        std::lock_guard guard(lock_);
        return runsEnded_;
    }
    int releasedByTimeout() {
        std::lock_guard guard(lock_);
        return releasedByTimeout_;
    }

private:
    // Guards every field below. All waits share one condition variable, hence notify_all and a
    // predicate for each wait.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<discovery::DiscoveredDevice> rows_;
    bool holdNext_ = false;
    bool held_ = false;
    int inside_ = 0;
    int runsEnded_ = 0;
    int releasedByTimeout_ = 0;
};

// The same user is set up on the agents and written to the ID file. The lab names the protocols as
// text and the ID file by code, so a change here needs the matching change in SetUp.
const lab::V3User kSurveyor{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};

// Three agents of a family that caller 163 searches, each with an SNMPv3
// user, so that a run of either version lists all three.
class SessionRestartLab : public SessionTest {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        for (const char* model : {".2.3.30.1", ".2.3.30.2", ".2.3.30.3"}) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(model);
            device.users = {kSurveyor};
            layout.devices.push_back(device);
        }
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        WriteFileIn(dir_.File("shared/DiscoveryTimeout.ini"), "[BroadcastTimeout]\nTimeoutValue=3\n");
        store::IdFileItems items;
        items.user = kSurveyor.name;
        items.authPassword = kSurveyor.authPassword;
        items.privPassword = kSurveyor.privPassword;
        items.authProtocol = snmp::kAuthHmacSha;
        items.privProtocol = snmp::kPrivCfbAes128;
        std::filesystem::create_directories(profile_ + "/Scanner");
        ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), idFile_, items));
    }
    void StoreVersion(int version) {
        StoreIniSettings("[SNMP]\nSNMPVersion=" + std::to_string(version) + "\nIDFilePath=" + idFile_ + "\n");
    }

    static std::unique_ptr<lab::Lab> lab_;
    const std::string idFile_ = profile_ + "/Scanner/Scanner.id";
    ScopedEnv allUsers_{"ALLUSERSPROFILE", dir_.File("shared")};
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "5"};
};

std::unique_ptr<lab::Lab> SessionRestartLab::lab_;

// The user stops a run while its worker waits inside a row for the dialog's
// thread and starts the next one at once, with the other SNMP version, again
// and again. Each start waits for the stopped workers while pumping, reads
// the new settings only then, and the last run lists its own rows alone.
TEST_F(SessionRestartLab, StartRightAfterStopWaitsForTheStoppedWorkersAndKeepsNoOldRow) {
    CallAs("legacy 163");
    HoldingWindow window;
    const caller::LanguageLibrary language = testing_support::CurrentCaller().LoadLanguageLibrary();
    discovery::DiscoveryEngine engine(window, language, {[&window] { window.Pump(); }, nullptr});
    lab::ScopedManagerNamespace inside(*lab_);
    discovery::DiscoverySession session;
    session.caller = testing_support::CallerOf(caller::kLegacyDiscoveryCaller163);
    discovery::PrepareDiscovery(session);
    session.settings.m_bDoIpDiscovery = 1;
    session.settings.m_bIPv6 = 0;
    session.settings.m_bDoIpxDiscovery = 0;

    const int stoppedRuns[] = {1, 3, 1, 3};
    for (const int version : stoppedRuns) {
        SCOPED_TRACE("stopped run of version " + std::to_string(version));
        StoreVersion(version);
        bool begunClean = false;
        ASSERT_EQ(discovery::StartDiscovery(session, engine, [&] { return begunClean = window.Begin(true); }),
                  discovery::StartOutcome::Started);
        EXPECT_TRUE(begunClean) << "the run began while a stopped worker was still adding a row";
        EXPECT_EQ(engine.inputs().credentials.version, version);
        ASSERT_TRUE(window.WaitUntilHeld(std::chrono::seconds(30))) << "no row came";
        engine.RequestStop();
    }

    StoreVersion(3);
    bool begunClean = false;
    ASSERT_EQ(discovery::StartDiscovery(session, engine, [&] { return begunClean = window.Begin(false); }),
              discovery::StartOutcome::Started);
    EXPECT_TRUE(begunClean);
    EXPECT_TRUE(engine.inputs().idFileDecrypted);
    ASSERT_TRUE(window.WaitForRunEnded(std::chrono::seconds(60)));
    discovery::EndDiscovery(engine, session.caller);

    EXPECT_EQ(window.releasedByTimeout(), 0) << "a wait for the workers did not pump";
    EXPECT_EQ(window.runsEnded(), 1) << "only the run that was not stopped ends with RunEnded";
    std::multiset<std::pair<std::string, std::string>> listed;
    for (const discovery::DiscoveredDevice& row : window.Rows()) listed.emplace(row.address, row.snmpVersion);
    std::multiset<std::pair<std::string, std::string>> expected;
    for (size_t agent = 0; agent < 3; ++agent) expected.emplace(lab_->device(agent).ipv4, "V3");
    EXPECT_EQ(listed, expected);
}

}  // namespace
