// The controller model type: the sysObjectID table on its own, then the
// query and IsControllerCompatible against real agents in the lab.
#include "snmp/model_type.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "caller/language_library.h"
#include "discovery/Discovery.h"
#include "lab/lab.h"
#include "snmp/enterprise.h"
#include "support/test_caller.h"

namespace {

using snmp::EnterpriseOid;
using snmp::ModelTypeOfSysObjectId;

std::string Ent(const char* suffix) {
    return EnterpriseOid(suffix);
}

// Calls the lookup without a network. The model name passed is empty in each case, so the result
// rests on the sysObjectID alone; 25 is the answer for an id that no row matches, the empty one
// included.
TEST(ModelTypeOfSysObjectId, FollowsTheTableInOrder) {
    struct Case {
        std::string sysObjectId;
        snmp::ModelType type;
    };
    // Some rows compare for equality and others search for a substring, and the cases pin down
    // which. The text .2.3.14.10 contains .2.3.14.1, so a search would give 1, but 25 is expected;
    // .2.3.150 contains .2.3.15 and does give 5.
    const Case cases[] = {
        {Ent(".2.3.14.1"), 1},
        {Ent(".2.3.14.2"), 1},
        {Ent(".2.3.14.10"), 25},  // not equal to .14.1, contains no later text
        {Ent(".2.3.14"), 25},
        {"1.3.6.1.4.1.8072.3.2.10", 2},
        {"1.3.6.1.4.1.8072.3.2.10.1", 25},  // equality, not containment
        {Ent(".2.3.15.1"), 5},
        {Ent(".2.3.16"), 6},
        {Ent(".2.3.17.9"), 7},
        {Ent(".2.3.18.1"), 9},
        {Ent(".2.3.19.1"), 10},
        {Ent(".2.3.20.1"), 11},
        {Ent(".2.3.21.1"), 12},
        {Ent(".2.3.24.5"), 12},
        {Ent(".2.3.22.1"), 13},
        {Ent(".2.3.26.1"), 14},
        {Ent(".2.3.27.1"), 15},
        {Ent(".2.3.25.1"), 16},
        {Ent(".2.3.28.1"), 17},
        {Ent(".2.3.29.1"), 18},
        {Ent(".2.3.32.1"), 19},
        {Ent(".2.3.33.1"), 20},
        {Ent(".2.3.34.1"), 21},
        {Ent(".2.3.43.1"), 22},
        {Ent(".2.3.44.1"), 23},
        {Ent(".2.3.45.1"), 24},
        {Ent(".2.3.150"), 5},  // a plain substring search
        // The first row in table order wins.
        {Ent(".2.3.15") + "." + Ent(".2.3.43"), 5},
        {Ent(".2.3.43") + "." + Ent(".2.3.15"), 5},
        {"1.3.6.1.4.1.9.1.1", 25},
        {"", 25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelTypeOfSysObjectId(c.sysObjectId, "", "VK310", "VK-310"), c.type) << c.sysObjectId;
    }
}

TEST(ModelTypeOfSysObjectId, WindowsAgentIsToldApartByItsModelName) {
    const std::string windows(snmp::kWindowsAgentSysObjectId);
    struct Case {
        std::string modelName, name67, name68;
        snmp::ModelType type;
    };
    const Case cases[] = {
        {"VK310", "VK310", "VK-310", 3},
        {"vk-310", "VK310", "VK-310", 3},  // case is ignored
        {"VK310 ", "VK310", "VK-310", 4},  // the whole text counts
        {"VK410", "VK310", "VK-310", 4},
        {"", "VK310", "VK-310", 4},  // a failed read
        {"", "", "", 3},             // no language library: only an empty name matches
        {"VK310", "", "", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelTypeOfSysObjectId(windows, c.modelName, c.name67, c.name68), c.type) << c.modelName;
    }
}

// Needs no lab, since a null address is answered before there is anything to query. The export and
// the typed function each have their own value for it.
TEST(IsControllerCompatible, NullAddressIsZero) {
    EXPECT_EQ(IsControllerCompatible(nullptr), 0);
    EXPECT_EQ(snmp::GetControllerModelType(nullptr, caller::LanguageLibrary()), snmp::kModelNoAddress);
}

// One lab for the whole suite: an agent per interesting sysObjectID.
class ControllerLab : public ::testing::Test {
protected:
    enum Agent {
        kCompatible,
        kFamily24,
        kLarchLookalike,
        kNetSnmp,
        kVk310,
        kVk310Alt,
        kOtherWindows,
        kSilent
    };

    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        const std::string modelNameOid = snmp::ControllerModelNameOid();
        const std::string windows(snmp::kWindowsAgentSysObjectId);
        auto agent = [](const std::string& sysObjectId) {
            lab::DeviceSetup device;
            device.sysObjectId = sysObjectId;
            return device;
        };
        auto windowsAgent = [&](const std::string& modelName) {
            lab::DeviceSetup device = agent(windows);
            device.overrides.push_back({modelNameOid, "octet_str", modelName});
            return device;
        };
        lab::LabLayout layout;
        layout.devices = {
            agent(Ent(".2.3.43.1")),  agent(Ent(".2.3.24.5")),
            agent(Ent(".2.3.14.10")), agent("1.3.6.1.4.1.8072.3.2.10"),
            windowsAgent("VK310"),    windowsAgent("vk-310"),
            windowsAgent("VK410"),    agent(Ent(".2.3.43.1")),
        };
        lab_ = std::make_unique<lab::Lab>(layout);
        lab_->Silence(kSilent);
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
        testing_support::CallAs(0);
    }
    void TearDown() override { inManager_.reset(); }

    static std::string Address(Agent agent) { return lab_->device(agent).ipv4; }
    static int32_t Compatible(Agent agent) {
        // The export takes a writable char pointer, hence the local copy that lives until the call
        // returns.
        std::string address = Address(agent);
        return IsControllerCompatible(address.data());
    }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};
std::unique_ptr<lab::Lab> ControllerLab::lab_;

// The answer 12 is not the model type 12. The compatible controller has model type 22 and is
// answered with 12, while kFamily24 has type 12 and is answered with 11.
TEST_F(ControllerLab, ExportAnswersTwelveOnlyForTheCompatibleController) {
    EXPECT_EQ(Compatible(kCompatible), 12);
    EXPECT_EQ(Compatible(kFamily24), 11);
    EXPECT_EQ(Compatible(kLarchLookalike), 11);
    EXPECT_EQ(Compatible(kNetSnmp), 11);
    EXPECT_EQ(Compatible(kVk310), 11);
}

TEST_F(ControllerLab, QueryReadsTheModelNameOfWindowsAgents) {
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    ASSERT_TRUE(language);
    ASSERT_EQ(language.String(snmp::kVk310ModelNameString), "VK310");
    ASSERT_EQ(language.String(snmp::kVk310AltModelNameString), "VK-310");
    struct Case {
        Agent agent;
        snmp::ModelType type;
    };
    const Case cases[] = {
        {kCompatible, 22}, {kFamily24, 12}, {kLarchLookalike, 25}, {kNetSnmp, 2},
        {kVk310, 3},       {kVk310Alt, 3},  {kOtherWindows, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snmp::GetControllerModelType(Address(c.agent).c_str(), language), c.type)
            << Address(c.agent);
    }
    // Without the language library the VK310 names are empty.
    EXPECT_EQ(snmp::GetControllerModelType(Address(kVk310).c_str(), caller::LanguageLibrary()), 4);
}

TEST_F(ControllerLab, SilentDeviceIsNotCompatibleAfterTheTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    // The call itself is what is timed. The bound of 2900 ms leaves 100 ms of slack below the
    // time-out.
    EXPECT_EQ(Compatible(kSilent), 11);
    // One attempt: the answer comes once the 3-second time-out has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    // A query without an answer gives 1, the number that the table also gives for .2.3.14.1, and
    // the export answers both with 11.
    EXPECT_EQ(snmp::GetControllerModelType(Address(kSilent).c_str(), caller::LanguageLibrary()), 1);
}

TEST_F(ControllerLab, IPv6AddressesAreQueriedToo) {
    std::string global = lab_->device(kCompatible).ipv6;
    EXPECT_EQ(IsControllerCompatible(global.data()), 12);
    // A link-local address is only meaningful together with an interface, so the manager's own
    // interface name follows the percent sign.
    std::string linkLocal = lab_->device(kCompatible).linkLocal + "%" + lab_->managerInterface(0);
    EXPECT_EQ(IsControllerCompatible(linkLocal.data()), 12);
}

}  // namespace
