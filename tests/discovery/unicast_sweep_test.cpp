// The unicast sweep of a range search against routed farms of the lab: the
// farms answer no broadcast and lie outside every subnet of the manager, as
// devices behind a router do.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "caller/language_library.h"
#include "caller/settings_table.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "discovery/local_subnets.h"
#include "discovery/sweep_progress_text.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "recording_window.h"
#include "snmp/enterprise.h"
#include "support/shared_state.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoveryEngine;
using discovery::RunInputs;
using platform::RegistryHive;
using platform::RegistryKey;

constexpr int32_t kLegacy163 = caller::kLegacyDiscoveryCaller163;
constexpr const char* kSettingsKey = "Software\\Ambrel\\Discovery";
// Devices per farm: each farm's block is then one /24 of its own.
constexpr int kFarmDevices = 254;

// Two routed farms of a family caller 163 wants, beside the manager's own
// segment with one agent.
class UnicastSweepLab : public ::testing::Test {
public:
    // Indexes the farms in the order SetUpTestSuite pushes them into the layout.
    enum FarmIndex { kFirst, kSecond };

    // Builds one lab for the whole suite. Where the lab is unavailable it returns early and lab_
    // stays null, which is why SetUp runs LAB_REQUIRED before it asserts lab_.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        lab::DeviceSetup agent;
        agent.sysObjectId = snmp::EnterpriseOid(".2.3.30.9");
        layout.devices.push_back(agent);
        for (int i = 0; i < 2; ++i) {
            lab::FarmSetup farm;
            farm.devices = kFarmDevices;
            farm.sysObjectId = snmp::EnterpriseOid(".2.3.30");
            farm.routed = true;
            farm.v3 = true;
            // Answers take their time, so that requests pile up at the farm
            // unless the sweep holds them back.
            farm.maxLatencyMs = 200;
            layout.farms.push_back(farm);
        }
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

protected:
    // Clears the shared call state before naming the caller, so nothing from an earlier test
    // carries over, and enters the manager's namespace last. TearDown goes the other way round: it
    // leaves the namespace first, then resets the state and the caller.
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        testing_support::ResetSharedCallState();
        testing_support::CallAs(kLegacy163);
        ASSERT_TRUE(language);
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        testing_support::ResetSharedCallState();
        testing_support::CallAs(0);
    }

    // The block of a farm as a range, "198.18.0.0"-"198.18.0.255".
    static std::pair<std::string, std::string> Block(FarmIndex farm) {
        // Swaps the last octet of the first device's address for 0 and 255. The block therefore
        // has 256 addresses for 254 devices, and its first and last belong to no device.
        const std::string first = lab_->farm(farm).DeviceIpv4(0);
        const std::string prefix = first.substr(0, first.rfind('.'));
        return {prefix + ".0", prefix + ".255"};
    }

    // A run of caller 163 over IPv4 by SNMPv1 with the range from..to and
    // this namespace's own subnets.
    static RunInputs Inputs(const std::string& from, const std::string& to) {
        RunInputs inputs;
        inputs.caller = caller::Caller::Legacy(kLegacy163);
        discovery::DiscoverySettings& s = inputs.settings;
        s.m_bTcpIpInstalled = s.m_bIPv4Installed = 1;
        s.m_bDoIpDiscovery = s.m_bIPv4 = 1;
        // Makes this a range search. With 1 here SweepTargetsFor would give no targets, whatever
        // the range says.
        s.m_bUseSubnet = 0;
        s.m_ipv4RangeFrom = from.c_str();
        s.m_ipv4RangeTo = to.c_str();
        // Probed at the time of the call, so Inputs has to run after SetUp has entered the
        // manager's namespace; elsewhere the subnets would be those of another network.
        s.m_localSubnets = discovery::ProbeLocalSubnets();
        discovery::ApplyModeFamilyDefaults(s, testing_support::CallerOf(kLegacy163));
        inputs.credentials.version = 1;
        inputs.broadcastTimeout = 3;
        return inputs;
    }

    // Gathers the rows into a set, so a comparison with FarmAddresses ignores the order in which
    // devices were found and would not notice a device listed twice.
    static std::set<std::string> Addresses(testing_support::RecordingWindow& window) {
        std::set<std::string> addresses;
        for (const discovery::DiscoveredDevice& row : window.Rows()) addresses.insert(row.address);
        return addresses;
    }
    static std::set<std::string> FarmAddresses(FarmIndex farm) {
        std::set<std::string> addresses;
        for (int i = 0; i < kFarmDevices; ++i)
            addresses.insert(lab_->farm(farm).DeviceIpv4(static_cast<size_t>(i)));
        return addresses;
    }

    // Shared by the tests of the suite, so the farms' counters run on from one test to the next.
    // Tests compare counts taken before and after their own run.
    static std::unique_ptr<lab::Lab> lab_;
    // Held by pointer so that SetUp can enter the namespace after its checks and TearDown can
    // leave it before the shared state is reset.
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
    testing_support::ScopedRegistry registry;
    // Loaded while the fixture is constructed, so before SetUp enters the manager's namespace;
    // SetUp then asserts that it worked.
    caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
};

std::unique_ptr<lab::Lab> UnicastSweepLab::lab_;

discovery::SweepProgress Progress(bool active, uint64_t asked, uint64_t total, const char* ranges) {
    discovery::SweepProgress progress;
    progress.active = active;
    progress.asked = asked;
    progress.total = total;
    progress.ranges = ranges;
    return progress;
}

TEST(SweepProgressText, TheLanguageStringWithTheRangeAndTheCounts) {
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    ASSERT_TRUE(language);
    struct Case {
        const char* name;
        discovery::SweepProgress progress;
        std::string expected;
    };
    // The range "%2-%3" looks like placeholders itself, so filling in the counts after the range,
    // in the same text, would spoil it. The last case has counts and a range too, so only the
    // inactive flag can empty its text.
    const Case cases[] = {
        {"a sweep under way", Progress(true, 120, 256, "192.0.2.0-192.0.2.255"),
         "Searching 192.0.2.0-192.0.2.255: 120 of 256 addresses asked"},
        {"a range text with a percent sign stays as it is", Progress(true, 0, 1, "%2-%3"),
         "Searching %2-%3: 0 of 1 addresses asked"},
        {"no sweep, no text", Progress(false, 5, 10, "192.0.2.0-192.0.2.255"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discovery::SweepProgressText(language, c.progress), c.expected);
    }
    // Uses the progress of the active first case, so the empty text can only come from the library
    // that was never loaded.
    EXPECT_EQ(discovery::SweepProgressText(caller::LanguageLibrary(), cases[0].progress), "")
        << "without the library";
}

TEST_F(UnicastSweepLab, ARangeBehindTheRouterIsListedWholeAndALocalPartIsNotAsked) {
    ASSERT_FALSE(discovery::InLocalSubnets(snmp::IpAddress(Block(kFirst).first.c_str()),
                                           discovery::ProbeLocalSubnets()))
        << "routed farms lie outside the manager's subnets";
    const lab::FarmCounts before0 = lab_->FarmCounters(kFirst);
    const lab::FarmCounts before1 = lab_->FarmCounters(kSecond);
    testing_support::RecordingWindow window;
    DiscoveryEngine engine(window, language);
    // Both blocks; the first one counts as local for this run, so only the
    // broadcast would reach it, and it answers none.
    RunInputs inputs = Inputs(Block(kFirst).first, Block(kSecond).second);
    // The first block's .0 address with a /24 mask covers 256 of the 512 addresses in the range.
    // That leaves exactly the second block to the sweep.
    discovery::LocalSubnet firstAsLocal;
    const snmp::IpAddress first(Block(kFirst).first.c_str());
    std::copy(first.bytes(), first.bytes() + 4, firstAsLocal.address.begin());
    firstAsLocal.mask = {255, 255, 255, 0};
    inputs.settings.m_localSubnets.push_back(firstAsLocal);
    ASSERT_TRUE(engine.Start(inputs));
    // Rows and counters are final only once the workers have ended, so both are read after this
    // wait.
    engine.WaitForWorkers();

    EXPECT_EQ(Addresses(window), FarmAddresses(kSecond)) << "every device behind the router, nothing else";
    const lab::FarmCounts after0 = lab_->FarmCounters(kFirst);
    const lab::FarmCounts after1 = lab_->FarmCounters(kSecond);
    EXPECT_EQ(after0.unicastRequests, before0.unicastRequests) << "no unicast into a local subnet";
    EXPECT_GT(after0.broadcastRequests, before0.broadcastRequests) << "the broadcast went out";
    EXPECT_EQ(after1.broadcastAnswers, before1.broadcastAnswers) << "a routed farm answers no broadcast";
    // A lower bound, because identification GETs sent to a device are answered by unicast too and
    // add to the difference.
    EXPECT_GE(after1.unicastAnswers - before1.unicastAnswers, static_cast<uint64_t>(kFarmDevices))
        << "one sweep answer per device at least";
}

TEST_F(UnicastSweepLab, WhatIsInFlightStaysWithinTheBoundWhateverThePace) {
    const lab::FarmCounts before = lab_->FarmCounters(kSecond);
    testing_support::RecordingWindow window;
    // Identification GETs would also wait at the farm: an SNMPv3 run whose
    // ID file did not decrypt identifies nobody, so every request counted is
    // the sweep's (an engine-discovery probe, which the farm answers).
    RunInputs inputs = Inputs(Block(kSecond).first, Block(kSecond).second);
    inputs.credentials.version = 3;
    inputs.idFileDecrypted = false;
    // So high a rate that pacing holds nothing back, which leaves the limit of 8 requests in
    // flight as the only brake.
    inputs.sweepRate = 1000000;
    inputs.sweepInFlightLimit = 8;
    DiscoveryEngine engine(window, language);
    ASSERT_TRUE(engine.Start(inputs));
    engine.WaitForWorkers();
    const lab::FarmCounts after = lab_->FarmCounters(kSecond);
    EXPECT_TRUE(window.Rows().empty());
    // 254 devices asked once plus two addresses asked twice makes 258. The farm counts a request
    // to an address without a device as stray, so both counters are needed. They are unsigned:
    // adding the later counts first keeps the subtraction from wrapping.
    EXPECT_EQ(after.unicastRequests + after.strayRequests - before.unicastRequests - before.strayRequests,
              258u)
        << "each address of the /24 asked once, and its first and last (no device's) once more";
    EXPECT_LE(after.unicastWaitingMax, 8u) << "never more requests out than the bound";
    // Guards the check above, which would also pass if the farm answered at once and requests
    // never overlapped.
    EXPECT_GE(after.unicastWaitingMax, 2u) << "the latency lets requests wait at all";
}

TEST_F(UnicastSweepLab, ARangeStoredByTheSettingsDialogIsSweptAtTheStoredPace) {
    {
        // The key object lives only in this block, so it is gone before the setting is written
        // through the settings table.
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kSettingsKey, key), 0u);
    }
    const caller::Caller legacy = caller::Caller::Legacy(kLegacy163);
    caller::SetSettingInt(legacy, caller::kSettingDiscoverySweepRate, 5000,
                          discovery::DiscoverySettingsLocation(legacy));
    discovery::DiscoverySession session;
    session.caller = legacy;
    // Comes after the rate is stored and before the range is filled in, so the values set below
    // stand over whatever the preparation put into the session.
    discovery::PrepareDiscovery(session);
    // As the settings dialog's OK leaves them: the range chosen, IPv4 only.
    session.settings.m_bUseSubnet = 0;
    session.settings.m_bIPv6 = 0;
    session.settings.m_ipv4RangeFrom = Block(kFirst).first.c_str();
    session.settings.m_ipv4RangeTo = Block(kFirst).second.c_str();
    session.broadcastTimeout = 3;
    // Shows that the stored rate reaches the run's inputs; the sweep below only shows that the
    // range does.
    EXPECT_EQ(discovery::PrepareRunInputs(session).sweepRate, 5000);

    testing_support::RecordingWindow window;
    DiscoveryEngine engine(window, language);
    // Starts from the session instead of from hand-made RunInputs, so the way from settings to run
    // is covered as well.
    ASSERT_EQ(discovery::StartDiscovery(session, engine), discovery::StartOutcome::Started);
    engine.WaitForWorkers();
    EXPECT_EQ(Addresses(window), FarmAddresses(kFirst));
}

TEST_F(UnicastSweepLab, AStopDuringTheSweepEndsTheRun) {
    testing_support::RecordingWindow window;
    RunInputs inputs = Inputs(Block(kFirst).first, Block(kSecond).second);
    inputs.sweepRate = 20;  // 512 addresses: the sweep would take some 25 s
    DiscoveryEngine engine(window, language);
    ASSERT_TRUE(engine.Start(inputs));
    // Polls until the sweep has begun. It also ends when the workers do, so a run that never
    // sweeps fails the check on progress.active instead of hanging here.
    while (engine.WorkersRunning() && !engine.run().Sweep().active)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the stop, while the sweep is under way. Its total is two blocks of 256
    // addresses, with no local part taken off.
    const discovery::SweepProgress progress = engine.run().Sweep();
    EXPECT_TRUE(progress.active);
    EXPECT_EQ(progress.total, 512u);
    // Only asks for the stop; the wait after it is what makes sure that the workers have ended
    // before the checks.
    engine.RequestStop();
    engine.WaitForWorkers();
    EXPECT_FALSE(engine.WorkersRunning());
    EXPECT_LT(window.Rows().size(), 512u);
    EXPECT_FALSE(engine.run().PassDone(discovery::Transport::Ipv4)) << "the pass ended at the stop";
}

}  // namespace
