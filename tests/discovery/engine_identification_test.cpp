// A discovery run whose identification runs on a fake GET transport: the
// lab's agents answer the broadcasts, the fake answers the GETs. An
// allocation that fails in identification ends the run as a failed one,
// and a configured caller's run decides by the families it started with and
// tells the window every decision in the order of its outcomes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_settings.h"
#include "fake_get_transport.h"
#include "lab/lab.h"
#include "recording_window.h"
#include "snmp/enterprise.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoveryEngine;
using testing_support::FakeAgents;
using testing_support::FakeGetTransport;

std::string Ent(const char* suffix) {
    return snmp::EnterpriseOid(suffix);
}

// The agents' families, in the lab's order.
const std::vector<std::string> kFamilies = {Ent(".2.3.30.1"), Ent(".2.3.15.1"), Ent(".2.3.30.3")};

// Callbacks may come from the engine's worker threads while the test reads, so one lock guards
// both lists and the readers hand out copies, never references into them.
class Failures : public discovery::RunObserver {
public:
    void ResponderDone(const discovery::ResponderOutcome& outcome) override {
        std::lock_guard guard(lock_);
        outcomes_.push_back(outcome);
    }
    void WorkerFailed(std::string_view worker, std::string_view what) override {
        std::lock_guard guard(lock_);
        failures_.push_back(std::string(worker) + ": " + std::string(what));
    }
    std::vector<std::string> failures() {
        std::lock_guard guard(lock_);
        return failures_;
    }
    std::vector<discovery::ResponderOutcome> outcomes() {
        std::lock_guard guard(lock_);
        return outcomes_;
    }

private:
    std::mutex lock_;
    std::vector<discovery::ResponderOutcome> outcomes_;
    std::vector<std::string> failures_;
};

// Three agents on one segment: two of family .30, one of .15.
class EngineIdentificationLab : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Without a usable lab the pointer stays null, and SetUp checks it before a test touches a
        // device.
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        for (const std::string& family : kFamilies) {
            lab::DeviceSetup device;
            device.sysObjectId = family;
            layout.devices.push_back(device);
        }
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

protected:
    void SetUp() override {
        LAB_REQUIRED();
        // These checks come before the first use of lab_ below. If one fails, GoogleTest skips the
        // test body but still runs TearDown, which copes with a null inManager_.
        ASSERT_TRUE(lab_);
        testing_support::ResetSharedCallState();
        ASSERT_TRUE(language);
        // Device i was laid out from kFamilies[i], so the index alone pairs an address with its
        // family.
        for (size_t i = 0; i < kFamilies.size(); ++i) sysObjectIds_[lab_->device(i).ipv4] = kFamilies[i];
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        testing_support::ResetSharedCallState();
    }

    // A run of `callerMode` over the lab's IPv4 subnet by SNMPv1, with
    // 3 s windows.
    static discovery::RunInputs Inputs(int32_t callerMode) {
        discovery::RunInputs inputs;
        inputs.caller = testing_support::CallerOf(callerMode);
        discovery::DiscoverySettings& s = inputs.settings;
        s.m_bTcpIpInstalled = s.m_bIPv4Installed = 1;
        s.m_bDoIpDiscovery = s.m_bIPv4 = 1;
        s.m_ipv4RangeFrom = "198.51.100.0";
        s.m_ipv4RangeTo = "198.51.100.255";
        // The family defaults are those of caller 163 whatever callerMode says; a configured run
        // differs by its caller and by the products its test adds.
        discovery::ApplyModeFamilyDefaults(s, caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163));
        inputs.credentials.version = 1;
        inputs.broadcastTimeout = 3;
        return inputs;
    }

    // FakeAgents calls this from Poll outside its own lock. That works because the map is filled
    // in SetUp and only read afterwards. An address that is not a lab device makes at() throw;
    // every other OID gets a text that names it.
    snmp::GetResult Answer(const std::string& address, const std::string& oid) {
        if (oid == snmp::kSysObjectIdOid) return {{}, sysObjectIds_.at(address), {}};
        return {{}, "value of " + oid, {}};
    }

    // Members are built in this order and destroyed in reverse: allUsers reads dir.path(), so dir
    // has to stay ahead of it.
    testing_support::TempDir dir;
    testing_support::ScopedEnv allUsers{"ALLUSERSPROFILE", dir.path()};
    testing_support::ScopedRegistry registry;
    caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    std::map<std::string, std::string> sysObjectIds_;
    FakeAgents agents{
        [this](const std::string& address, const std::string& oid) { return Answer(address, oid); }};
    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};
std::unique_ptr<lab::Lab> EngineIdentificationLab::lab_;

TEST_F(EngineIdentificationLab, AnAllocationThatFailsInIdentificationEndsTheRunAsAFailedOne) {
    // The very first Get throws before the fake records it, so no GET is in flight and no agent is
    // ever identified.
    agents.ThrowOnGet(1);
    testing_support::RecordingWindow window;
    Failures observer;
    // The engine keeps hold of the window and the observer, so it is declared after both and
    // destroyed before them.
    DiscoveryEngine engine(window, language, {{}, &observer, FakeGetTransport::Factory(agents)});
    ASSERT_TRUE(engine.Start(Inputs(caller::kLegacyDiscoveryCaller163)));
    EXPECT_TRUE(window.WaitForRunEnded(std::chrono::seconds(20))) << "the window returns to idle";
    engine.WaitForWorkers();
    EXPECT_TRUE(engine.RunFailed()) << "not a run that found nothing";
    EXPECT_EQ(window.runsEnded(), 1);
    EXPECT_TRUE(window.Rows().empty());
    // One entry exactly: the worker's name, a colon and the exception's what() text, as
    // WorkerFailed joins them.
    EXPECT_EQ(observer.failures(), std::vector<std::string>{"identification: std::bad_alloc"});
    EXPECT_FALSE(engine.run().StoppedByUser());
}

TEST_F(EngineIdentificationLab, AConfiguredRunDecidesByTheFamiliesItStartedWithAndTellsTheWindowInOrder) {
    auto record = std::make_unique<LDDM::COID>(LDDM::CDiscoveryModule::GetInstance());
    record->m_strKey = "p30";
    // The family is a prefix of the agents' sysObjectIDs: it covers .2.3.30.1 and .2.3.30.3 but
    // not .2.3.15.1, hence two rows out of three agents.
    record->m_strID = Ent(".2.3.30");
    record->m_bEnabled = record->m_bChecked = true;
    // The raw pointer is taken before the move, because the product list owns the record from then
    // on and the test still has to change it.
    LDDM::COID* family30 = record.get();
    LDDM::CDiscoveryModule::GetInstance()->GetProducts()->Add(std::move(record));
    // The identification waits until the test changed the configuration.
    agents.Hold(lab_->device(0).ipv4);

    testing_support::RecordingWindow window;
    Failures observer;
    DiscoveryEngine engine(window, language, {{}, &observer, FakeGetTransport::Factory(agents)});
    ASSERT_TRUE(engine.Start(Inputs(caller::kConfiguredCaller)));
    // Start has returned, but the held agent's GETs are still unanswered. A run that looked at the
    // live record now would turn that .30 agent away.
    family30->m_bChecked = false;
    agents.Release(lab_->device(0).ipv4);
    EXPECT_TRUE(window.WaitForRunEnded(std::chrono::seconds(20)));
    engine.WaitForWorkers();
    EXPECT_FALSE(engine.RunFailed());

    std::vector<std::string> listed, searched;
    for (const discovery::ResponderOutcome& outcome : observer.outcomes()) {
        // Every outcome counts here, listed or not, in the order the observer heard it; only the
        // listed ones go into the second list.
        searched.push_back(sysObjectIds_.at(outcome.address));
        if (outcome.result == discovery::ResponderResult::Listed) listed.push_back(outcome.address);
    }
    EXPECT_EQ(searched.size(), 3u);
    // The three sysObjectIDs all differ, so two decisions that reached the window in swapped order
    // would show here.
    EXPECT_EQ(window.FamiliesDecided(), searched);
    std::vector<std::string> rows;
    for (const discovery::DiscoveredDevice& row : window.Rows()) rows.push_back(row.address);
    EXPECT_EQ(rows, listed);
    EXPECT_EQ(rows.size(), 2u) << "both .30 agents, although the family was unchecked after the start";
    EXPECT_FALSE(family30->m_bFound) << "the engine writes no mark; the window replays them";
}

}  // namespace
