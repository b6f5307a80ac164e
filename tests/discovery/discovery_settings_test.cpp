/*
 * Tests how discovery settings are located, filled in, loaded and saved for legacy and configured
 * callers. Table-driven cases go through three layers: the pure caller rules, loading and saving
 * against a scoped registry, and availability probing inside a lab network. A load depends on
 * three inputs that a test prepares first: the current caller, the stored values, and a settings
 * record that already holds the availability results. The product configuration and the current
 * caller are shared state, so the fixtures reset them before and after a test.
 */
#include "discovery/discovery_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "caller/settings_table.h"
#include "config/discovery_module.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "support/shared_state.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoverySettings;
using LDDM::CDiscoveryModule;
using LDDM::COID;
using platform::RegistryHive;
using platform::RegistryKey;

constexpr int32_t kConfigured = caller::kConfiguredCaller;
constexpr int32_t kLegacy141 = caller::kLegacyDiscoveryCaller141;
constexpr int32_t kLegacy163 = caller::kLegacyDiscoveryCaller163;
// Stands for a legacy caller without families or a location of its own; the tables expect the same
// results for it as for mode 0.
constexpr int32_t kOtherLegacy = 129;

// The keys of the settings locations 1, 2 and 3 (4 shares the key of 3).
constexpr const char* kSettingsKeys[] = {"Software\\Ambrel\\JobWatch", "Software\\Ambrel\\Discovery\\Local",
                                         "Software\\Ambrel\\Discovery"};

// The cases fill this by position, so the field order is part of every table below: {"a", true, 0,
// 2} is key, enabled, priority, family. The defaults describe an enabled product of priority 0 and
// family 0.
struct Product {
    std::string key;
    bool enabled = true;
    int32_t priority = 0;
    int32_t family = 0;
    bool defChecked = false;
    bool checked = false;
};

// The shared configuration, emptied around every test; the settings store
// of each test is a fresh registry with the settings keys in place.
class DiscoverySettingsConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetConfiguration();
        // Set after the reset, so that nothing the reset does to the shared model can undo it.
        model().m_strLangDllPath = "DiscoveryLang.dll";
    }
    void TearDown() override { ResetConfiguration(); }

    static CDiscoveryModule& model() { return *CDiscoveryModule::GetInstance(); }
    static void ResetConfiguration() { testing_support::ResetSharedCallState(); }
    // The product list takes over the record. The returned pointer does not own it and is usable
    // only while the list keeps the record, so a test must not hold it across ResetConfiguration.
    static COID* AddProduct(const Product& product) {
        auto record = std::make_unique<COID>(&model());
        record->m_strKey = product.key;
        record->m_strID = "1.3.6.1.4.1.99999.2.3." + product.key;
        record->m_bEnabled = product.enabled;
        record->m_nPriority = product.priority;
        record->m_nFamily = product.family;
        record->m_bDefChecked = product.defChecked;
        record->m_bChecked = product.checked;
        // Taken before the move, because the unique_ptr can no longer be relied on to hold the
        // record afterwards.
        COID* raw = record.get();
        model().GetProducts()->Add(std::move(record));
        return raw;
    }
    // The settings operations load the language library of the current call.
    static void CallAs(int32_t callerMode) { testing_support::CallAs(callerMode); }
};

class DiscoverySettingsStoreTest : public DiscoverySettingsConfigTest {
protected:
    void SetUp() override {
        // The base reset comes first. The scoped registry is a member and therefore already in
        // place here, so the keys are created in the test's own store.
        DiscoverySettingsConfigTest::SetUp();
        CreateSettingsKeys();
    }
    void TearDown() override {
        // A settings operation that fails to find the language library reports it in a message
        // box. Checking the recorder here covers every test of the fixture without a line in each.
        EXPECT_TRUE(messages.shown().empty()) << "the language library was not found";
        DiscoverySettingsConfigTest::TearDown();
    }

    // Writes go only into existing keys.
    static void CreateSettingsKeys() {
        for (const char* path : kSettingsKeys) {
            RegistryKey key;
            // A failed ASSERT leaves only this function. Called from SetUp it also keeps the test
            // body from running, but a call from inside a test needs ASSERT_NO_FATAL_FAILURE to
            // stop that test.
            ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, path, key), 0u) << path;
        }
    }
    // Reads through the settings table as the current caller, so CallAs must have run before. A
    // text that was never written comes back as the table default, which the save test expects to
    // be empty for RangeTo.
    static std::string StoredText(int32_t id, int location) {
        char buffer[260];
        caller::GetSettingString(testing_support::CurrentCaller(), id, buffer, sizeof buffer, location);
        return buffer;
    }

    testing_support::ScopedRegistry registry;
    testing_support::MessageBoxRecorder messages;
};

// --- settings location -------------------------------------------------------

struct LocationCase {
    const char* name;
    int32_t callerMode;
    std::vector<Product> products;
    int expected;
};

// Legacy callers have a fixed location, even with products loaded. For a configured caller the
// location is the family number of the first enabled product with priority 0, and 3 if there is
// none. In the last case "a" has priority 0 but is disabled, so "b" decides and the result is 1. A
// family of 0 is returned as 0 and not replaced by the fallback.
TEST_F(DiscoverySettingsConfigTest, LocationFollowsTheCallerAndThePrimaryFamily) {
    const std::vector<LocationCase> cases = {
        {"141", kLegacy141, {}, 4},
        {"163", kLegacy163, {}, 4},
        {"other legacy caller", kOtherLegacy, {}, 3},
        {"mode 0", 0, {}, 3},
        {"legacy callers ignore a configuration", kLegacy163, {{"a", true, 0, 2}}, 4},
        {"configured, nothing loaded", kConfigured, {}, 3},
        {"configured, primary family", kConfigured, {{"a", true, 1, 7}, {"b", true, 0, 2}}, 2},
        {"configured, primary family 0", kConfigured, {{"a", true, 0, 0}}, 0},
        {"configured, primary disabled", kConfigured, {{"a", false, 0, 2}, {"b", true, 1, 1}}, 3},
        {"configured, no priority 0", kConfigured, {{"a", true, 1, 2}, {"b", true, 2, 1}}, 3},
        {"configured, first enabled priority 0", kConfigured, {{"a", false, 0, 2}, {"b", true, 0, 1}}, 1},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Products of the previous case would otherwise stay in the list and could supply the
        // priority 0 entry.
        ResetConfiguration();
        for (const Product& product : c.products) AddProduct(product);
        EXPECT_EQ(discovery::DiscoverySettingsLocation(testing_support::CallerOf(c.callerMode)), c.expected);
    }
}

// --- legacy family defaults --------------------------------------------------

struct FamilyCase {
    int32_t callerMode;
    std::vector<size_t> setFlags;
    int32_t larch;
};

TEST(DiscoverySettingsFamilyTest, EachLegacyCallerGetsItsFamilies) {
    const std::vector<FamilyCase> cases = {
        {kLegacy141, {11, 12}, 0},
        {kLegacy163, {11, 12, 14, 15}, 0},
        {kOtherLegacy, {0}, 1},
        {0, {0}, 1},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.callerMode);
        // Starting once from all zeros and once from all ones shows that the defaults both set and
        // clear. With a single start value, a flag that was never touched could pass by accident.
        for (const int32_t before : {0, 1}) {
            DiscoverySettings settings;
            settings.m_familyFlags.fill(before);
            settings.m_bFindLarch = before;
            int32_t searchKind = 0;
            discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(c.callerMode),
                                               &searchKind);
            // The empty braces zero the whole array, so only the listed indexes need to be set.
            // For caller 141 that leaves 1 at indexes 11 and 12.
            std::array<int32_t, discovery::kFamilyFlagCount> expected{};
            for (size_t flag : c.setFlags) expected[flag] = 1;
            EXPECT_EQ(settings.m_familyFlags, expected) << "flags before: " << before;
            EXPECT_EQ(settings.m_bFindLarch, c.larch);
            EXPECT_EQ(searchKind, discovery::kModeDefaultsSearchKind);
        }
    }
}

TEST(DiscoverySettingsFamilyTest, ConfiguredCallerIsLeftAlone) {
    DiscoverySettings settings;
    // A mixed pattern (1 at indexes 0, 3, 6 and so on) reveals a uniform fill with either value,
    // and also a legacy default set written by mistake.
    for (size_t i = 0; i < settings.m_familyFlags.size(); ++i) settings.m_familyFlags[i] = i % 3 == 0;
    settings.m_bFindLarch = 1;
    const auto flagsBefore = settings.m_familyFlags;
    int32_t searchKind = 2;
    discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(kConfigured), &searchKind);
    EXPECT_EQ(settings.m_familyFlags, flagsBefore);
    EXPECT_EQ(settings.m_bFindLarch, 1);
    EXPECT_EQ(searchKind, 2);
}

// --- caller's IPX rule -------------------------------------------------------

struct IpxCase {
    const char* name;
    int32_t callerMode;
    // nullopt means that no "IPX" entry is put into the checks, which is different from an entry
    // with some other text.
    std::optional<std::string> ipxCheck;
    int32_t expected;
};

// The comparison is exact: "no" and "NO " do not count as a refusal, and neither does a missing
// entry. A legacy caller loses IPX even when the entry says "YES".
TEST_F(DiscoverySettingsConfigTest, IpxIsOnlyKeptForConfiguredCallersWithoutExactlyNo) {
    const std::vector<IpxCase> cases = {
        {"NO", kConfigured, "NO", 0},
        {"lower case no", kConfigured, "no", 1},
        {"NO with a space", kConfigured, "NO ", 1},
        {"YES", kConfigured, "YES", 1},
        {"no check", kConfigured, std::nullopt, 1},
        {"legacy caller", kOtherLegacy, std::nullopt, 0},
        {"141", kLegacy141, "YES", 0},
    };
    for (const IpxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfiguration();
        if (c.ipxCheck) model().GetChecks().SetAt("IPX", *c.ipxCheck);
        for (const int32_t installed : {0, 1}) {
            DiscoverySettings settings;
            settings.m_bIpxInstalled = installed;
            discovery::ApplyCallerIpxRule(settings, testing_support::CallerOf(c.callerMode));
            // The rule can only take IPX away. If the probe found none (installed is 0), the
            // result stays 0 whatever the caller or the check says.
            EXPECT_EQ(settings.m_bIpxInstalled, installed ? c.expected : 0);
        }
    }
}

// --- load rules --------------------------------------------------------------

struct Availability {
    int32_t tcpIp = 1;
    int32_t ipv4 = 1;
    int32_t ipv6 = 0;
    int32_t ipx = 0;
    const char* mask = "255.255.255.0";
    const char* local = "198.51.100.7";
};

// An unset optional or a null text is not written at all, so the load sees the table default. An
// empty string is written, and the cases use this to tell a missing value from an empty one.
struct Stored {
    std::optional<int32_t> doIp;
    std::optional<int32_t> useSubnet;
    std::optional<int32_t> doIpx;
    const char* rangeFrom = nullptr;  // null: not stored
    const char* rangeTo = nullptr;
    const char* ipv6From = nullptr;
    const char* ipv6To = nullptr;
};

// The first six fields have no default and are spelled out in each case. The IPv6 texts default to
// empty, the result expected when nothing is stored for them.
struct Loaded {
    int32_t doIp;
    int32_t ipv4;
    int32_t ipv6;
    int32_t doIpx;
    const char* rangeFrom;
    const char* rangeTo;
    const char* ipv6From = "";
    const char* ipv6To = "";
};

struct LoadCase {
    const char* name;
    Availability available;
    Stored stored;
    Loaded loaded;
};

// Writes as the current caller, so CallAs must come first, and the key of the location must exist.
// The location has to be the one the tested caller reads, unless the values are meant as a decoy.
void Store(const Stored& stored, int location) {
    if (stored.doIp)
        caller::SetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscovery, *stored.doIp,
                              location);
    if (stored.useSubnet)
        caller::SetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscoveryUseSubnet,
                              *stored.useSubnet, location);
    if (stored.doIpx)
        caller::SetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpxDiscovery, *stored.doIpx,
                              location);
    const std::pair<int32_t, const char*> texts[] = {
        {caller::kSettingDoIpDiscoveryRangeFrom, stored.rangeFrom},
        {caller::kSettingDoIpDiscoveryRangeTo, stored.rangeTo},
        {caller::kSettingDoIpDiscoveryIPv6RangeFrom, stored.ipv6From},
        {caller::kSettingDoIpDiscoveryIPv6RangeTo, stored.ipv6To}};
    for (const auto& [id, text] : texts)
        if (text) caller::SetSettingString(testing_support::CurrentCaller(), id, text, location);
}

// A record as the availability step leaves it, with every other field
// holding a value that loading must replace.
DiscoverySettings Available(const Availability& available) {
    DiscoverySettings settings;
    settings.m_bTcpIpInstalled = available.tcpIp;
    settings.m_bIPv4Installed = available.ipv4;
    settings.m_bIPv6Installed = available.ipv6;
    settings.m_bIpxInstalled = available.ipx;
    settings.m_subnetMask = available.mask;
    settings.m_localAddress = available.local;
    settings.m_bUseSubnet = 0;
    // 7 is a value no case expects after a load, so a field that loading skips stands out. A
    // leftover 0 or 1 could pass for a loaded value.
    settings.m_bDoIpDiscovery = 7;
    settings.m_bDoIpxDiscovery = 7;
    settings.m_bIPv4 = 7;
    settings.m_bIPv6 = 7;
    settings.m_bFindVK310 = 1;
    settings.m_bFindVK320 = 1;
    settings.m_bFindZN2 = 1;
    settings.m_ipv4RangeFrom = "192.0.2.1";
    settings.m_ipv4RangeTo = "192.0.2.2";
    settings.m_strIPv6RangeFrom = "earlier";
    settings.m_strIPv6RangeTo = "earlier";
    return settings;
}

void ExpectLoaded(const DiscoverySettings& settings, const Loaded& loaded) {
    // Expected to be 1 in every case, including those that stored 0: a load switches the subnet
    // option back on whatever was saved.
    EXPECT_EQ(settings.m_bUseSubnet, 1);
    EXPECT_EQ(settings.m_bDoIpDiscovery, loaded.doIp);
    EXPECT_EQ(settings.m_bIPv4, loaded.ipv4);
    EXPECT_EQ(settings.m_bIPv6, loaded.ipv6);
    EXPECT_EQ(settings.m_bDoIpxDiscovery, loaded.doIpx);
    EXPECT_EQ(settings.m_bFindVK310, 0);
    EXPECT_EQ(settings.m_bFindVK320, 0);
    EXPECT_EQ(settings.m_bFindZN2, 0);
    EXPECT_EQ(settings.m_ipv4RangeFrom.get_printable(), loaded.rangeFrom);
    EXPECT_EQ(settings.m_ipv4RangeTo.get_printable(), loaded.rangeTo);
    EXPECT_EQ(settings.m_strIPv6RangeFrom, loaded.ipv6From);
    EXPECT_EQ(settings.m_strIPv6RangeTo, loaded.ipv6To);
}

TEST_F(DiscoverySettingsStoreTest, LoadRulesOfALegacyCaller) {
    const char* const subnetFrom = "198.51.100.0";
    const char* const subnetTo = "198.51.100.255";
    const std::vector<LoadCase> cases = {
        {"nothing stored: IP search on, subnet", {}, {}, {1, 1, 0, 0, subnetFrom, subnetTo}},
        {"subnet forced over a stored range",
         {},
         {1, 0, std::nullopt, "10.0.0.1", "10.0.0.20"},
         {1, 1, 0, 0, subnetFrom, subnetTo}},
        {"stored range kept with IP search off",
         {},
         {0, 0, std::nullopt, "10.0.0.1", "10.0.0.20"},
         {0, 1, 0, 0, "10.0.0.1", "10.0.0.20"}},
        {"missing RangeTo", {}, {0, 0, std::nullopt, "10.0.0.1"}, {0, 1, 0, 0, subnetFrom, subnetTo}},
        {"missing RangeFrom",
         {},
         {0, 0, std::nullopt, nullptr, "10.0.0.20"},
         {0, 1, 0, 0, subnetFrom, subnetTo}},
        {"unparsable RangeFrom",
         {},
         {0, 0, std::nullopt, "10.0.0.x", "10.0.0.20"},
         {0, 1, 0, 0, subnetFrom, subnetTo}},
        {"empty RangeTo", {}, {0, 0, std::nullopt, "10.0.0.1", ""}, {0, 1, 0, 0, subnetFrom, subnetTo}},
        {"no mask: no range", {1, 1, 0, 0, "0.0.0.0"}, {}, {1, 1, 0, 0, "0.0.0.0", "0.0.0.0"}},
        {"other mask",
         {1, 1, 0, 0, "255.255.254.0", "192.168.3.7"},
         {},
         {1, 1, 0, 0, "192.168.2.0", "192.168.3.255"}},
        // Without TCP/IP the search is off, so a valid stored range survives.
        {"TCP/IP not usable",
         {0, 1, 1},
         {1, 1, std::nullopt, "10.0.0.1", "10.0.0.20"},
         {0, 0, 0, 0, "10.0.0.1", "10.0.0.20"}},
        {"IPv6 only", {1, 0, 1, 0, "0.0.0.0"}, {}, {1, 0, 1, 0, "0.0.0.0", "0.0.0.0"}},
        {"IPX follows what is usable, not what is stored",
         {1, 1, 0, 1},
         {1, 1, 0},
         {1, 1, 0, 1, subnetFrom, subnetTo}},
        {"IPX not usable", {}, {1, 1, 1}, {1, 1, 0, 0, subnetFrom, subnetTo}},
        {"IPv6 texts as stored",
         {1, 1, 1},
         {1, 1, std::nullopt, nullptr, nullptr, " 2001:DB8::1 ", "not an address"},
         {1, 1, 1, 0, subnetFrom, subnetTo, " 2001:DB8::1 ", "not an address"}},
    };
    // Must precede the loop, since Store writes through the current caller.
    CallAs(kOtherLegacy);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an empty registry, so a value stored by one case cannot stand in for a
        // value that the next one leaves out. The keys have to be created again for the same
        // reason.
        const testing_support::ScopedRegistry fresh;
        ASSERT_NO_FATAL_FAILURE(CreateSettingsKeys());
        Store(c.stored, caller::kLocationDiscovery);
        DiscoverySettings settings = Available(c.available);
        discovery::LoadDiscoverySettings(settings, testing_support::CallerOf(kOtherLegacy));
        ExpectLoaded(settings, c.loaded);
    }
}

TEST_F(DiscoverySettingsStoreTest, LoadOfALegacyCallerAppliesItsFamilies) {
    CallAs(kLegacy163);
    DiscoverySettings settings = Available({});
    // Starting from all ones proves that the load clears the families this caller does not have;
    // only indexes 11, 12, 14 and 15 may remain.
    settings.m_familyFlags.fill(1);
    settings.m_bFindLarch = 1;
    discovery::LoadDiscoverySettings(settings, testing_support::CallerOf(kLegacy163));
    const std::array<int32_t, discovery::kFamilyFlagCount> expected = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                       0, 0, 0, 1, 1, 0, 1, 1};
    EXPECT_EQ(settings.m_familyFlags, expected);
    EXPECT_EQ(settings.m_bFindLarch, 0);
}

// Default-checked products become checked if they are enabled. The load does not uncheck anything:
// "b" is not a default but stays checked. "d" is a default but disabled, so it stays unchecked.
TEST_F(DiscoverySettingsStoreTest, LoadOfAConfiguredCallerChecksTheDefaultFamiliesAndReadsItsLocation) {
    // Family 2 of the primary product selects the local key.
    COID* primary = AddProduct({"a", true, 0, caller::kLocationLocal, true, false});
    COID* keptChecked = AddProduct({"b", true, 1, 0, false, true});
    COID* keptUnchecked = AddProduct({"c", true, 2, 0, false, false});
    COID* disabled = AddProduct({"d", false, 3, 0, true, false});
    CallAs(kConfigured);
    Store({0, 1, std::nullopt, "10.0.0.1", "10.0.0.20", "2001:db8::1"}, caller::kLocationLocal);
    // A decoy in the location a legacy caller would use. Reading it by mistake would give IP
    // search on and the IPv6 text "elsewhere".
    Store({1, 1, std::nullopt, "10.9.9.1", "10.9.9.2", "elsewhere"}, caller::kLocationDiscovery);

    DiscoverySettings settings = Available({});
    for (size_t i = 0; i < settings.m_familyFlags.size(); ++i) settings.m_familyFlags[i] = i % 2;
    const auto flagsBefore = settings.m_familyFlags;
    discovery::LoadDiscoverySettings(settings, testing_support::CallerOf(kConfigured));

    ExpectLoaded(settings, {0, 1, 0, 0, "10.0.0.1", "10.0.0.20", "2001:db8::1"});
    EXPECT_EQ(settings.m_familyFlags, flagsBefore) << "the configuration, not the flags, picks the families";
    EXPECT_TRUE(primary->m_bChecked);
    EXPECT_TRUE(keptChecked->m_bChecked);
    EXPECT_FALSE(keptUnchecked->m_bChecked);
    EXPECT_FALSE(disabled->m_bChecked);
}

// --- save --------------------------------------------------------------------

DiscoverySettings RangeChosenByTheUser(int32_t doIp) {
    DiscoverySettings settings = Available({});
    settings.m_bUseSubnet = 0;
    settings.m_bDoIpDiscovery = doIp;
    settings.m_bDoIpxDiscovery = 0;
    settings.m_ipv4RangeFrom = "10.0.0.1";
    settings.m_ipv4RangeTo = "10.0.0.20";
    settings.m_strIPv6RangeFrom = "2001:db8::10";
    settings.m_strIPv6RangeTo = "2001:db8::20";
    return settings;
}

TEST_F(DiscoverySettingsStoreTest, SaveWritesTheSevenSettingsAndTheNextLoadStillSearchesTheSubnet) {
    CallAs(kLegacy141);
    discovery::SaveDiscoverySettings(RangeChosenByTheUser(1), testing_support::CallerOf(kLegacy141));
    const int location = caller::kLocationLegacyDiscovery;
    EXPECT_EQ(caller::GetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscoveryUseSubnet,
                                    location),
              0);
    EXPECT_EQ(
        caller::GetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscovery, location), 1);
    EXPECT_EQ(
        caller::GetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpxDiscovery, location), 0);
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryRangeFrom, location), "10.0.0.1");
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryRangeTo, location), "10.0.0.20");
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryIPv6RangeFrom, location), "2001:db8::10");
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryIPv6RangeTo, location), "2001:db8::20");

    DiscoverySettings next = Available({});
    discovery::LoadDiscoverySettings(next, testing_support::CallerOf(kLegacy141));
    ExpectLoaded(next, {1, 1, 0, 0, "198.51.100.0", "198.51.100.255", "2001:db8::10", "2001:db8::20"});

    // With the IP search off the saved range comes back.
    discovery::SaveDiscoverySettings(RangeChosenByTheUser(0), testing_support::CallerOf(kLegacy141));
    // Reuses the record from the first load, which holds the subnet range, so the stored range
    // must really replace it.
    discovery::LoadDiscoverySettings(next, testing_support::CallerOf(kLegacy141));
    ExpectLoaded(next, {0, 1, 0, 0, "10.0.0.1", "10.0.0.20", "2001:db8::10", "2001:db8::20"});
}

TEST_F(DiscoverySettingsStoreTest, SavedInvalidRangeLoadsAsTheSubnet) {
    CallAs(kOtherLegacy);
    // IP search has to be off here. With it on, the load would use the subnet anyway and the
    // invalid end would never matter.
    DiscoverySettings settings = RangeChosenByTheUser(0);
    settings.m_ipv4RangeFrom = "";
    discovery::SaveDiscoverySettings(settings, testing_support::CallerOf(kOtherLegacy));
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryRangeFrom, caller::kLocationDiscovery), "");
    DiscoverySettings next = Available({});
    discovery::LoadDiscoverySettings(next, testing_support::CallerOf(kOtherLegacy));
    EXPECT_EQ(next.m_ipv4RangeFrom.get_printable(), "198.51.100.0");
    EXPECT_EQ(next.m_ipv4RangeTo.get_printable(), "198.51.100.255");
}

TEST_F(DiscoverySettingsStoreTest, SaveOfAConfiguredCallerGoesToItsLocationOnly) {
    AddProduct({"a", true, 0, caller::kLocationJobWatch});
    CallAs(kConfigured);
    // Saves 0 for the IP search because the table default is 1. A write that reached another
    // location would read back as 0 there, while an untouched location still reads 1.
    discovery::SaveDiscoverySettings(RangeChosenByTheUser(0), testing_support::CallerOf(kConfigured));
    EXPECT_EQ(caller::GetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscovery,
                                    caller::kLocationJobWatch),
              0);
    EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryRangeTo, caller::kLocationJobWatch), "10.0.0.20");
    for (const int other : {caller::kLocationLocal, caller::kLocationDiscovery}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(
            caller::GetSettingInt(testing_support::CurrentCaller(), caller::kSettingDoIpDiscovery, other), 1)
            << "table default: nothing written";
        EXPECT_EQ(StoredText(caller::kSettingDoIpDiscoveryRangeTo, other), "");
    }
}

// --- availability, in the lab ------------------------------------------------

struct AvailabilityCase {
    const char* name;
    int32_t callerMode;
    bool withoutIpv4;  // the manager's IPv4 address removed first
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// reports. It must stay in the same namespace as AvailabilityCase.
void PrintTo(const AvailabilityCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscoverySettingsLabTest : public DiscoverySettingsConfigTest,
                                 public ::testing::WithParamInterface<AvailabilityCase> {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        DiscoverySettingsConfigTest::SetUp();
        // Built here and not in the constructor, so that LAB_REQUIRED comes before any lab is set
        // up.
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }

    std::unique_ptr<lab::Lab> lab_;
};

TEST_P(DiscoverySettingsLabTest, ProbesThenCallerRuleThenMask) {
    const AvailabilityCase& c = GetParam();
    // Lets the configured caller keep IPX, so the 0 expected below must come from the probe and
    // not from the caller rule.
    model().GetChecks().SetAt("IPX", "YES");
    if (c.withoutIpv4) {
        // Runs before the probes, so they see an interface without IPv4. The flush must succeed,
        // or the case would test the ordinary setup under the wrong name.
        const testing_support::ProcessResult flushed = lab_->RunInManager(
            lab::SystemProgram("ip"), {"-4", "address", "flush", "dev", lab_->managerInterface(0)});
        ASSERT_EQ(flushed.exitCode, 0) << flushed.err;
    }

    DiscoverySettings settings;
    settings.m_subnetMask = "255.0.0.0";  // replaced either way
    int result = -1;
    {
        // Limited to the probing call by its block; the checks afterwards run outside the
        // manager's namespace.
        const lab::ScopedManagerNamespace inside(*lab_);
        result = discovery::FillAvailability(settings, testing_support::CallerOf(c.callerMode));
    }
    EXPECT_EQ(result, 0) << "no IPX in the lab";
    EXPECT_EQ(settings.m_bIpxInstalled, 0);
    EXPECT_EQ(settings.m_bIPv6Installed, 1);
    EXPECT_EQ(settings.m_bTcpIpInstalled, 1);
    if (c.withoutIpv4) {
        EXPECT_EQ(settings.m_bIPv4Installed, 0);
        EXPECT_EQ(settings.m_subnetMask.get_printable(), "0.0.0.0");
    } else {
        EXPECT_EQ(settings.m_bIPv4Installed, 1);
        EXPECT_EQ(settings.m_localAddress.get_printable(), lab_->managerIpv4(0));
        EXPECT_EQ(settings.m_subnetMask.get_printable(), "255.255.255.0");
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, DiscoverySettingsLabTest,
                         ::testing::Values(AvailabilityCase{"legacy caller", kOtherLegacy, false},
                                           AvailabilityCase{"configured caller", kConfigured, false},
                                           AvailabilityCase{"legacy caller without IPv4", kLegacy163, true}));

// Runs the two steps in their required order: probing fills in the mask and local address, and
// loading derives the range from them. Nothing is stored, so the IP search comes from its default
// of 1.
TEST(DiscoverySettingsDialogStartLabTest, DialogStartInTheManagerSearchesTheLabSubnet) {
    LAB_REQUIRED();
    const lab::Lab lab(lab::LabLayout{});
    testing_support::ScopedRegistry registry;
    testing_support::MessageBoxRecorder messages;
    testing_support::CallAs(kOtherLegacy);

    DiscoverySettings settings;
    {
        const lab::ScopedManagerNamespace inside(lab);
        discovery::FillAvailability(settings, testing_support::CallerOf(kOtherLegacy));
    }
    discovery::LoadDiscoverySettings(settings, testing_support::CallerOf(kOtherLegacy));
    // There is no fixture here to reset the shared call state, so the test moves it off the legacy
    // caller itself, before the checks.
    testing_support::CallAs(0);

    EXPECT_EQ(settings.m_bDoIpDiscovery, 1);
    EXPECT_EQ(settings.m_bIPv4, 1);
    EXPECT_EQ(settings.m_bIPv6, 1);
    EXPECT_EQ(settings.m_bDoIpxDiscovery, 0);
    EXPECT_EQ(settings.m_ipv4RangeFrom.get_printable(), "198.51.100.0");
    EXPECT_EQ(settings.m_ipv4RangeTo.get_printable(), "198.51.100.255");
    EXPECT_TRUE(messages.shown().empty());
}

}  // namespace
