// The identification pass around its GET transport: thousands of devices in
// flight on the pass's own thread, rows in plan and list order while answers
// come in any order, a silent device that holds up no other, the in-flight
// limit, a stop and a failure in the middle of a large pass. The lists are
// filled by the test and the transport is a fake, so no datagram is sent.
#include "discovery/identification_pass.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "caller/caller.h"
#include "fake_get_transport.h"
#include "snmp/enterprise.h"
#include "snmp/model_type.h"

namespace {

using discovery::DeviceSink;
using discovery::DiscoveredDevice;
using discovery::IdentificationOptions;
using discovery::ResponderOutcome;
using discovery::ResponderResult;
using discovery::RunList;
using discovery::RunState;
using discovery::Stage;
using discovery::StagePlan;
using discovery::Transport;
using snmp::SnmpVersion;
using testing_support::FakeAgents;
using testing_support::FakeGetTransport;

// Generous: only reached when the pass is stuck.
constexpr auto kStuck = std::chrono::seconds(20);

const std::string kFamily30 = snmp::EnterpriseOid(".2.3.30.7");
const std::string kFamily15 = snmp::EnterpriseOid(".2.3.15.1");
// The pass asks for the name with .1 appended to this OID; it asks for the model and location OIDs
// as they stand.
const std::string kNameOid = snmp::EnterpriseOid(".2.3.50.1.2.3.1.2.1");
const std::string kLocationOid = snmp::EnterpriseOid(".2.3.50.1.2.4.1.4.1.1");
const std::string kModelOid = "1.3.6.1.2.1.1.5.0";
const std::string kSysObjectId = snmp::kSysObjectIdOid;
const std::string kWindowsAgent(snmp::kWindowsAgentSysObjectId);

std::string Address(size_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "198.18.%zu.%zu", index / 250, index % 250 + 1);
    return text;
}

// The device list: rows and family decisions in the order they came,
// refused after a stop as the engine's list refuses them.
class Devices : public DeviceSink {
public:
    explicit Devices(const RunState& run) : run_(run) {}
    bool StopRequested() const override { return run_.StopRequested(); }
    bool AddDevice(const DiscoveredDevice& row, bool) override {
        // False tells the pass that the row was refused. Only the address of an accepted row is
        // kept, which is enough to compare order.
        if (run_.StopRequested()) return false;
        std::lock_guard guard(lock_);
        rows_.push_back(row.address);
        return true;
    }
    void Repaint() override {}
    void ReportLanguageLibraryMissing() override {}
    // Decisions are kept even after a stop; only rows are refused.
    void FamilyDecided(const std::string& sysObjectId) override {
        std::lock_guard guard(lock_);
        families_.push_back(sysObjectId);
    }
    std::vector<std::string> rows() {
        std::lock_guard guard(lock_);
        return rows_;
    }
    std::vector<std::string> families() {
        std::lock_guard guard(lock_);
        return families_;
    }

private:
    const RunState& run_;
    std::mutex lock_;
    std::vector<std::string> rows_;
    std::vector<std::string> families_;
};

// Keeps one entry per report in call order, so a test can compare position i with the device at
// list position i.
class Outcomes : public discovery::RunObserver {
public:
    void ResponderDone(const ResponderOutcome& outcome) override {
        std::lock_guard guard(lock_);
        done_.push_back(outcome);
    }
    std::vector<ResponderOutcome> done() {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    std::mutex lock_;
    std::vector<ResponderOutcome> done_;
};

// A pass of caller 163 (family .30 wanted, .15 not) over IPv4 lists that the
// test fills; every address is in range. The fake agents answer every GET
// of a .30 device unless the test makes one silent or gives it another
// sysObjectID.
class IdentificationPassTest : public ::testing::Test {
protected:
    IdentificationPassTest() {
        inputs.caller = caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163);
        discovery::ApplyModeFamilyDefaults(inputs.settings,
                                           caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163));
        inputs.settings.m_ipv4RangeFrom = "0.0.0.0";
        inputs.settings.m_ipv4RangeTo = "255.255.255.255";
        inputs.idFileDecrypted = true;
    }
    ~IdentificationPassTest() override {
        // A pass still running when a test failed is stopped before the
        // objects it uses go.
        run.RequestStop();
        // The future is not valid if no pass was started or if the test already took its result,
        // and waiting on it then would be undefined. The stop comes first because a pass with a
        // held GET would otherwise never end.
        if (pass.valid()) pass.wait();
    }

    snmp::GetResult Answer(const std::string& address, const std::string& oid) {
        // This runs on the pass's thread. Silence is checked first, so a silent device times out
        // on every OID, its sysObjectID included. A device without an entry in sysObjectIds counts
        // as family .30, and an OID outside the script gets NoSuchObject, which is also what the
        // VK probe of a Windows agent receives.
        std::lock_guard guard(scriptLock);
        if (silent.count(address)) return {snmp::GetError::Timeout, {}, "no answer"};
        if (oid == snmp::kSysObjectIdOid)
            return {{}, sysObjectIds.count(address) ? sysObjectIds[address] : kFamily30, {}};
        if (oid == kNameOid + ".1") return {{}, "name of " + address, {}};
        if (oid == kModelOid) return {{}, "Model 30", {}};
        if (oid == kLocationOid) return {{}, "Room 4", {}};
        return {snmp::GetError::NoSuchObject, {}, "no such object"};
    }

    void Fill(RunList list, size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) run.Append(list, (Address(i) + "/161").c_str());
    }

    static StagePlan Ipv4Plan(std::vector<SnmpVersion> versions) {
        discovery::TransportPass ipv4{Transport::Ipv4, {}};
        // One stage per version, in the order given. Each stage names the list of devices that
        // answered the real broadcast and the list of those that answered only the dummy one.
        for (SnmpVersion version : versions)
            ipv4.stages.push_back(Stage{version, discovery::ActualList(Transport::Ipv4, version),
                                        discovery::DummyList(Transport::Ipv4, version)});
        return StagePlan{{ipv4}};
    }

    void StartPass(const StagePlan& plan, size_t inFlight = 0) {
        IdentificationOptions options;
        options.transport = FakeGetTransport::Factory(agents);
        options.inFlight = inFlight;
        // The plan and the options are copied into the task, since callers pass temporaries;
        // everything else is reached through the fixture, which waits for the task in its
        // destructor. The async policy forces a thread of its own: a deferred task would never
        // become ready in PassEnds.
        pass = std::async(std::launch::async, [this, plan, options] {
            discovery::IdentificationContext context{inputs, run, language, devices, &outcomes};
            return discovery::RunIdentificationPass(plan, context, options);
        });
    }
    // True when the pass ended before it got stuck.
    bool PassEnds() { return pass.wait_for(kStuck) == std::future_status::ready; }

    // Takes the agents' lock, so it must not be called inside a WaitUntil condition, which already
    // runs under that lock; conditions read the counter directly.
    size_t Answered() {
        return agents.Read([&] { return agents.answered; });
    }

    discovery::RunInputs inputs;
    RunState run;
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    // Holds a reference to run, which therefore has to be declared first.
    Devices devices{run};
    Outcomes outcomes;
    std::mutex scriptLock;
    std::set<std::string> silent;
    std::map<std::string, std::string> sysObjectIds;
    FakeAgents agents{
        [this](const std::string& address, const std::string& oid) { return Answer(address, oid); }};
    std::future<bool> pass;
};

TEST_F(IdentificationPassTest, RowsKeepListOrderWhileAnswersComeOutOfOrderAndASlowDeviceHoldsUpNoOther) {
    ASSERT_TRUE(language);
    // SNMPv1: the held device first, 150 more answering the later the
    // earlier they are listed, and one that answered only the dummy
    // broadcast; SNMPv3: 150 more.
    constexpr size_t kV1 = 151, kV3 = 150;
    // Indexes run on across the lists: 0 to 150 in the SNMPv1 list, 151 in its dummy list, 152 to
    // 301 in the SNMPv3 list. Plan order is thus plain index order for all 302 devices.
    Fill(RunList::Ipv4V1, 0, kV1);
    Fill(RunList::Ipv4DummyV1, kV1, 1);
    Fill(RunList::Ipv4V3, kV1 + 1, kV3);
    run.FinishPass(Transport::Ipv4);
    agents.Hold(Address(0));
    // The delay is a sawtooth: index 1 waits 301 % 40 = 21 ms, index 22 waits 0 ms and index 23
    // waits 39 ms. Within each tooth a device listed later answers sooner, so answers arrive
    // against list order.
    for (size_t i = 1; i < kV1 + 1 + kV3; ++i)
        agents.Delay(Address(i), std::chrono::milliseconds((kV1 + 1 + kV3 - i) % 40));
    StartPass(Ipv4Plan({SnmpVersion::V1, SnmpVersion::V3}));

    // Every GET of every other device, of both stages, while the first one
    // keeps silent.
    constexpr size_t kOthers = kV1 + kV3;
    // A listed device takes four GETs: sysObjectID, name, model and location. The 301 devices not
    // held therefore give 1204 answers, and reaching that number means the SNMPv3 stage ran while
    // the SNMPv1 stage still waited for its first device.
    EXPECT_TRUE(agents.WaitUntil([&] { return agents.answered == 4 * kOthers; }, kStuck))
        << "answers while the first device was held: " << Answered();
    EXPECT_TRUE(devices.rows().empty()) << "no row overtakes the first device";
    agents.Release(Address(0));
    ASSERT_TRUE(PassEnds());
    EXPECT_TRUE(pass.get());

    std::vector<std::string> order;
    for (size_t i = 0; i < kV1 + 1 + kV3; ++i) order.push_back(Address(i));
    EXPECT_EQ(devices.rows(), order) << "list order, the dummy-only device after its stage's own";
    std::vector<std::string> reported;
    for (const ResponderOutcome& outcome : outcomes.done()) {
        reported.push_back(outcome.address);
        EXPECT_EQ(outcome.result, ResponderResult::Listed) << outcome.address;
        EXPECT_EQ(outcome.transport, Transport::Ipv4);
    }
    EXPECT_EQ(reported, order);
}

TEST_F(IdentificationPassTest, EachDeviceGetsItsGetsInOrderAndTheOutcomeTheyLeadTo) {
    ASSERT_TRUE(language);
    struct Case {
        const char* name;
        std::string sysObjectId;  // empty: the device keeps silent
        std::vector<std::string> gets;
        ResponderResult result;
    };
    // The GET lists are compared whole, so an extra GET fails a case as much as a missing one. An
    // unwanted family or a silent device ends after the sysObjectID; only the wanted family goes
    // on to name, model and location.
    const std::vector<Case> cases = {
        {"a wanted family",
         kFamily30,
         {kSysObjectId, kNameOid + ".1", kModelOid, kLocationOid},
         ResponderResult::Listed},
        {"a family not wanted", kFamily15, {kSysObjectId}, ResponderResult::FamilyRejected},
        {"a Windows agent gets the VK probe",
         kWindowsAgent,
         {kSysObjectId, snmp::ControllerModelNameOid()},
         ResponderResult::FamilyRejected},
        {"a silent device", "", {kSysObjectId}, ResponderResult::NoAnswer},
    };
    // Case i uses Address(i) and list position i, which is why done[i] further down belongs to the
    // same case.
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].sysObjectId.empty())
            silent.insert(Address(i));
        else
            sysObjectIds[Address(i)] = cases[i].sysObjectId;
    }
    Fill(RunList::Ipv4V1, 0, cases.size());
    run.FinishPass(Transport::Ipv4);
    StartPass(Ipv4Plan({SnmpVersion::V1}));
    ASSERT_TRUE(PassEnds());
    EXPECT_TRUE(pass.get());
    const std::vector<ResponderOutcome> done = outcomes.done();
    // Fatal on a mismatch, because the loop below indexes done by case.
    ASSERT_EQ(done.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(agents.Read([&] { return agents.asked[Address(i)]; }), cases[i].gets);
        EXPECT_EQ(done[i].result, cases[i].result) << done[i].detail;
    }
    EXPECT_EQ(devices.rows(), std::vector<std::string>{Address(0)});
}

TEST_F(IdentificationPassTest, AConfiguredCallersDecisionsReachTheListInListOrder) {
    ASSERT_TRUE(language);
    inputs.caller = caller::Caller::Configured(nullptr);
    // The choice is a prefix: .2.3.30 takes in kFamily30, which ends in .30.7, and leaves out
    // kFamily15.
    inputs.families = std::vector<discovery::FamilyChoice>{{snmp::EnterpriseOid(".2.3.30"), true, true}};
    // The first answers last; the third is not searched for: it is silent.
    constexpr size_t kDevices = 4;
    sysObjectIds[Address(1)] = kFamily15;
    silent.insert(Address(2));
    // The delay applies to each GET of the device, so its sysObjectID comes at least 50 ms late,
    // after the others could have been decided.
    agents.Delay(Address(0), std::chrono::milliseconds(50));
    Fill(RunList::Ipv4V1, 0, kDevices);
    run.FinishPass(Transport::Ipv4);
    StartPass(Ipv4Plan({SnmpVersion::V1}));
    ASSERT_TRUE(PassEnds());
    EXPECT_TRUE(pass.get());
    // Devices 0, 1 and 3 gave a sysObjectID and so a decision each, the unwanted .15 included.
    // Silent device 2 leaves no entry between them.
    EXPECT_EQ(devices.families(), (std::vector<std::string>{kFamily30, kFamily15, kFamily30}));
    EXPECT_EQ(devices.rows(), (std::vector<std::string>{Address(0), Address(3)}));
    EXPECT_EQ(agents.Read([&] { return agents.asked[Address(0)]; }).at(1), kNameOid + ".1");
}

TEST_F(IdentificationPassTest, AsManyDevicesAreInFlightAsTheLimitAllowsAndNoMore) {
    ASSERT_TRUE(language);
    struct Case {
        const char* name;
        size_t inFlight;  // 0: the default
    };
    const Case cases[] = {{"a limit of 4", 4}, {"the default limit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t limit =
            c.inFlight ? c.inFlight : discovery::IdentificationInFlightLimit(SnmpVersion::V1);
        // More than two full loads plus a remainder: a limit of 4 gives 11 devices, so places have
        // to be refilled as devices finish.
        const size_t responders = limit * 2 + 3;
        // Both cases share one RunState, so the lists of the case before must go before Fill
        // appends again.
        run.Reset();
        Fill(RunList::Ipv4V1, 0, responders);
        run.FinishPass(Transport::Ipv4);
        // New agents for each case, so that the peak counter starts at zero.
        FakeAgents counted{
            [this](const std::string& address, const std::string& oid) { return Answer(address, oid); }};
        // Nothing is answered until the limit was reached once.
        counted.AnswerWhen([&] { return counted.mostDevicesInFlight >= limit; });
        IdentificationOptions options;
        options.transport = FakeGetTransport::Factory(counted);
        options.inFlight = c.inFlight;
        Devices listed(run);
        discovery::IdentificationContext context{inputs, run, language, listed, nullptr};
        // The task captures locals by reference. Its future is declared after all of them, so its
        // destructor waits for the task before they go.
        auto ended = std::async(std::launch::async, [&] {
            return discovery::RunIdentificationPass(Ipv4Plan({SnmpVersion::V1}), context, options);
        });
        ASSERT_EQ(ended.wait_for(kStuck), std::future_status::ready);
        EXPECT_TRUE(ended.get());
        EXPECT_EQ(counted.Read([&] { return counted.mostDevicesInFlight; }), limit);
        EXPECT_EQ(listed.rows().size(), responders);
    }
}

size_t OpenFiles() {
    // Linux lists one entry per open descriptor here, including the one opened to read the
    // directory itself.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST(IdentificationInFlightLimit, SnmpV3LeavesHalfTheFreeOpenFilesToTheRestAndSnmpV1TakesNone) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct {
        rlim_t soft;
        size_t alsoOpen;  // files the host holds besides
    } cases[] = {{256, 0}, {256, 100}, {1024, 0}, {1024, 600}, {4096, 0}, {4096, 3000}, {16384, 0}};
    for (const auto& c : cases) {
        // A soft limit cannot be raised above the hard one, so such a case is skipped on this
        // host.
        if (c.soft > saved.rlim_max) continue;
        SCOPED_TRACE("soft limit " + std::to_string(c.soft) + ", " + std::to_string(c.alsoOpen) +
                     " more open");
        std::vector<int> held;
        // Duplicating standard input raises the number of open descriptors without needing any
        // files.
        for (size_t i = 0; i < c.alsoOpen; ++i) held.push_back(::dup(0));
        rlimit lowered = saved;
        // Only the soft limit changes. An unprivileged process could not raise a lowered hard
        // limit again, and the restore would fail.
        lowered.rlim_cur = c.soft;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        // Counted under the lowered limit with the extra descriptors still open, so the figure
        // fits the state in which the limits are computed.
        const size_t open = OpenFiles();
        const size_t v3 = discovery::IdentificationInFlightLimit(SnmpVersion::V3);
        const size_t v1 = discovery::IdentificationInFlightLimit(SnmpVersion::V1);
        // The old limit and the descriptors are put back before the expectations, so a failed one
        // does not carry a low limit into the next case.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (int fd : held) ::close(fd);
        // As many as fit in half of what is left, and no fewer than that.
        EXPECT_LE(open + 2 * v3, c.soft);
        // The slack of 2 allows for rounding. With a soft limit of 256 and 11 open, 122 passes: 11
        // + 244 = 255 fits, and 257 reaches 256. A result of 121 gives only 255 and fails, unless
        // it is the overall maximum.
        EXPECT_TRUE(v3 == discovery::kMaxIdentificationsInFlight || open + 2 * v3 + 2 >= c.soft)
            << v3 << " with " << open << " open";
        EXPECT_EQ(v1, discovery::kMaxIdentificationsInFlight) << "SNMPv1 GETs share the loop's sockets";
    }
    rlimit one = saved;
    // Fewer than the descriptors already open, so nothing is free and half of it would be zero.
    // The open ones stay usable; only new ones are refused.
    one.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    EXPECT_EQ(discovery::IdentificationInFlightLimit(SnmpVersion::V3), 1u)
        << "one at a time rather than none";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(IdentificationPassTest, AStopInALargePassCancelsItsGetsAndEndsItWithTheRowsSoFarInOrder) {
    ASSERT_TRUE(language);
    // The first 20 answer at once; the rest keep silent until the stop.
    constexpr size_t kResponders = 5000, kAnswering = 20, kInFlight = 16;
    Fill(RunList::Ipv4V1, 0, kResponders);
    run.FinishPass(Transport::Ipv4);
    for (size_t i = kAnswering; i < kResponders; ++i) agents.Hold(Address(i));
    StartPass(Ipv4Plan({SnmpVersion::V1}), kInFlight);
    // Twenty devices with four GETs each make 80 answers; the held ones add none.
    ASSERT_TRUE(agents.WaitUntil([&] { return agents.answered == 4 * kAnswering; }, kStuck));
    while (devices.rows().size() < kAnswering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The fake counts an answer before it hands it to the pass, so 80 answers alone do not mean 20
    // rows. The loop above waits for the rows, because the list refuses any that come after the
    // stop.
    run.RequestStop();
    ASSERT_TRUE(PassEnds());
    EXPECT_FALSE(pass.get());

    std::vector<std::string> order;
    for (size_t i = 0; i < kAnswering; ++i) order.push_back(Address(i));
    EXPECT_EQ(devices.rows(), order);
    const size_t asked = agents.Read([&] { return agents.asked.size(); });
    EXPECT_LE(asked, kAnswering + kInFlight) << "devices not yet taken at the stop are never asked";
    // A held device never gets past its sysObjectID, so it has exactly one GET to cancel: with 36
    // devices asked, 16 are cancelled.
    EXPECT_EQ(agents.Read([&] { return agents.cancelled; }), asked - kAnswering)
        << "one GET each was in flight";
    const std::vector<ResponderOutcome> done = outcomes.done();
    // How many dropped devices are reported is left open. Those that are must continue the list
    // without a gap after the 20 listed ones.
    ASSERT_GE(done.size(), kAnswering);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].address, Address(i)) << "reported in list order";
        EXPECT_EQ(done[i].result, i < kAnswering ? ResponderResult::Listed : ResponderResult::Dropped);
    }
}

TEST_F(IdentificationPassTest, AFailureOfTheTransportEndsThePassWithItsGetsCancelled) {
    ASSERT_TRUE(language);
    const struct {
        const char* name;
        bool onPoll;  // else the 50th Get throws
    } cases[] = {{"a GET that cannot be made", false}, {"answers that cannot be read", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.Reset();
        // New agents for each case, so the count towards the 50th Get starts at zero.
        FakeAgents failing{
            [this](const std::string& address, const std::string& oid) { return Answer(address, oid); }};
        if (c.onPoll)
            failing.ThrowOnPoll();
        else
            failing.ThrowOnGet(50);
        // The first device keeps silent, so nothing could be listed yet.
        failing.Hold(Address(0));
        // With 200 devices the 50th Get comes long before the pass could finish.
        Fill(RunList::Ipv4V1, 0, 200);
        run.FinishPass(Transport::Ipv4);
        IdentificationOptions options;
        options.transport = FakeGetTransport::Factory(failing);
        Devices listed(run);
        Outcomes reported;
        discovery::IdentificationContext context{inputs, run, language, listed, &reported};
        // The pass runs on the test's own thread here, so its exception arrives directly rather
        // than through a future.
        EXPECT_THROW(discovery::RunIdentificationPass(Ipv4Plan({SnmpVersion::V1}), context, options),
                     std::bad_alloc);
        EXPECT_FALSE(run.StopRequested()) << "the engine, not the pass, ends the run";
        EXPECT_TRUE(listed.rows().empty());
        // Cancelling calls back every pending GET with Stopped, yet none of that may turn into an
        // outcome when the pass fails.
        EXPECT_TRUE(reported.done().empty());
        failing.Read([&] {
            // A device keeps its entry at zero once its GETs have ended, so this visits every
            // device that was asked and finds any GET neither answered nor cancelled.
            for (const auto& [address, count] : failing.outstanding) EXPECT_EQ(count, 0u) << address;
            return 0;
        });
    }
}

}  // namespace
