// A discovery run: the broadcast time-out setting, the broadcast community,
// the range tests, the last-discovered list, and whole runs of the engine
// against the lab's agents (order of the broadcasts, the dummy responders,
// versions, ranges, stopping).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/address_forms.h"
#include "discovery/broadcast_pass.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "discovery/identification_pass.h"
#include "discovery/last_discovered.h"
#include "discovery/run_observer.h"
#include "discovery/stage_plan.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "recording_window.h"
#include "snmp/dev_snmp.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace discovery {

// Readable failure messages for the broadcast order.
std::ostream& operator<<(std::ostream& out, const OpenBroadcast& b) {
    static const char* const kTransports[] = {"IPX", "IPv4", "IPv6"};
    return out << (b.open ? "" : "closed ") << kTransports[static_cast<int>(b.transport)] << " v"
               << snmp::VersionName(b.version) << (b.dummy ? " dummy " : " actual ") << b.timeoutSeconds
               << "s";
}

}  // namespace discovery

namespace {

using discovery::DiscoveredDevice;
using discovery::DiscoveryEngine;
using discovery::DiscoverySettings;
using discovery::OpenBroadcast;
using discovery::RunList;
// The broadcasts of one window, in plan order.
using Window = std::vector<OpenBroadcast>;
using discovery::RunState;
using discovery::Transport;
using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kTimeoutFile = "DiscoveryTimeout.ini";  // language string 400 of the default library
constexpr const char* kLegacyBase = "Software\\Ambrel\\Discovery";  // language string 183
constexpr int32_t kLegacy163 = caller::kLegacyDiscoveryCaller163;

// Hands out the one shared configuration object by reference. What a test sets through it outlives
// the test, which is why the fixture resets the configuration both before and after.
LDDM::CDiscoveryModule& Model() {
    return *LDDM::CDiscoveryModule::GetInstance();
}

void ResetConfiguration() {
    testing_support::ResetSharedCallState();
}

// The call context, the shared configuration and the stores of one test.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetConfiguration();
        ASSERT_TRUE(language) << "the default language library loads";
        CallAs(kLegacy163);
    }
    void TearDown() override {
        ResetConfiguration();
        testing_support::CallAs(0);
        testing_support::SetCallCommunity("");
    }
    static void CallAs(int32_t callerMode) { testing_support::CallAs(callerMode); }
    void WriteTimeout(const std::string& value) {
        WriteFile(dir.File(kTimeoutFile), "[BroadcastTimeout]\nTimeoutValue=" + value + "\n");
    }

    // Must stay declared before allUsers, whose initialiser takes its path. Members are destroyed
    // in reverse, so the environment guard goes before the directory it points to.
    TempDir dir;
    ScopedEnv allUsers{"ALLUSERSPROFILE", dir.path()};
    testing_support::ScopedRegistry registry;
    // Loaded while the fixture is constructed, before SetUp runs. googletest builds a new fixture
    // for each test, so a test never gets a library object another test has used.
    caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
};

// --- broadcast time-out ------------------------------------------------------

TEST_F(RunTest, TheBroadcastTimeoutIsReadAfreshAndKeptBetween3And30Seconds) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        int defaultSeconds;
        int expected;
    };
    const Case cases[] = {
        {"30 is taken", "30", 15, 30},
        {"a new value is seen at once", "20", 15, 20},
        {"3 is taken", "3", 15, 3},
        {"31 gives the default", "31", 15, 15},
        {"2 gives the default", "2", 15, 15},
        {"a negative value gives the default", "-5", 15, 15},
        {"no file gives the default", std::nullopt, 15, 15},
        {"the default 3 is returned without reading", "30", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            WriteTimeout(*c.file);
        else
            std::remove(dir.File(kTimeoutFile).c_str());
        EXPECT_EQ(discovery::GetBroadcastTimeout("BroadcastTimeout", "TimeoutValue", c.defaultSeconds,
                                                 caller::Caller::Legacy(kLegacy163)),
                  c.expected);
    }
}

TEST_F(RunTest, WithoutItsLanguageLibraryTheBroadcastTimeoutIsTheDefault) {
    WriteTimeout("30");
    // The caller's language library names the file: the configuration's, as
    // it was when the call began.
    Model().m_strLangDllPath = "NoSuchLanguage.dll";
    EXPECT_EQ(discovery::GetBroadcastTimeout("BroadcastTimeout", "TimeoutValue", 15,
                                             testing_support::CallerOf(caller::kConfiguredCaller)),
              15);
    Model().m_strLangDllPath = caller::kDefaultLanguageLibrary;
    EXPECT_EQ(discovery::GetBroadcastTimeout("BroadcastTimeout", "TimeoutValue", 15,
                                             testing_support::CallerOf(caller::kConfiguredCaller)),
              30);
}

TEST_F(RunTest, ARunsOwnTimeOutReplacesTheFilesForTheActualBroadcastsOnly) {
    WriteTimeout("20");
    discovery::RunState run;
    struct Case {
        int runTimeout;
        int defaultSeconds;
        int expected;
    };
    const Case cases[] = {{0, 15, 20}, {25, 15, 25}, {25, 3, 3}, {0, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runTimeout);
        const caller::Caller legacy = caller::Caller::Legacy(kLegacy163);
        discovery::BroadcastContext context{run, legacy, "public", nullptr, c.runTimeout};
        EXPECT_EQ(discovery::BroadcastTimeoutOf(context, c.defaultSeconds), c.expected);
    }
    discovery::DiscoverySession session;
    session.caller = testing_support::CallerOf(kLegacy163);
    session.broadcastTimeout = 25;
    EXPECT_EQ(discovery::PrepareRunInputs(session).broadcastTimeout, 25);
}

// --- broadcast community -----------------------------------------------------

TEST_F(RunTest, OnlyAConfiguredCallerWithItsOwnCommunityChangesTheBroadcastCommunity) {
    const std::string fallback = snmp::DefaultReadCommunity();
    const std::string longCommunity(300, 'c');
    struct Case {
        const char* name;
        int32_t callerMode;
        std::optional<int32_t> ownCommunityId;  // "SNMPCOMMNAME"; nullopt: not in the configuration
        std::string callCommunity;
        std::string expected;
    };
    const Case cases[] = {
        {"legacy caller 141 ignores the call's community", caller::kLegacyDiscoveryCaller141, 1, "orchard",
         fallback},
        {"configured, own community but none given", caller::kConfiguredCaller, 1, "", fallback},
        {"configured, own community given", caller::kConfiguredCaller, 1, "orchard", "orchard"},
        {"configured without the id", caller::kConfiguredCaller, std::nullopt, "orchard", fallback},
        {"configured with the id 0", caller::kConfiguredCaller, 0, "orchard", fallback},
        {"a long community is cut to 259 bytes", caller::kConfiguredCaller, 1, longCommunity,
         std::string(259, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfiguration();
        if (c.ownCommunityId) Model().GetGenericResIDs().SetAt("SNMPCOMMNAME", *c.ownCommunityId);
        testing_support::SetCallCommunity(c.callCommunity);
        EXPECT_EQ(
            discovery::BroadcastCommunity(store::CallCommunityFor(testing_support::CallerOf(c.callerMode))),
            c.expected);
    }
}

// --- range tests -------------------------------------------------------------

TEST(RunRanges, Ipv4RespondersAreComparedOctetByOctetAsUnsignedNumbers) {
    struct Case {
        const char* address;
        const char* from;
        const char* to;
        bool in;
    };
    const Case cases[] = {
        {"192.168.1.200", "192.168.1.1", "192.168.1.100", false},
        {"192.168.1.1", "192.168.1.1", "192.168.1.100", true},
        {"192.168.1.100", "192.168.1.1", "192.168.1.100", true},
        {"192.168.1.0", "192.168.1.1", "192.168.1.100", false},
        {"192.168.0.50", "192.168.1.1", "192.168.1.100", false},
        {"128.0.0.1", "10.0.0.1", "200.0.0.1", true},
        {"200.0.0.2", "10.0.0.1", "200.0.0.1", false},
        {"not an address", "0.0.0.0", "255.255.255.255", false},
        {"2001:db8::1", "0.0.0.0", "255.255.255.255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DiscoverySettings settings;
        settings.m_ipv4RangeFrom = c.from;
        settings.m_ipv4RangeTo = c.to;
        EXPECT_EQ(discovery::InIpv4Range(c.address, settings), c.in);
    }
}

TEST(RunRanges, Ipv6RespondersAreComparedAsExpandedText) {
    struct Case {
        const char* name;
        const char* address;
        const char* from;
        const char* to;
        bool in;
    };
    // Expansion is what makes text comparison work. Raw, "2001:0db8:..." sorts before the bound
    // "2001:db8::1", because '0' comes before 'd', and the first row would fail. Expanded, the
    // bounds end in 0001 and 00ff and the address in 0010, which lies between them. Both bounds
    // are inclusive. With empty bounds any address sorts above the empty upper bound, so nothing
    // is taken.
    const Case cases[] = {
        {"inside, full form", "2001:0db8:0000:0000:0000:0000:0000:0010", "2001:db8::1", "2001:db8::ff", true},
        {"inside, short form", "2001:db8::10", "2001:db8::1", "2001:db8::ff", true},
        {"above the range", "2001:0db8:0000:0000:0000:0000:0001:0000", "2001:db8::1", "2001:db8::ff", false},
        {"the lower bound", "2001:db8::1", "2001:db8::1", "2001:db8::ff", true},
        {"the upper bound", "2001:db8::ff", "2001:db8::1", "2001:db8::ff", true},
        {"below the range", "2001:db8::", "2001:db8::1", "2001:db8::ff", false},
        {"bounds in the full form", "2001:db8::10", "2001:0db8:0000:0000:0000:0000:0000:0001",
         "2001:0db8:0000:0000:0000:0000:0000:00ff", true},
        // Text order, not number order: an address that does not expand is
        // compared as it is.
        {"a scoped address is compared with its scope", "fe80:0000:0000:0000:0000:0000:0000:0001%seg0",
         "fe80::", "fe80:0000:0000:0000:0000:0000:0000:0001%seg0", true},
        {"a scoped address above a scoped bound", "fe80:0000:0000:0000:0000:0000:0000:0002%seg0",
         "fe80::", "fe80:0000:0000:0000:0000:0000:0000:0001%seg0", false},
        {"empty bounds take nothing", "2001:db8::10", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoverySettings settings;
        settings.m_strIPv6RangeFrom = c.from;
        settings.m_strIPv6RangeTo = c.to;
        EXPECT_EQ(discovery::InIpv6Range(c.address, settings), c.in);
    }
}

// --- the last-discovered list ------------------------------------------------

class LastDiscoveredTest : public RunTest {
protected:
    static std::string KeyPath(const std::string& base) { return base + "\\LastDiscovered"; }
    static void CreateKey(const std::string& base) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, KeyPath(base), key), 0u);
    }
    // The key's values, name and text, in the order they were created.
    static std::vector<std::pair<std::string, std::string>> Values(const std::string& base) {
        std::vector<std::pair<std::string, std::string>> values;
        RegistryKey key;
        if (RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(base), platform::RegistryAccess::Read,
                              key) != 0)
            return values;
        std::vector<platform::RegistryValue> stored;
        EXPECT_EQ(key.EnumValues(stored), 0u);
        for (const platform::RegistryValue& value : stored) {
            std::string text(value.data.begin(), value.data.end());
            if (!text.empty() && text.back() == '\0') text.pop_back();
            values.emplace_back(value.name, text);
        }
        return values;
    }
    void Save(int32_t callerMode, const std::vector<std::string>& addresses) {
        discovery::WriteLastDiscovered(
            discovery::LastDiscoveredBase(testing_support::CallerOf(callerMode), language), addresses);
    }
};

TEST_F(LastDiscoveredTest, The1028thNameTakesEveryAddressPastTheFirst1027) {
    CreateKey(kLegacyBase);
    std::vector<std::string> addresses;
    for (int i = 0; i < 1030; ++i)
        addresses.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    Save(kLegacy163, addresses);

    const auto values = Values(kLegacyBase);
    ASSERT_EQ(values.size(), 1028u);
    // Names "0" to "1026" hold the first 1027 addresses, each under its own index. The loop also
    // relies on the values being listed in the order they were created.
    for (size_t i = 0; i < 1027; ++i) {
        EXPECT_EQ(values[i].first, std::to_string(i));
        EXPECT_EQ(values[i].second, addresses[i]);
    }
    EXPECT_EQ(values[1027].first, "1027");
    EXPECT_EQ(values[1027].second, addresses[1029]);
}

TEST_F(LastDiscoveredTest, OldValuesGoAndAnAddressListedTwiceIsRecordedOnce) {
    CreateKey(kLegacyBase);
    {
        // The block ends this handle's life before Save works on the same key. "0" is a name that
        // Save writes again, while "Other" is one it does not use. If "Other" is gone afterwards,
        // the old values were deleted and not merely overwritten.
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(kLegacyBase),
                                    platform::RegistryAccess::Write, key),
                  0u);
        key.SetString("0", "198.51.100.99");
        key.SetString("Other", "old");
    }
    // Five addresses become three. The third repeats the first, and the fourth differs from the
    // second only in case, which counts as the same address; the spelling met first is kept.
    // Skipped duplicates use up no name, so the last address is stored under "2", not "4".
    Save(kLegacy163, {"198.51.100.2", "fe80::1%seg0", "198.51.100.2", "FE80::1%SEG0", "2001:db8::5"});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"0", "198.51.100.2"}, {"1", "fe80::1%seg0"}, {"2", "2001:db8::5"}};
    EXPECT_EQ(Values(kLegacyBase), expected);
}

TEST_F(LastDiscoveredTest, EachCallerWritesUnderItsOwnBaseAndOnlyIntoAnExistingKey) {
    // String 183 must be the same path the legacy callers use. Only then can one key serve all the
    // rows below, whichever way the caller finds its base.
    const std::string configuredBase = language.String(183);
    ASSERT_EQ(configuredBase, kLegacyBase);
    struct Case {
        const char* name;
        int32_t callerMode;
        std::optional<int32_t> baseId;  // "DISCOVERY_REG_BASE"
        bool createKey;
        bool written;
    };
    // The rows that write nothing despite an existing key lack a usable base: no id in the
    // configuration, an id whose string is empty, or a legacy caller without a base of its own.
    // The last row has a good base but no key.
    const Case cases[] = {
        {"caller 141", caller::kLegacyDiscoveryCaller141, std::nullopt, true, true},
        {"caller 163", kLegacy163, std::nullopt, true, true},
        {"configured with a base", caller::kConfiguredCaller, 183, true, true},
        {"configured without a base", caller::kConfiguredCaller, std::nullopt, true, false},
        {"configured with an empty base string", caller::kConfiguredCaller, 9999, true, false},
        {"another legacy caller", 129, std::nullopt, true, false},
        {"no key", kLegacy163, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfiguration();
        // Without the deletion, the address saved by an earlier row would still be in the key and
        // a row that writes nothing would count one value. It also gives the last row its missing
        // key.
        platform::DeleteRegistryTree(RegistryHive::CurrentUser, KeyPath(kLegacyBase));
        if (c.baseId) Model().GetGenericResIDs().SetAt("DISCOVERY_REG_BASE", *c.baseId);
        if (c.createKey) CreateKey(kLegacyBase);
        Save(c.callerMode, {"198.51.100.7"});
        const auto values = Values(kLegacyBase);
        EXPECT_EQ(values.size(), c.written ? 1u : 0u);
        RegistryKey key;
        // Opening the key succeeds exactly when the row created it. This needs its own check,
        // because the empty value list above looks the same for an absent key and for an empty
        // one.
        EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(kLegacyBase),
                                    platform::RegistryAccess::Read, key) == 0,
                  c.createKey)
            << "the key is never created";
    }
}

// --- runs against the lab ----------------------------------------------------

std::string Ent(const char* suffix) {
    return snmp::EnterpriseOid(suffix);
}

// Used on both sides: the first agent is set up with this user, and the runs take their name and
// passwords from it. The protocol names must agree with the SHA and AES-128 constants that Inputs
// puts into the credentials, or no agent would accept the SNMPv3 user.
const lab::V3User kV3User{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};
constexpr const char* kV1Text = "V1/V2";
constexpr const char* kV3Text = "V3";  // language string 193 of the default library

// One row as the tests compare it.
using Listed = std::pair<std::string, std::string>;  // shown address, version text

// A multiset ignores the order of the rows but keeps repeats. A device listed twice by mistake
// therefore makes the comparison fail, which a plain set would hide. Tests that care about order
// compare the rows themselves.
std::multiset<Listed> Listing(const std::vector<DiscoveredDevice>& rows) {
    std::multiset<Listed> listed;
    for (const DiscoveredDevice& row : rows) listed.emplace(row.address, row.snmpVersion);
    return listed;
}

// A window that asks the engine to stop while it adds its first row.
class StoppingWindow : public testing_support::RecordingWindow {
public:
    // The row is recorded before the stop is requested, so the window ends up with exactly the row
    // that caused the stop. The request is made from inside the engine's own call to the window.
    void AddRow(const DiscoveredDevice& row) override {
        RecordingWindow::AddRow(row);
        if (engine) engine->RequestStop();
    }
    // Not owned, and null at first: the engine's constructor needs the window, so the test can set
    // this only after both exist. It must be set before the run starts.
    DiscoveryEngine* engine = nullptr;
};

// A window whose first row fails, as a window running out of memory would.
class FailingWindow : public testing_support::RecordingWindow {
public:
    void AddRow(const DiscoveredDevice&) override { throw std::runtime_error("no room for the row"); }
};

// Records what the workers tell, in order.
class RecordingObserver : public discovery::RunObserver {
public:
    void BroadcastEnded(const OpenBroadcast& broadcast, const discovery::BroadcastTally& tally) override {
        std::lock_guard guard(lock_);
        broadcasts_.push_back(broadcast);
        tallies_.push_back(tally);
        if (throwOnBroadcast) throw std::bad_alloc();
    }
    void ResponderDone(const discovery::ResponderOutcome& outcome) override {
        std::lock_guard guard(lock_);
        outcomes_.push_back(outcome);
    }
    void WorkerFailed(std::string_view worker, std::string_view what) override {
        std::lock_guard guard(lock_);
        failures_.push_back(std::string(worker) + ": " + std::string(what));
    }
    std::vector<OpenBroadcast> broadcasts() {
        std::lock_guard guard(lock_);
        return broadcasts_;
    }
    std::vector<discovery::BroadcastTally> tallies() {
        std::lock_guard guard(lock_);
        return tallies_;
    }
    std::vector<discovery::ResponderOutcome> outcomes() {
        std::lock_guard guard(lock_);
        return outcomes_;
    }
    std::vector<std::string> failures() {
        std::lock_guard guard(lock_);
        return failures_;
    }

    // Atomic because the test's thread sets it and a worker's thread reads it, and
    // BroadcastEnded's lock does not cover the test's write.
    std::atomic<bool> throwOnBroadcast{false};

private:
    std::mutex lock_;
    std::vector<OpenBroadcast> broadcasts_;
    std::vector<discovery::BroadcastTally> tallies_;
    std::vector<discovery::ResponderOutcome> outcomes_;
    std::vector<std::string> failures_;
};

std::vector<OpenBroadcast> Concatenated(const std::vector<std::vector<OpenBroadcast>>& windows) {
    std::vector<OpenBroadcast> all;
    for (const auto& window : windows) all.insert(all.end(), window.begin(), window.end());
    return all;
}

// --- the plan of stages ------------------------------------------------------

// An SNMPv1 stage asks by SNMPv1 and then SNMPv2c; SNMPv3 stays alone.
TEST(StagePlan, AnSnmpV1StageAlsoAsksBySnmpV2c) {
    using snmp::SnmpVersion;
    EXPECT_EQ(discovery::StageRequestVersions(SnmpVersion::V1),
              (std::vector<SnmpVersion>{SnmpVersion::V1, SnmpVersion::V2c}));
    EXPECT_EQ(discovery::StageRequestVersions(SnmpVersion::V3), std::vector<SnmpVersion>{SnmpVersion::V3});
}

TEST(StagePlan, BothPassesFollowOnePlanOfTheSearchedTransportsAndStoredVersions) {
    using discovery::Stage;
    using discovery::StagePlan;
    using discovery::TransportPass;
    using V = snmp::SnmpVersion;
    // A stage names its version, the list of the actual responders and the list of the dummy ones.
    // IPX has nullopt in the last place because it has no dummy broadcast; the IPv4 and IPv6
    // stages each have one.
    const Stage ipxV1{V::V1, RunList::IpxV1, std::nullopt};
    const Stage ipxV3{V::V3, RunList::IpxV3, std::nullopt};
    const Stage ipv4V1{V::V1, RunList::Ipv4V1, RunList::Ipv4DummyV1};
    const Stage ipv4V3{V::V3, RunList::Ipv4V3, RunList::Ipv4DummyV3};
    const Stage ipv6V1{V::V1, RunList::Ipv6V1, RunList::Ipv6DummyV1};
    const Stage ipv6V3{V::V3, RunList::Ipv6V3, RunList::Ipv6DummyV3};
    struct Case {
        const char* name;
        int32_t version;
        bool ipx, ipv4, ipv6;
        StagePlan expected;
    };
    // Version 13 means both 1 and 3, so each transport gets two stages, while 1 or 3 alone gives
    // one. Transports come in the order IPX, IPv4, IPv6, and one that is not searched is left out
    // altogether. That differs from the last row, where version 2 has no stages but both
    // transports stay in the plan.
    const Case cases[] = {
        {"1 over everything",
         1,
         true,
         true,
         true,
         {{{Transport::Ipx, {ipxV1}}, {Transport::Ipv4, {ipv4V1}}, {Transport::Ipv6, {ipv6V1}}}}},
        {"3 over everything",
         3,
         true,
         true,
         true,
         {{{Transport::Ipx, {ipxV3}}, {Transport::Ipv4, {ipv4V3}}, {Transport::Ipv6, {ipv6V3}}}}},
        {"13: v1 before v3 on each transport",
         13,
         true,
         true,
         true,
         {{{Transport::Ipx, {ipxV1, ipxV3}},
           {Transport::Ipv4, {ipv4V1, ipv4V3}},
           {Transport::Ipv6, {ipv6V1, ipv6V3}}}}},
        {"13 over IPv4 alone", 13, false, true, false, {{{Transport::Ipv4, {ipv4V1, ipv4V3}}}}},
        {"1 over IPX and IPv6",
         1,
         true,
         false,
         true,
         {{{Transport::Ipx, {ipxV1}}, {Transport::Ipv6, {ipv6V1}}}}},
        {"3 over IPv6 alone", 3, false, false, true, {{{Transport::Ipv6, {ipv6V3}}}}},
        {"nothing searched", 13, false, false, false, {}},
        // The transports still end their passes, with nothing to wait for.
        {"another version code", 2, true, true, false, {{{Transport::Ipx, {}}, {Transport::Ipv4, {}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discovery::RunInputs inputs;
        inputs.credentials.version = c.version;
        DiscoverySettings& s = inputs.settings;
        // Each transport is steered by one input while its other conditions are held on: IPX by
        // its installed flag, IPv4 by its own flag, IPv6 by the system's support. IP discovery as
        // a whole is on as soon as either IP version is wanted.
        s.m_bTcpIpInstalled = s.m_bIPv6Installed = 1;
        s.m_bIpxInstalled = c.ipx ? 1 : 0;
        s.m_bDoIpxDiscovery = 1;
        s.m_bDoIpDiscovery = c.ipv4 || c.ipv6 ? 1 : 0;
        s.m_bIPv4 = c.ipv4 ? 1 : 0;
        s.m_bIPv6 = 1;
        inputs.ipv6OsSupport = c.ipv6;
        EXPECT_EQ(discovery::PlanStages(inputs), c.expected);
    }
    // Each of IPv6's own conditions leaves it out.
    for (int condition = 0; condition < 5; ++condition) {
        SCOPED_TRACE("IPv6 condition " + std::to_string(condition));
        discovery::RunInputs inputs;
        inputs.credentials.version = 1;
        DiscoverySettings& s = inputs.settings;
        s.m_bTcpIpInstalled = s.m_bIPv6Installed = s.m_bIPv6 = s.m_bDoIpDiscovery = 1;
        inputs.ipv6OsSupport = true;
        // Conditions 0 to 3 clear one of these four flags, and condition 4 takes away the system's
        // support instead. All the others stay on, so the one that was cleared must be enough by
        // itself. Neither IPv4 nor IPX is turned on here, so without IPv6 the plan is empty.
        int32_t* flags[] = {&s.m_bTcpIpInstalled, &s.m_bIPv6Installed, &s.m_bIPv6, &s.m_bDoIpDiscovery};
        if (condition < 4)
            *flags[condition] = 0;
        else
            inputs.ipv6OsSupport = false;
        EXPECT_EQ(discovery::PlanStages(inputs), StagePlan{});
    }
}

// Three agents of a family that caller 163 wants, on one segment; the first
// also has an SNMPv3 user.
class DiscoveryRunLab : public RunTest {
public:
    // The values are indexes into the lab's devices, so they must follow the order in which
    // SetUpTestSuite adds the models.
    enum Agent { kBoth, kSecond, kThird };

    static void SetUpTestSuite() {
        // Leaves lab_ null when no lab can be built here. Each test's SetUp deals with that before
        // it touches the lab.
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        for (const char* model : {".2.3.30.1", ".2.3.30.2", ".2.3.30.3"}) {
            lab::DeviceSetup device;
            device.sysObjectId = Ent(model);
            layout.devices.push_back(device);
        }
        // Only the first agent knows the SNMPv3 user. All three answer an SNMPv3 broadcast, but
        // only this one can be identified with the credentials, which gives the tests one success
        // and two refusals.
        layout.devices[kBoth].users = {kV3User};
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

protected:
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        RunTest::SetUp();
        WriteTimeout("3");
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        RunTest::TearDown();
    }

    // The inputs of a run of caller 163's dialog: IPv4 over the whole lab
    // subnet, IPv6 only when asked, version `version` with the agents'
    // SNMPv3 user.
    static discovery::RunInputs Inputs(int version, bool ipv6) {
        discovery::RunInputs inputs;
        inputs.caller = caller::Caller::Legacy(kLegacy163);
        DiscoverySettings& s = inputs.settings;
        s.m_bTcpIpInstalled = s.m_bIPv4Installed = s.m_bIPv6Installed = 1;
        s.m_bDoIpDiscovery = s.m_bIPv4 = 1;
        s.m_bIPv6 = ipv6 ? 1 : 0;
        s.m_ipv4RangeFrom = "198.51.100.0";
        s.m_ipv4RangeTo = "198.51.100.255";
        discovery::ApplyModeFamilyDefaults(s, testing_support::CallerOf(kLegacy163));
        inputs.ipv6OsSupport = true;
        inputs.credentials.version = version;
        inputs.credentials.idFile.user = kV3User.name;
        inputs.credentials.idFile.authPassword = kV3User.authPassword;
        inputs.credentials.idFile.privPassword = kV3User.privPassword;
        inputs.credentials.idFile.authProtocol = snmp::kAuthHmacSha;
        inputs.credentials.idFile.privProtocol = snmp::kPrivCfbAes128;
        inputs.idFileDecrypted = true;
        return inputs;
    }

    // Runs until the workers end, recording the broadcasts of every window
    // that opened and calling `step` on every look.
    static std::vector<Window> Watch(DiscoveryEngine& engine, const std::function<void()>& step = {}) {
        std::vector<Window> opened;
        Window last;
        while (engine.WorkersRunning()) {
            const Window now = engine.run().OpenBroadcasts();
            if (!now.empty() && now != last) {
                opened.push_back(now);
                EXPECT_EQ(engine.run().CurrentBroadcast(), now.front()) << "the first of the window";
            }
            last = now;
            if (step) step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        engine.WaitForWorkers();
        return opened;
    }

    static bool Holds(const DiscoveryEngine& engine, RunList list, const std::string& printable) {
        for (size_t i = 0; i < engine.run().Count(list); ++i)
            if (engine.run().Entry(list, i).get_printable() == printable) return true;
        return false;
    }
    static std::string Ipv4(Agent agent) { return lab_->device(agent).ipv4; }
    // The lists keep responders with their port, so a search in them needs "/161" behind the
    // address. Rows and outcomes show the address without it.
    static std::string Ipv4Responder(Agent agent) { return Ipv4(agent) + "/161"; }
    // The link-local address as the broadcast layer prints it (full form
    // with the manager's interface as scope), and as the row shows it.
    static std::string ScopedFullForm(Agent agent) {
        return snmp::IpAddress(lab_->device(agent).linkLocal.c_str()).get_printable() + "%" +
               lab_->managerInterface(0);
    }
    static std::string ShownLinkLocal(Agent agent) {
        std::string shortForm;
        // The row shows the compressed form, so the address is first printed in full and then
        // shortened. The scope is added afterwards, as it is no part of the address that gets
        // compressed.
        discovery::CompressIPv6Address(
            snmp::IpAddress(lab_->device(agent).linkLocal.c_str()).get_printable().c_str(), shortForm);
        return shortForm + "%" + lab_->managerInterface(0);
    }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};

std::unique_ptr<lab::Lab> DiscoveryRunLab::lab_;

constexpr snmp::SnmpVersion kV1 = snmp::SnmpVersion::V1;
constexpr snmp::SnmpVersion kV3 = snmp::SnmpVersion::V3;
constexpr snmp::SnmpVersion kV2c = snmp::SnmpVersion::V2c;

TEST_F(DiscoveryRunLab, RespondersInRangeAreIdentifiedOnceAndTheDummyOnlyOneAfterThePass) {
    testing_support::RecordingWindow window;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {{}, &observer});
    discovery::RunInputs inputs = Inputs(1, true);
    // IPv4: the first two agents; the third lies above the range.
    inputs.settings.m_ipv4RangeFrom = Ipv4(kBoth).c_str();
    inputs.settings.m_ipv4RangeTo = Ipv4(kSecond).c_str();
    ASSERT_FALSE(discovery::InIpv4Range(Ipv4(kThird), inputs.settings)) << "lab addresses ascend";
    // IPv6 without the subnet: up to the lowest link-local responder only.
    inputs.settings.m_bUseSubnet = 0;
    Agent lowest = kBoth;
    for (Agent agent : {kSecond, kThird})
        if (ScopedFullForm(agent) < ScopedFullForm(lowest)) lowest = agent;
    inputs.settings.m_strIPv6RangeFrom = "fe80::";
    inputs.settings.m_strIPv6RangeTo = ScopedFullForm(lowest);

    // The second agent answers the dummy broadcast and then falls silent
    // until every other agent has answered the actual one.
    enum { kWaitForDummy, kWaitForActual, kDone } phase = kWaitForDummy;
    ASSERT_TRUE(engine.Start(inputs));
    const auto opened = Watch(engine, [&] {
        if (phase == kWaitForDummy && Holds(engine, RunList::Ipv4DummyV1, Ipv4Responder(kSecond))) {
            lab_->Silence(kSecond);
            phase = kWaitForActual;
        } else if (phase == kWaitForActual && Holds(engine, RunList::Ipv4V1, Ipv4Responder(kBoth)) &&
                   Holds(engine, RunList::Ipv4V1, Ipv4Responder(kThird))) {
            lab_->Resume(kSecond);
            phase = kDone;
        }
    });
    ASSERT_EQ(phase, kDone);

    const std::multiset<Listed> expected = {
        {Ipv4(kBoth), kV1Text}, {Ipv4(kSecond), kV1Text}, {ShownLinkLocal(lowest), kV1Text}};
    EXPECT_EQ(Listing(window.Rows()), expected);
    // Identified side by side, listed in the order of the lists.
    std::vector<std::string> listedOrder;
    for (const DiscoveredDevice& row : window.Rows()) listedOrder.push_back(row.address);
    EXPECT_EQ(listedOrder, (std::vector<std::string>{Ipv4(kBoth), Ipv4(kSecond), ShownLinkLocal(lowest)}));
    EXPECT_EQ(window.runsEnded(), 1);
    // The silent agent came in by the merge, after the actual responders.
    const RunState& run = engine.run();
    ASSERT_EQ(run.Count(RunList::Ipv4V1), 3u);
    EXPECT_EQ(run.Entry(RunList::Ipv4V1, 2).get_printable(), Ipv4Responder(kSecond));
    EXPECT_EQ(run.RecordedCount(RunList::Ipv4V1), 3);
    for (Agent agent : {kBoth, kSecond, kThird})
        EXPECT_TRUE(Holds(engine, RunList::Ipv6V1, "[" + ScopedFullForm(agent) + "]/161"))
            << "every agent answered";
    // One window of both dummies, then one of both actual broadcasts.
    // SNMPv2c goes out right after each SNMPv1 broadcast, into the same list.
    const Window dummies = {{true, Transport::Ipv4, kV1, true, 3},
                            {true, Transport::Ipv4, kV2c, true, 3},
                            {true, Transport::Ipv6, kV1, true, 3},
                            {true, Transport::Ipv6, kV2c, true, 3}};
    const Window actuals = {{true, Transport::Ipv4, kV1, false, 3},
                            {true, Transport::Ipv4, kV2c, false, 3},
                            {true, Transport::Ipv6, kV1, false, 3},
                            {true, Transport::Ipv6, kV2c, false, 3}};
    EXPECT_EQ(opened, (std::vector<Window>{dummies, actuals}));
    EXPECT_EQ(observer.broadcasts(), Concatenated({dummies, actuals}))
        << "the observer is told every broadcast as its window ends";

    // Every responder has its outcome; the filtered ones name their range.
    std::multiset<std::pair<std::string, discovery::ResponderResult>> outcomes;
    for (const discovery::ResponderOutcome& outcome : observer.outcomes())
        outcomes.emplace(outcome.address, outcome.result);
    EXPECT_EQ(outcomes.count({Ipv4(kThird), discovery::ResponderResult::OutOfRange}), 1u);
    EXPECT_EQ(outcomes.count({Ipv4(kSecond), discovery::ResponderResult::Listed}), 1u);
    EXPECT_EQ(outcomes.size(), 6u) << "three IPv4 and three IPv6 responders";

    // The end of the run records the listed addresses in list order.
    RegistryKey key;
    ASSERT_EQ(
        RegistryKey::Create(RegistryHive::CurrentUser, std::string(kLegacyBase) + "\\LastDiscovered", key),
        0u);
    const std::vector<DiscoveredDevice> rows = window.Rows();
    engine.SaveLastDiscovered(testing_support::CallerOf(kLegacy163));
    EXPECT_EQ(engine.run().DeviceAddressCount(), 0u) << "the records are emptied";
    for (size_t i = 0; i < rows.size(); ++i) {
        platform::RegistryValue value;
        ASSERT_EQ(key.GetValue(std::to_string(i), value), 0u);
        EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()), rows[i].address.c_str());
    }
}

TEST_F(DiscoveryRunLab, Version13BroadcastsV1ThenV3InEachWindowAndListsADeviceOfBothTwice) {
    testing_support::RecordingWindow window;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {{}, &observer});
    ASSERT_TRUE(engine.Start(Inputs(13, false)));
    const auto opened = Watch(engine);

    const Window dummies = {{true, Transport::Ipv4, kV1, true, 3},
                            {true, Transport::Ipv4, kV2c, true, 3},
                            {true, Transport::Ipv4, kV3, true, 3}};
    const Window actuals = {{true, Transport::Ipv4, kV1, false, 3},
                            {true, Transport::Ipv4, kV2c, false, 3},
                            {true, Transport::Ipv4, kV3, false, 3}};
    EXPECT_EQ(opened, (std::vector<Window>{dummies, actuals}));
    EXPECT_EQ(observer.broadcasts(), Concatenated({dummies, actuals}));
    // Every agent answers the SNMPv3 probe; only the one with the user is
    // listed from it.
    EXPECT_EQ(engine.run().Count(RunList::Ipv4V3), 3u);
    const std::multiset<Listed> expected = {
        {Ipv4(kBoth), kV1Text}, {Ipv4(kSecond), kV1Text}, {Ipv4(kThird), kV1Text}, {Ipv4(kBoth), kV3Text}};
    EXPECT_EQ(Listing(window.Rows()), expected);
    EXPECT_EQ(window.runsEnded(), 1);
    EXPECT_FALSE(engine.run().PassDone(Transport::Ipv6)) << "IPv6 was not searched";
    EXPECT_FALSE(engine.run().PassDone(Transport::Ipx));

    // The identification side walked the same stages: every SNMPv1 outcome
    // before every SNMPv3 one, and the agents without the user refused.
    std::vector<snmp::SnmpVersion> versions;
    size_t refused = 0;
    for (const discovery::ResponderOutcome& outcome : observer.outcomes()) {
        EXPECT_EQ(outcome.transport, Transport::Ipv4);
        if (versions.empty() || versions.back() != outcome.version) versions.push_back(outcome.version);
        if (outcome.result == discovery::ResponderResult::AuthenticationFailed) ++refused;
    }
    EXPECT_EQ(versions, (std::vector<snmp::SnmpVersion>{kV1, kV3}));
    EXPECT_EQ(refused, 2u);
}

TEST_F(DiscoveryRunLab, EveryBroadcastOfARunSharesOneDummyAndOneActualWindow) {
    testing_support::RecordingWindow window;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {{}, &observer});
    ASSERT_TRUE(engine.Start(Inputs(13, true)));
    engine.WaitForWorkers();

    Window dummies, actuals;
    for (Transport transport : {Transport::Ipv4, Transport::Ipv6})
        for (snmp::SnmpVersion version : {kV1, kV2c, kV3}) {
            dummies.push_back({true, transport, version, true, 3});
            actuals.push_back({true, transport, version, false, 3});
        }
    ASSERT_EQ(observer.broadcasts(), Concatenated({dummies, actuals}));
    // What each broadcast recorded of its window: the six dummies listened
    // to one deadline, the six actual broadcasts went out after it and
    // listened to one deadline of their own, each a time-out after its
    // window opened.
    const std::vector<discovery::BroadcastTally> tallies = observer.tallies();
    const size_t perWindow = dummies.size();
    const auto dummyEnd = tallies[0].deadline;
    const auto actualEnd = tallies[perWindow].deadline;
    for (size_t i = 0; i < tallies.size(); ++i) {
        SCOPED_TRACE(i);
        const auto end = i < perWindow ? dummyEnd : actualEnd;
        EXPECT_EQ(tallies[i].deadline, end);
        EXPECT_GE(tallies[i].sentAt, end - std::chrono::seconds(3));
        EXPECT_FALSE(tallies[i].stopped);
        if (i >= perWindow) {
            EXPECT_GE(tallies[i].sentAt, dummyEnd);
        }
        EXPECT_EQ(tallies[i].responders, 3u) << "every agent answers every version";
    }
    // Each broadcast's responders went to its own stage's list, an agent
    // that answered SNMPv1 and SNMPv2c once.
    for (RunList list : {RunList::Ipv4V1, RunList::Ipv4V3, RunList::Ipv6V1, RunList::Ipv6V3}) {
        EXPECT_EQ(engine.run().Count(list), 3u) << static_cast<int>(list);
        EXPECT_EQ(engine.run().RecordedCount(list), 3);
    }
    EXPECT_TRUE(Holds(engine, RunList::Ipv4DummyV3, Ipv4Responder(kThird)));
    EXPECT_TRUE(Holds(engine, RunList::Ipv6V3, "[" + ScopedFullForm(kSecond) + "]/161"));
    EXPECT_TRUE(engine.run().PassDone(Transport::Ipv4));
    EXPECT_TRUE(engine.run().PassDone(Transport::Ipv6));

    // The rows as stage after stage gave them, in stage order.
    std::multiset<Listed> expected;
    for (Agent agent : {kBoth, kSecond, kThird}) {
        expected.emplace(Ipv4(agent), kV1Text);
        expected.emplace(ShownLinkLocal(agent), kV1Text);
    }
    expected.emplace(Ipv4(kBoth), kV3Text);
    expected.emplace(ShownLinkLocal(kBoth), kV3Text);
    EXPECT_EQ(Listing(window.Rows()), expected);
    std::vector<Listed> stages;
    for (const DiscoveredDevice& row : window.Rows()) {
        const Listed stage{row.address.find(':') == std::string::npos ? "IPv4" : "IPv6", row.snmpVersion};
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    EXPECT_EQ(stages, (std::vector<Listed>{
                          {"IPv4", kV1Text}, {"IPv4", kV3Text}, {"IPv6", kV1Text}, {"IPv6", kV3Text}}));
    EXPECT_EQ(window.runsEnded(), 1);
}

TEST_F(DiscoveryRunLab, AnSnmpV3RunWhoseIdFileDidNotDecryptAsksNoDevice) {
    testing_support::RecordingWindow window;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {{}, &observer});
    discovery::RunInputs inputs = Inputs(3, false);
    // The credentials themselves stay complete, so this flag alone has to keep the devices from
    // being asked.
    inputs.idFileDecrypted = false;
    ASSERT_TRUE(engine.Start(inputs));
    Watch(engine);
    EXPECT_EQ(engine.run().Count(RunList::Ipv4V3), 3u) << "the agents answered the broadcast";
    EXPECT_TRUE(window.Rows().empty());
    EXPECT_EQ(window.runsEnded(), 1);
    for (const discovery::ResponderOutcome& outcome : observer.outcomes())
        EXPECT_EQ(outcome.result, discovery::ResponderResult::NotAsked) << outcome.address;
    // The loop above would also pass with no outcomes at all. The count makes sure that each of
    // the three responders was really reported as not asked.
    EXPECT_EQ(observer.outcomes().size(), 3u);
}

TEST_F(DiscoveryRunLab, AStopDuringABroadcastEndsTheRunWithoutARow) {
    testing_support::RecordingWindow window;
    int pumped = 0;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {[&pumped] { ++pumped; }, &observer});
    ASSERT_TRUE(engine.Start(Inputs(13, true)));
    while (!engine.run().CurrentBroadcast().open) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(engine.Start(Inputs(1, false))) << "a second run is refused while the first one runs";
    engine.RequestStop();
    engine.WaitForWorkers();
    EXPECT_FALSE(engine.WorkersRunning());
    EXPECT_GT(pumped, 0) << "the wait kept events flowing";
    EXPECT_TRUE(window.Rows().empty());
    EXPECT_EQ(window.runsEnded(), 0);
    EXPECT_FALSE(engine.run().PassDone(Transport::Ipv4)) << "the pass ended at the stop";
    EXPECT_FALSE(engine.run().PassDone(Transport::Ipv6));
    EXPECT_EQ(engine.run().DeviceAddressCount(), 0u);
    // The stop ended the dummy window: each of its six broadcasts (SNMPv1,
    // SNMPv2c and SNMPv3 on two transports) is told once, as stopped, and no
    // actual broadcast went out.
    const std::vector<OpenBroadcast> told = observer.broadcasts();
    ASSERT_EQ(told.size(), 6u);
    for (const OpenBroadcast& broadcast : told) EXPECT_TRUE(broadcast.dummy) << broadcast;
    for (const discovery::BroadcastTally& tally : observer.tallies()) EXPECT_TRUE(tally.stopped);
    EXPECT_EQ(engine.inputs().credentials.version, 13) << "the refused start changed nothing";
}

TEST_F(DiscoveryRunLab, AStopDuringIdentificationAddsNoFurtherRow) {
    StoppingWindow window;
    DiscoveryEngine engine(window, language);
    // The engine was built with the window, so the link back is made here, before Start. Until
    // then the window would only record.
    window.engine = &engine;
    ASSERT_TRUE(engine.Start(Inputs(1, false)));
    engine.WaitForWorkers();
    EXPECT_FALSE(engine.WorkersRunning());
    EXPECT_EQ(window.Rows().size(), 1u) << "three agents would be listed";
    EXPECT_EQ(window.runsEnded(), 0);
}

TEST_F(DiscoveryRunLab, AWorkerThatThrowsEndsTheRunAndTheHostGoesOn) {
    struct Case {
        const char* name;
        bool windowFails;  // else the observer fails on the first broadcast
        const char* failure;
    };
    // The text is the worker's name and the exception's message, joined by the observer. What
    // std::bad_alloc says is left to the library: "std::bad_alloc" is the wording of libstdc++ and
    // libc++, and another standard library may word it differently.
    const Case cases[] = {
        {"the identification worker", true, "identification: no room for the row"},
        {"the broadcast worker", false, "broadcast: std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingWindow failing;
        testing_support::RecordingWindow plain;
        // Both windows are built for each row and one is chosen by reference. AddRow is virtual,
        // so the failing override is reached through the base type.
        testing_support::RecordingWindow& window = c.windowFails ? failing : plain;
        RecordingObserver observer;
        observer.throwOnBroadcast = !c.windowFails;
        DiscoveryEngine engine(window, language, {{}, &observer});
        ASSERT_TRUE(engine.Start(Inputs(1, false)));
        // Waits for the report before joining, and with a limit, so an engine that never reports
        // the end fails the test here. 20 seconds leaves ample room for the two broadcasts of 3
        // seconds in a version 1 run.
        EXPECT_TRUE(window.WaitForRunEnded(std::chrono::seconds(20))) << "the window returns to idle";
        engine.WaitForWorkers();
        EXPECT_TRUE(engine.RunFailed());
        EXPECT_EQ(window.runsEnded(), 1);
        EXPECT_EQ(observer.failures(), std::vector<std::string>{c.failure});
        // A failure stops the other worker through the same request a user's stop makes. The
        // second flag keeps the two apart, so a failed run still reports its end to the window
        // while a stopped one stays silent.
        EXPECT_TRUE(engine.run().StopRequested()) << "the other worker was stopped";
        EXPECT_FALSE(engine.run().StoppedByUser());

        // The engine takes the next run as usual.
        observer.throwOnBroadcast = false;
        // The failing window throws on every row, so a second run with it would fail again. Only
        // the observer's failure can be switched off, which leaves this row to show that the same
        // engine can run again and list all three agents.
        if (c.windowFails) continue;
        ASSERT_TRUE(engine.Start(Inputs(1, false)));
        engine.WaitForWorkers();
        EXPECT_FALSE(engine.RunFailed());
        EXPECT_EQ(window.Rows().size(), 3u);
    }
}

TEST_F(DiscoveryRunLab, AnEngineGoingAwayMidRunStopsAndJoinsItsWorkers) {
    testing_support::RecordingWindow window;
    {
        // The inner block destroys the engine while the window, declared outside it, is still
        // alive. The engine's workers may use the window until they are joined, so the window must
        // always outlive the engine.
        DiscoveryEngine engine(window, language);
        ASSERT_TRUE(engine.Start(Inputs(1, false)));
        // Waits until a broadcast is really open, so the destructor meets a worker in the middle
        // of its work and not one that has yet to begin.
        while (!engine.run().CurrentBroadcast().open)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(window.Rows().empty());
    // Destroying the engine looks like a user's stop to the window: no row is added and no end is
    // reported. Nothing can arrive later either, since the workers are joined by now.
    EXPECT_EQ(window.runsEnded(), 0);
}

}  // namespace

// --- community versions ------------------------------------------------------

// Agents of one family with their own name, location and model: one answers
// SNMPv2c only, one SNMPv1 only, one both.
class CommunityVersionLab : public RunTest {
public:
    enum Agent { kV2cOnly, kV1Only, kBothVersions };

    static std::string NameOf(Agent agent) { return "Device " + std::to_string(agent); }
    static std::string LocationOf(Agent agent) { return "Room " + std::to_string(agent); }
    static std::string ModelOf(Agent agent) { return "Model " + std::to_string(agent); }

    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        for (Agent agent : {kV2cOnly, kV1Only, kBothVersions}) {
            lab::DeviceSetup device;
            device.sysObjectId = Ent((".2.3.30." + std::to_string(agent + 1)).c_str());
            device.communityVersions = agent == kV2cOnly ? "v2c" : agent == kV1Only ? "v1" : "";
            // Family rows read the device name with the instance ".1".
            device.overrides = {{Ent(".2.3.50.1.2.3.1.2.1.1"), "octet_str", NameOf(agent)},
                                {Ent(".2.3.50.1.2.4.1.4.1.1"), "octet_str", LocationOf(agent)},
                                {"1.3.6.1.2.1.1.5.0", "octet_str", ModelOf(agent)}};
            layout.devices.push_back(device);
        }
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

protected:
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        RunTest::SetUp();
        WriteTimeout("3");
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        RunTest::TearDown();
    }

    // A run of caller 163's dialog over the lab subnet by SNMPv1/v2c (the
    // stored code 1), IPv4 and, when asked, IPv6.
    static discovery::RunInputs Inputs(bool ipv6) {
        discovery::RunInputs inputs;
        inputs.caller = caller::Caller::Legacy(kLegacy163);
        DiscoverySettings& s = inputs.settings;
        s.m_bTcpIpInstalled = s.m_bIPv4Installed = s.m_bIPv6Installed = 1;
        s.m_bDoIpDiscovery = s.m_bIPv4 = 1;
        s.m_bIPv6 = ipv6 ? 1 : 0;
        s.m_bUseSubnet = 1;
        s.m_ipv4RangeFrom = "198.51.100.0";
        s.m_ipv4RangeTo = "198.51.100.255";
        discovery::ApplyModeFamilyDefaults(s, testing_support::CallerOf(kLegacy163));
        inputs.ipv6OsSupport = true;
        inputs.credentials.version = 1;
        return inputs;
    }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};

std::unique_ptr<lab::Lab> CommunityVersionLab::lab_;

// Every agent is listed once per transport with its own texts, whichever
// community versions it answers, and the row keeps the version its
// identification was asked in: SNMPv2c for the agent that has SNMPv1
// switched off, SNMPv1 where it answers.
TEST_F(CommunityVersionLab, EachAgentIsListedOnceAndIdentifiedInTheVersionItAnswers) {
    testing_support::RecordingWindow window;
    RecordingObserver observer;
    DiscoveryEngine engine(window, language, {{}, &observer});
    ASSERT_TRUE(engine.Start(Inputs(true)));
    engine.WaitForWorkers();
    EXPECT_EQ(window.runsEnded(), 1);

    const struct {
        Agent agent;
        snmp::SnmpVersion answered;
    } cases[] = {{kV2cOnly, snmp::SnmpVersion::V2c},
                 {kV1Only, snmp::SnmpVersion::V1},
                 {kBothVersions, snmp::SnmpVersion::V1}};
    const std::vector<DiscoveredDevice> rows = window.Rows();
    EXPECT_EQ(rows.size(), 2 * std::size(cases)) << "once over IPv4, once over IPv6";
    for (const auto& c : cases) {
        const lab::Device& device = lab_->device(c.agent);
        std::string linkLocal;
        discovery::CompressIPv6Address(snmp::IpAddress(device.linkLocal.c_str()).get_printable().c_str(),
                                       linkLocal);
        for (const std::string& address : {device.ipv4, linkLocal + "%" + lab_->managerInterface(0)}) {
            SCOPED_TRACE(address);
            const DiscoveredDevice expected{NameOf(c.agent),     address,          "V1/V2",
                                            LocationOf(c.agent), ModelOf(c.agent), c.answered};
            EXPECT_EQ(std::count(rows.begin(), rows.end(), expected), 1);
        }
    }
    for (const discovery::ResponderOutcome& outcome : observer.outcomes())
        EXPECT_EQ(outcome.result, discovery::ResponderResult::Listed) << outcome.address << outcome.detail;
    EXPECT_EQ(observer.outcomes().size(), rows.size()) << "no responder was identified twice";
}
