// Benchmark: the identification pass's own cost on one thread. A pass over
// N listed devices (10,000 and 65,000 by default) of a family that caller 163
// wants, each GET answered by a stand-in transport after a fixed delay (the
// network's round trip), so that only the pass is measured: its step
// machines, the in-flight bookkeeping and the rows handed over in list
// order. Prints the wall time against the floor of four round trips per
// device at the in-flight limit, the CPU per device, the threads of the
// process during the pass and the peak resident memory. No datagram is sent.
//
//   identification_loop_bench [delay-ms] [devices...]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "discovery/discovery_settings.h"
#include "discovery/fake_get_transport.h"
#include "discovery/identification_pass.h"
#include "snmp/enterprise.h"

namespace {

using Clock = std::chrono::steady_clock;

// Receives the pass's rows and only counts them, so storing or printing them adds nothing to the
// measurement. Stop requests are answered from the same RunState that the pass works on, which
// must outlive the sink. Relaxed ordering is enough because the counter publishes no other data.
class CountingSink : public discovery::DeviceSink {
public:
    explicit CountingSink(const discovery::RunState& run) : run_(run) {}
    bool StopRequested() const override { return run_.StopRequested(); }
    bool AddDevice(const discovery::DiscoveredDevice&, bool) override {
        rows_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void Repaint() override {}
    void ReportLanguageLibraryMissing() override {}
    size_t rows() const { return rows_.load(std::memory_order_relaxed); }

private:
    const discovery::RunState& run_;
    std::atomic<size_t> rows_{0};
};

// Gives each index its own address, with 250 hosts per third octet and 250 third octets per second
// octet (62,500 addresses). Index 64999 becomes 10.1.9.250. The last octet runs from 1 to 250, so
// 0 and 255 do not occur.
std::string Address(size_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "10.%zu.%zu.%zu", index / 62500, index / 250 % 250, index % 250 + 1);
    return text;
}

// Current thread count of this process, or -1 if the line is absent. The 8 is the length of
// "Threads:".
int Threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// User plus system time over all threads of the process, so the watcher's small share is included.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A high-water mark in KiB for the whole process life. It never falls between sizes, so a small
// size run after a larger one still shows the larger one's peak.
long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Negative or non-numeric delays become 0, which also makes the printed floor 0.
    const int delayMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 5;
    std::vector<size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {10000, 65000};

    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    if (!language) {
        std::printf("identification_loop_bench: the default language library does not load\n");
        return 1;
    }
    // Every simulated device reports this value as its sysObjectID, so all of them belong to the
    // one family.
    const std::string family = snmp::EnterpriseOid(".2.3.30.7");
    const size_t limit = discovery::IdentificationInFlightLimit(snmp::SnmpVersion::V1);
    std::printf("GET round trip %d ms, %zu devices in flight at most\n", delayMs, limit);
    for (size_t devices : sizes) {
        discovery::RunInputs inputs;
        inputs.caller = caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163);
        discovery::ApplyModeFamilyDefaults(inputs.settings,
                                           caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163));
        // The range spans all of IPv4, so every generated address lies inside it.
        inputs.settings.m_ipv4RangeFrom = "0.0.0.0";
        inputs.settings.m_ipv4RangeTo = "255.255.255.255";
        discovery::RunState run;
        for (size_t i = 0; i < devices; ++i)
            run.Append(discovery::RunList::Ipv4V1, (Address(i) + "/161").c_str());
        run.FinishPass(discovery::Transport::Ipv4);

        // The sysObjectID request gets the family; any other OID gets a text containing the
        // address, so values differ between devices.
        testing_support::FakeAgents agents([&](const std::string& address, const std::string& oid) {
            if (oid == snmp::kSysObjectIdOid) return snmp::GetResult{{}, family, {}};
            return snmp::GetResult{{}, "value of " + address, {}};
        });
        // Delays are keyed by the bare address, without the "/161" that the list entries carry.
        for (size_t i = 0; i < devices; ++i) agents.Delay(Address(i), std::chrono::milliseconds(delayMs));
        discovery::IdentificationOptions options;
        options.transport = testing_support::FakeGetTransport::Factory(agents);
        CountingSink sink(run);
        discovery::IdentificationContext context{inputs, run, language, sink, nullptr};
        // A single SNMP v1 stage over IPv4, matching the version whose in-flight limit the floor
        // below uses.
        const discovery::StagePlan plan{
            {{discovery::Transport::Ipv4,
              {{snmp::SnmpVersion::V1, discovery::RunList::Ipv4V1, discovery::RunList::Ipv4DummyV1}}}}};

        std::atomic<bool> passing{true};
        std::atomic<int> mostThreads{0};
        std::thread watch([&] {
            while (passing.load()) {
                // Only this thread writes mostThreads, so a separate load and store lose no
                // update. Sampling every 20 ms can miss threads that live for less time than that.
                mostThreads = std::max(mostThreads.load(), Threads());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Both clocks start after the list, the agents and the watcher are set up, leaving that
        // work out of the results.
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        const bool drained = discovery::RunIdentificationPass(plan, context, options);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        // Cleared only once both times are taken, because the join may wait out the watcher's 20
        // ms sleep. The join must also come before the locals it captured by reference go away.
        passing = false;
        watch.join();
        // The division rounds up to whole batches. Were the limit 100, 10,000 devices would need
        // 100 batches of four 5 ms trips, a floor of 2 s; 10,001 devices would need 101 batches,
        // 2.02 s.
        const double floor = 4.0 * delayMs / 1000.0 * static_cast<double>((devices + limit - 1) / limit);
        std::printf(
            "%zu devices: %s, %zu rows in %.3f s (floor %.3f s, %.0f devices/s), CPU %.1f us per device, "
            "%d threads (the watcher's included), peak RSS %ld KiB\n",
            devices, drained ? "drained" : "NOT drained", sink.rows(), seconds, floor, devices / seconds,
            cpu / devices * 1e6, mostThreads.load(), PeakRssKb());
    }
    return 0;
}
