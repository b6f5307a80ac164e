// The identification pass around its identifications: many responders under
// way at once, rows in list order, a silent responder that holds up no other,
// a stop and a failure in the middle of a large pass. The lists are filled by
// the test and BroadCastQuery is replaced by a stand-in, so no datagram is
// sent.
#include "discovery/identification_pass.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Generous: only reached when the pass is stuck.
constexpr auto kStuck = std::chrono::seconds(20);

std::string Address(size_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "198.18.%zu.%zu", index / 250, index % 250 + 1);
    return text;
}

// What the workers and the pass tell, and a wait for it.
class Events {
public:
    template <typename Change>
    void Update(Change change) {
        {
            std::lock_guard guard(lock_);
            change();
        }
        changed_.notify_all();
    }
    // True when `holds` became true before the pass got stuck.
    bool WaitUntil(const std::function<bool()>& holds) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kStuck, holds);
    }
    template <typename Reader>
    auto Read(Reader read) {
        std::lock_guard guard(lock_);
        return read();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

// The device list: rows in the order they were added, refused after a stop
// as the engine's list refuses them.
class Devices : public DeviceSink {
public:
    Devices(const RunState& run, Events& events) : run_(run), events_(events) {}
    bool StopRequested() const override { return run_.StopRequested(); }
    bool AddDevice(const DiscoveredDevice& row, bool) override {
        if (run_.StopRequested()) return false;
        events_.Update([&] { rows.push_back(row.address); });
        return true;
    }
    void Repaint() override {}
    void ReportLanguageLibraryMissing() override {}

    std::vector<std::string> rows;  // guarded by the events' lock

private:
    const RunState& run_;
    Events& events_;
};

class Outcomes : public discovery::RunObserver {
public:
    explicit Outcomes(Events& events) : events_(events) {}
    void ResponderDone(const ResponderOutcome& outcome) override {
        events_.Update([&] { done.push_back(outcome); });
    }
    std::vector<ResponderOutcome> done;  // guarded by the events' lock

private:
    Events& events_;
};

// A pass over IPv4 lists that the test fills; every address is in range.
class IdentificationPassTest : public ::testing::Test {
protected:
    IdentificationPassTest() {
        inputs.settings.m_ipv4RangeFrom = "0.0.0.0";
        inputs.settings.m_ipv4RangeTo = "255.255.255.255";
    }
    ~IdentificationPassTest() override {
        // A pass still running when a test failed is stopped before the
        // objects it uses go.
        run.RequestStop();
        if (pass.valid()) pass.wait();
    }

    void Fill(RunList list, size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) run.Append(list, (Address(i) + "/161").c_str());
    }

    static StagePlan Ipv4Plan(std::vector<SnmpVersion> versions) {
        discovery::TransportPass ipv4{Transport::Ipv4, {}};
        for (SnmpVersion version : versions)
            ipv4.stages.push_back(Stage{version, discovery::ActualList(Transport::Ipv4, version),
                                        discovery::DummyList(Transport::Ipv4, version)});
        return StagePlan{{ipv4}};
    }

    void StartPass(const StagePlan& plan, IdentificationOptions options) {
        pass = std::async(std::launch::async, [this, plan, options] {
            discovery::IdentificationContext context{inputs, run, language, devices, &outcomes};
            return discovery::RunIdentificationPass(plan, context, options);
        });
    }
    // True when the pass ended before it got stuck.
    bool PassEnds() { return pass.wait_for(kStuck) == std::future_status::ready; }

    // The stand-in's row for a listed responder.
    static ResponderOutcome List(const std::string& address, SnmpVersion version, DeviceSink& sink) {
        DiscoveredDevice row;
        row.address = address;
        const bool added = sink.AddDevice(row, true);
        return {address, Transport::Ipv4, version, added ? ResponderResult::Listed : ResponderResult::Dropped,
                ""};
    }

    discovery::RunInputs inputs;
    RunState run;
    const caller::LanguageLibrary language;
    Events events;
    Devices devices{run, events};
    Outcomes outcomes{events};
    std::future<bool> pass;
};

TEST_F(IdentificationPassTest, RespondersBehindASilentOneAreIdentifiedMeanwhileAndListedInOrder) {
    // SNMPv1: the silent responder first, 150 more, and one that answered
    // only the dummy broadcast; SNMPv3: 150 more.
    constexpr size_t kV1 = 151, kV3 = 150;
    Fill(RunList::Ipv4V1, 0, kV1);
    Fill(RunList::Ipv4DummyV1, kV1, 1);
    Fill(RunList::Ipv4V3, kV1 + 1, kV3);
    run.FinishPass(Transport::Ipv4);
    const std::string silent = Address(0);

    bool released = false;
    size_t identified = 0;  // every responder but the silent one
    IdentificationOptions options;
    options.workers = 8;
    options.identify = [&](const std::string& address, SnmpVersion version, DeviceSink& sink) {
        if (address == silent) {
            events.WaitUntil([&] { return released; });
        } else {
            events.Update([&] { ++identified; });
        }
        return List(address, version, sink);
    };
    StartPass(Ipv4Plan({SnmpVersion::V1, SnmpVersion::V3}), options);

    // Every other responder, of both stages, while the first one is silent.
    EXPECT_TRUE(events.WaitUntil([&] { return identified == kV1 + kV3; }))
        << "identified while the first responder was silent: " << events.Read([&] { return identified; });
    EXPECT_TRUE(events.Read([&] { return devices.rows.empty(); })) << "no row overtakes the first responder";
    events.Update([&] { released = true; });
    ASSERT_TRUE(PassEnds());
    EXPECT_TRUE(pass.get());

    std::vector<std::string> order;
    for (size_t i = 0; i < kV1 + 1 + kV3; ++i) order.push_back(Address(i));
    EXPECT_EQ(devices.rows, order) << "list order, the dummy-only responder after its stage's own";
    std::vector<std::string> reported;
    for (const ResponderOutcome& outcome : outcomes.done) {
        reported.push_back(outcome.address);
        EXPECT_EQ(outcome.result, ResponderResult::Listed) << outcome.address;
        EXPECT_EQ(outcome.transport, Transport::Ipv4);
    }
    EXPECT_EQ(reported, order);
}

TEST_F(IdentificationPassTest, AsManyAreUnderWayAsTheLimitAllowsAndNoMore) {
    struct Case {
        const char* name;
        size_t workers;  // 0: the default
    };
    const Case cases[] = {{"a limit of 4", 4}, {"the default limit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t limit = c.workers ? c.workers : discovery::IdentificationWorkerLimit();
        const size_t responders = limit * 2 + 3;
        run.Reset();
        Fill(RunList::Ipv4V1, 0, responders);
        run.FinishPass(Transport::Ipv4);
        devices.rows.clear();
        outcomes.done.clear();

        // Each waits until the limit was reached once; then all go through.
        size_t underWay = 0, most = 0;
        bool reached = false;
        IdentificationOptions options;
        options.workers = c.workers;
        options.identify = [&](const std::string& address, SnmpVersion version, DeviceSink& sink) {
            events.Update([&] {
                most = std::max(most, ++underWay);
                reached = reached || underWay == limit;
            });
            events.WaitUntil([&] { return reached; });
            events.Update([&] { --underWay; });
            return List(address, version, sink);
        };
        StartPass(Ipv4Plan({SnmpVersion::V1}), options);
        ASSERT_TRUE(PassEnds());
        EXPECT_TRUE(pass.get());
        EXPECT_TRUE(reached) << "at most " << most << " were under way at once";
        EXPECT_EQ(most, limit);
        EXPECT_EQ(devices.rows.size(), responders);
    }
}

size_t OpenFiles() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(IdentificationPassTest, TheDefaultLimitLeavesHalfTheFreeOpenFilesToTheRest) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct {
        rlim_t soft;
        size_t alsoOpen;  // files the host holds besides
    } cases[] = {{256, 0}, {256, 100}, {1024, 0}, {1024, 600}, {4096, 0}, {4096, 3000}};
    for (const auto& c : cases) {
        if (c.soft > saved.rlim_max) continue;
        SCOPED_TRACE("soft limit " + std::to_string(c.soft) + ", " + std::to_string(c.alsoOpen) +
                     " more open");
        std::vector<int> held;
        for (size_t i = 0; i < c.alsoOpen; ++i) held.push_back(::dup(0));
        rlimit lowered = saved;
        lowered.rlim_cur = c.soft;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const size_t open = OpenFiles();
        const size_t limit = discovery::IdentificationWorkerLimit();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (int fd : held) ::close(fd);
        // As many as fit in half of what is left, and no fewer than that.
        EXPECT_LE(open + 2 * limit, c.soft);
        EXPECT_TRUE(limit == 512 || open + 2 * limit + 2 >= c.soft) << limit << " with " << open << " open";
    }
    rlimit one = saved;
    one.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    EXPECT_EQ(discovery::IdentificationWorkerLimit(), 1u) << "one at a time rather than none";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(IdentificationPassTest, AStopInALargePassEndsItPromptlyWithTheRowsSoFarInOrder) {
    // The first 20 answer at once; the rest would wait for the stop.
    constexpr size_t kResponders = 5000, kAnswering = 20, kWorkers = 16;
    Fill(RunList::Ipv4V1, 0, kResponders);
    run.FinishPass(Transport::Ipv4);
    std::set<std::string> answering;
    for (size_t i = 0; i < kAnswering; ++i) answering.insert(Address(i));

    size_t asked = 0;
    IdentificationOptions options;
    options.workers = kWorkers;
    options.identify = [&](const std::string& address, SnmpVersion version, DeviceSink& sink) {
        events.Update([&] { ++asked; });
        if (!answering.count(address)) {
            while (!sink.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return List(address, version, sink);
    };
    StartPass(Ipv4Plan({SnmpVersion::V1}), options);
    ASSERT_TRUE(events.WaitUntil([&] { return devices.rows.size() == kAnswering; }));
    run.RequestStop();
    ASSERT_TRUE(PassEnds());
    EXPECT_FALSE(pass.get());

    std::vector<std::string> order;
    for (size_t i = 0; i < kAnswering; ++i) order.push_back(Address(i));
    EXPECT_EQ(devices.rows, order);
    // Responders still queued at the stop were never asked.
    EXPECT_LE(asked, kAnswering + kWorkers);
    ASSERT_GE(outcomes.done.size(), kAnswering);
    for (size_t i = 0; i < outcomes.done.size(); ++i) {
        EXPECT_EQ(outcomes.done[i].address, Address(i)) << "reported in list order";
        EXPECT_EQ(outcomes.done[i].result,
                  i < kAnswering ? ResponderResult::Listed : ResponderResult::Dropped);
    }
}

TEST_F(IdentificationPassTest, AFailingIdentificationEndsThePassAndStopsTheOthers) {
    constexpr size_t kResponders = 200;
    Fill(RunList::Ipv4V1, 0, kResponders);
    run.FinishPass(Transport::Ipv4);
    const std::string failing = Address(3);
    IdentificationOptions options;
    options.workers = 16;
    options.identify = [&](const std::string& address, SnmpVersion version, DeviceSink& sink) {
        if (address == failing) throw std::runtime_error("no room");
        // The others would wait for a stop that the user never requests.
        while (!sink.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return List(address, version, sink);
    };
    StartPass(Ipv4Plan({SnmpVersion::V1}), options);
    ASSERT_TRUE(PassEnds());
    EXPECT_THROW(pass.get(), std::runtime_error);
    EXPECT_FALSE(run.StopRequested()) << "the engine, not the pass, ends the run";
    EXPECT_TRUE(devices.rows.empty());
    EXPECT_EQ(outcomes.done.size(), 0u) << "the responders before it were still under way";
}

}  // namespace
