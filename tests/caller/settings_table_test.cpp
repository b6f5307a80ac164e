#include "caller/settings_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "platform/registry.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using namespace caller;
using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::MessageBoxRecorder;
using testing_support::ScopedRegistry;

constexpr const char* kDiscoveryKey = "Software\\Ambrel\\Discovery";
constexpr const char* kJobWatchKey = "Software\\Ambrel\\JobWatch";
constexpr const char* kLocalKey = "Software\\Ambrel\\Discovery\\Local";

TEST(SettingsTableRows, HasEveryIdButTheTwoGapsInOrder) {
    const auto rows = SettingsTable();
    ASSERT_EQ(rows.size(), 124u);
    std::set<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(rows[i - 1].id, rows[i].id);
        }
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    }
    EXPECT_EQ(rows.front().id, 1);
    EXPECT_EQ(rows.back().id, 126);
    EXPECT_EQ(FindSetting(99), nullptr);
    EXPECT_EQ(FindSetting(100), nullptr);
    EXPECT_EQ(names.count("BoxJobsCol6"), 0u);
}

TEST(SettingsTableRows, NamesAndDefaults) {
    struct Case {
        int32_t id;
        const char* name;
        int32_t defaultValue;
    };
    const std::vector<Case> cases = {
        {1, "JobWatchRefresh", 30000},
        {2, "JobsViewRefresh", 10000},
        {3, "SummaryViewRefresh", 60000},
        {4, "StartUp", 1},
        {21, "NotifyOnPrinterWasteTonerFull", 1},
        {22, "SubmissionTimeOutInMinutes", 10},
        {24, "NotifyByPopup", 1},
        {25, "NotifyByAudio", 0},
        {26, "DebugCriticalSections", 0},
        {27, "PrinterInfoPosX", -1},
        {28, "PrinterInfoPosY", -1},
        {32, "GodMode", 0},
        {33, "AutoSummaryResize", 1},
        {34, "UseFuzzyColumnDefaults", 1},
        {35, "CurrentJobsCol0", -1},
        {54, "PrivateJobsCol9", -1},
        {74, "ScheduledJobsCol9", -1},
        {90, "BoxJobsCol5", -1},
        {91, "BoxJobsCol7", -1},
        {93, "BoxJobsCol9", -1},
        {94, "DiscoveryIsVirgin", 1},
        {95, "DiscoveryTimeoutInMilliseconds", 100},
        {96, "PrinterInfoOpen", 0},
        {97, "DoIpxDiscovery", 1},
        {98, "DoIpDiscovery", 1},
        {101, "DoIpDiscoveryUseSubnet", 1},
        {102, "DoIpDiscoveryRangeFrom", 0},
        {105, "DoIpDiscoveryIPV6RangeTo", 0},
        {106, "JobActionExpirationInRefreshes", 10},
        {107, "SNMPTimeoutInHundredthOfASecond", 2000},
        {108, "SNMPRetries", 3},
        {109, "SNMPNoConnnectTimeoutInHundredthOfASecond", 1000},
        {110, "JobShowUnknownStateJobs", 0},
        {111, "MajorNetwareClientRequiredNT", 4},
        {112, "MinorNetwareClientRequiredNT", 60},
        {113, "MajorNetwareClientRequired9X", 3},
        {114, "MinorNetwareClientRequired9X", 10},
        {115, "ConnectionFailureTicks", 2},
        {116, "BoxJobsCol0Larch", -1},
        {125, "BoxJobsCol9Larch", -1},
        {126, "DiscoverySweepRate", 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const SettingRow* row = FindSetting(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->defaultValue, c.defaultValue);
    }
}

// Settings of a legacy caller, whose language library is the default one.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override { testing_support::CallAs(kLegacyDiscoveryCaller141); }
    void TearDown() override { testing_support::CallAs(0); }

    static void CreateKey(const char* path) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, path, key), 0u);
    }
    static bool ValueExists(const char* path, const char* name) {
        RegistryKey key;
        if (RegistryKey::Open(RegistryHive::CurrentUser, path, RegistryAccess::Read, key) != 0) return false;
        platform::RegistryValue value;
        return key.GetValue(name, value) == 0;
    }
    static std::string ReadString(int32_t id, int location, size_t size = 260) {
        std::vector<char> buffer(size, 'x');
        GetSettingString(testing_support::CurrentCaller(), id, buffer.data(), buffer.size(), location);
        EXPECT_EQ(buffer.back(), '\0') << "the whole buffer is zeroed first";
        return buffer.data();
    }

    ScopedRegistry registry;
    MessageBoxRecorder messages;
};

TEST_F(SettingsFixture, IntegersComeFromTheKeyOfTheLocationOrTheDefault) {
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), 1)
        << "no key";
    CreateKey(kDiscoveryKey);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), 1)
        << "no value";
    SetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, 0, kLocationDiscovery);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), 0);
    EXPECT_EQ(
        GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationLegacyDiscovery), 0)
        << "4 shares the key of 3";
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationLocal), 1)
        << "2 has a key of its own";
    SetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, -7, kLocationLegacyDiscovery);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), -7);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), 99, kLocationDiscovery), 0)
        << "an id without a row";
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SettingsFixture, StringsRoundTripAndTooLongValuesReadEmpty) {
    CreateKey(kDiscoveryKey);
    SetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeFrom, "198.51.100.10",
                     kLocationDiscovery);
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeFrom, kLocationDiscovery), "198.51.100.10");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kDiscoveryKey, RegistryAccess::Read, key), 0u);
    platform::RegistryValue stored;
    ASSERT_EQ(key.GetValue("DoIpDiscoveryRangeFrom", stored), 0u);
    EXPECT_EQ(stored.type, platform::kRegSz);
    EXPECT_EQ(stored.data.size(), 14u) << "stored with its terminating zero";

    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeFrom, kLocationDiscovery, 14), "198.51.100.10");
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeFrom, kLocationDiscovery, 13), "") << "does not fit";
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationDiscovery), "") << "missing";
    EXPECT_EQ(ReadString(100, kLocationDiscovery), "") << "no row";

    // A value without its terminator that fills the buffer exactly does not fit either.
    ASSERT_EQ(
        key.SetValue("DoIpDiscoveryRangeTo", platform::kRegSz, reinterpret_cast<const uint8_t*>("abcd"), 4),
        0u);
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationDiscovery, 4), "");
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationDiscovery, 5), "abcd");
}

TEST_F(SettingsFixture, LocationOneFallsBackToTheDiscoveryKeyForStrings) {
    CreateKey(kDiscoveryKey);
    SetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeTo, "from-discovery",
                     kLocationDiscovery);
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationJobWatch), "from-discovery");
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationJobWatch), 1)
        << "integers do not fall back";

    CreateKey(kJobWatchKey);
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationJobWatch), "")
        << "the key exists: no fallback";
    SetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeTo, "from-jobwatch",
                     kLocationJobWatch);
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationJobWatch), "from-jobwatch");
    EXPECT_EQ(ReadString(kSettingDoIpDiscoveryRangeTo, kLocationDiscovery), "from-discovery");
}

TEST_F(SettingsFixture, WritesNeedAnExistingKeyAndARow) {
    SetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, 0, kLocationLocal);
    SetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeFrom, "x", kLocationLocal);
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kLocalKey, RegistryAccess::Read, key), 2u)
        << "a missing key is not created";

    CreateKey(kDiscoveryKey);
    SetSettingInt(testing_support::CurrentCaller(), 99, 5, kLocationDiscovery);
    SetSettingInt(testing_support::CurrentCaller(), 100, 5, kLocationDiscovery);
    SetSettingString(testing_support::CurrentCaller(), 99, "x", kLocationDiscovery);
    ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kDiscoveryKey, RegistryAccess::Read, key), 0u);
    std::vector<platform::RegistryValue> values;
    ASSERT_EQ(key.EnumValues(values), 0u);
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SettingsFixture, TwoProcessesWritingAtOnceLoseNothing) {
    CreateKey(kDiscoveryKey);
    const std::vector<int32_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::vector<pid_t> children;
    for (int32_t child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int round = 0; round < 5; ++round) {
                for (size_t i = child; i < ids.size(); i += 2)
                    SetSettingInt(testing_support::CurrentCaller(), ids[i], ids[i] * 100 + round,
                                  kLocationDiscovery);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int32_t id : ids)
        EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), id, kLocationDiscovery), id * 100 + 4)
            << id;
}

TEST_F(SettingsFixture, WithoutALanguageLibraryEveryOperationReportsIt) {
    testing_support::CallAs(kConfiguredCaller);
    LDDM::CDiscoveryModule::GetInstance()->m_strLangDllPath.clear();  // no configuration loaded
    CreateKey(kDiscoveryKey);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), 0);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    GetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeFrom, buffer, sizeof buffer,
                     kLocationDiscovery);
    EXPECT_EQ(buffer[0], '\0');
    SetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, 0, kLocationDiscovery);
    SetSettingString(testing_support::CurrentCaller(), kSettingDoIpDiscoveryRangeFrom, "x",
                     kLocationDiscovery);
    EXPECT_FALSE(ValueExists(kDiscoveryKey, "DoIpDiscovery"));
    ASSERT_EQ(messages.shown().size(), 4u);
    for (const auto& shown : messages.shown()) {
        EXPECT_EQ(shown.text, "Could not Load Language Library");
        EXPECT_EQ(shown.caption, "");
        EXPECT_EQ(shown.owner, nullptr);
        EXPECT_EQ(shown.type, platform::kMbOk);
    }

    // With a configured library name the caller's own library is used.
    LDDM::CDiscoveryModule::GetInstance()->m_strLangDllPath = "DiscoveryLang.dll";
    SetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, 0, kLocationDiscovery);
    EXPECT_EQ(GetSettingInt(testing_support::CurrentCaller(), kSettingDoIpDiscovery, kLocationDiscovery), 0);
    EXPECT_EQ(messages.shown().size(), 4u);
}

}  // namespace
