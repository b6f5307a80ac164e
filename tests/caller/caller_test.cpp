// The caller value: what the builder makes of a mode and a configuration.
#include "caller/caller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "support/shared_state.h"

namespace {

using caller::Caller;

class CallerBuilder : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ResetSharedCallState(); }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    static LDDM::CDiscoveryModule& Model() { return *LDDM::CDiscoveryModule::GetInstance(); }
};

TEST_F(CallerBuilder, ModesAndWhatTheyReadOfTheConfiguration) {
    struct Case {
        const char* name;
        int32_t mode;
        bool v3Allowed;
        std::optional<int32_t> commName;  // "SNMPCOMMNAME" of the configuration
        bool configured;
        bool legacyDiscovery;
        bool scanner;
        bool opensDiscovery;
        bool usesCallCommunity;
        const char* languageLibrary;
    };
    const std::vector<Case> cases = {
        {"legacy 141", 141, true, 1, false, true, false, true, false, "DiscoveryLang.dll"},
        {"legacy 163", 163, false, 1, false, true, true, true, false, "DiscoveryLang.dll"},
        {"legacy application 129", 129, false, 1, false, false, false, false, false, "DiscoveryLang.dll"},
        {"legacy code 0", 0, false, std::nullopt, false, false, false, false, false, "DiscoveryLang.dll"},
        {"configured with SNMPCOMMNAME 1", -1, false, 1, true, false, false, true, true, "Configured.dll"},
        {"configured with SNMPCOMMNAME 0", -1, false, 0, true, false, false, true, false, "Configured.dll"},
        {"configured with SNMPCOMMNAME 2", -1, false, 2, true, false, false, true, false, "Configured.dll"},
        {"configured without SNMPCOMMNAME", -1, true, std::nullopt, true, false, false, true, false,
         "Configured.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetSharedCallState();
        Model().m_strLangDllPath = "Configured.dll";
        Model().m_strModuleKey = "PD";
        Model().GetChecks().SetAt("OSVERSION", "6");
        if (c.commName) Model().GetGenericResIDs().SetAt("SNMPCOMMNAME", *c.commName);

        const Caller value = Caller::ForCall(c.mode, c.v3Allowed);
        EXPECT_EQ(value.mode(), c.mode);
        EXPECT_EQ(value.IsConfigured(), c.configured);
        EXPECT_EQ(value.IsLegacyDiscovery(), c.legacyDiscovery);
        EXPECT_EQ(value.IsLegacyScanner(), c.scanner);
        EXPECT_EQ(value.OpensDiscovery(), c.opensDiscovery);
        EXPECT_EQ(value.v3Allowed(), c.v3Allowed) << "the permission is the call's argument";
        EXPECT_EQ(value.UsesCallCommunity(), c.usesCallCommunity);
        EXPECT_EQ(value.languageLibraryName(), c.languageLibrary);
        // Only a configured caller reads its configuration.
        EXPECT_EQ(value.HasConfiguration(), c.configured);
        EXPECT_EQ(value.configuration() != nullptr, c.configured);
        EXPECT_EQ(value.moduleKey(), c.configured ? "PD" : "");
        EXPECT_EQ(value.Check("OSVERSION"), c.configured ? "6" : "");
        EXPECT_EQ(value.ResId("SNMPCOMMNAME"), c.configured && c.commName ? *c.commName : -1);
    }
}

TEST_F(CallerBuilder, SnmpV3PermissionOfAConfiguredCallerIsItsCheck) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {{"v1:v2:v3", true},
                                                                            {"v1:v2", false},
                                                                            {"V1:V2:V3", false},
                                                                            {"v1:v2:v3 ", false},
                                                                            {std::nullopt, false}};
    for (const auto& [check, allowed] : cases) {
        SCOPED_TRACE(check.value_or("(no check)"));
        testing_support::ResetSharedCallState();
        if (check) Model().GetChecks().SetAt("SNMP", *check);
        EXPECT_EQ(Caller::ForLoadedConfiguration().v3Allowed(), allowed);
        EXPECT_EQ(Caller::Configured(&Model()).v3Allowed(), allowed);
    }
    EXPECT_FALSE(Caller::Configured(nullptr).v3Allowed());
}

TEST_F(CallerBuilder, AConfiguredCallerWithoutAConfigurationReadsNothing) {
    const Caller value = Caller::Build(caller::kConfiguredCaller, true, nullptr);
    EXPECT_TRUE(value.IsConfigured());
    EXPECT_FALSE(value.HasConfiguration());
    EXPECT_EQ(value.languageLibraryName(), "") << "no library to load";
    EXPECT_FALSE(value.LoadLanguageLibrary());
    EXPECT_FALSE(value.UsesCallCommunity());
    EXPECT_EQ(value.ResId("SNMPCOMMNAME"), -1);
}

TEST_F(CallerBuilder, TheValueKeepsTheConfigurationAsItWasBuilt) {
    Model().GetGenericResIDs().SetAt("SNMPCOMMNAME", 1);
    Model().GetChecks().SetAt("IPX", "NO");
    Model().m_strLangDllPath = "Before.dll";
    const Caller value = Caller::ForLoadedConfiguration();

    Model().GetGenericResIDs().SetAt("SNMPCOMMNAME", 0);
    Model().GetChecks().SetAt("IPX", "YES");
    Model().m_strLangDllPath = "After.dll";
    EXPECT_TRUE(value.UsesCallCommunity());
    EXPECT_EQ(value.ResId("SNMPCOMMNAME"), 1);
    EXPECT_EQ(value.Check("IPX"), "NO");
    EXPECT_EQ(value.languageLibraryName(), "Before.dll");
}

TEST_F(CallerBuilder, ACommunityMakesANewValue) {
    Model().GetGenericResIDs().SetAt("SNMPCOMMNAME", 1);
    const Caller value = Caller::ForLoadedConfiguration();
    const Caller withCommunity = value.WithCallCommunity("orchard");
    EXPECT_EQ(value.callCommunity(), "") << "the value it was made from is unchanged";
    EXPECT_EQ(withCommunity.callCommunity(), "orchard");
    EXPECT_TRUE(withCommunity.UsesCallCommunity());
    EXPECT_EQ(withCommunity.mode(), value.mode());
}

}  // namespace
