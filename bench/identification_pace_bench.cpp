// Benchmark: identification pace. Devices identified per second from a list
// of 200 live agents of a family that the scanner driver's sample
// configuration searches:
//   - ours: discovery::BroadCastQuery over the 200 addresses, one after the other
//     as the identification worker does (sysObjectID, the name, sysName and
//     the location of each listed device);
//   - the peer, in the same run, with public tools: an onesixtyone sweep of
//     the lab subnet, then one snmpget per responder for the same four
//     objects.
// Both run inside the lab's manager namespace; the figures are both rates and
// their ratio. Needs root, onesixtyone and snmpget; without root the
// benchmark says so and exits.
//
//   identification_pace_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/call_frame.h"
#include "caller/caller.h"
#include "caller/language_library.h"
#include "discovery/device_identification.h"
#include "lab/lab.h"
#include "support/process.h"
#include "support/test_caller.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAgents = 200;
const std::string kEnterprise = DISCOVERY_ENTERPRISE_ARC;
const std::string kNameOid = kEnterprise + ".2.3.50.1.2.3.1.2.1.1";
const std::string kLocationOid = kEnterprise + ".2.3.50.1.2.4.1.4.1.1";
constexpr const char* kSysObjectIdOid = "1.3.6.1.2.1.1.2.0";
constexpr const char* kSysNameOid = "1.3.6.1.2.1.1.5.0";

lab::LabLayout Layout() {
    lab::LabLayout layout;
    for (int i = 0; i < kAgents; ++i) {
        lab::DeviceSetup device;
        device.sysObjectId = kEnterprise + ".2.3.24." + std::to_string(i + 1);
        device.overrides = {{kNameOid, "octet_str", "Bench scanner " + std::to_string(i)},
                            {kLocationOid, "octet_str", "Bench room"}};
        layout.devices.push_back(device);
    }
    return layout;
}

// The device list of the benchmark: only the rows matter.
class CountingSink : public discovery::DeviceSink {
public:
    bool StopRequested() const override { return false; }
    bool AddDevice(const discovery::DiscoveredDevice&, bool) override {
        ++rows_;
        return true;
    }
    void Repaint() override {}
    void ReportLanguageLibraryMissing() override {}
    size_t rows() const { return rows_; }

private:
    size_t rows_ = 0;
};

struct Pace {
    size_t identified = 0;
    double seconds = 0;
    double sweepSeconds = 0;  // the peer's sweep alone
    double rate() const { return seconds > 0 ? identified / seconds : 0; }
};

Pace OursPace(const lab::Lab& lab, const caller::LanguageLibrary& language) {
    CountingSink sink;
    discovery::RunInputs inputs;
    inputs.caller = caller::Caller::ForLoadedConfiguration();
    lab::ScopedManagerNamespace inside(lab);
    const auto start = Clock::now();
    for (const lab::Device& device : lab.devices())
        discovery::BroadCastQuery(inputs, language, device.ipv4, snmp::SnmpVersion::V1, sink);
    return {sink.rows(), std::chrono::duration<double>(Clock::now() - start).count()};
}

// The sweep's responders: its lines are "ADDRESS [COMMUNITY] DESCRIPTION".
std::vector<std::string> SweepResponders(const std::string& output) {
    std::set<std::string> seen;
    std::vector<std::string> responders;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(" [");
        if (space == std::string::npos) continue;
        const std::string address = line.substr(0, space);
        if (seen.insert(address).second) responders.push_back(address);
    }
    return responders;
}

Pace PeerPace(const lab::Lab& lab, const std::string& subnet) {
    const std::string sweeper = lab::SystemProgram("onesixtyone");
    const std::string getter = lab::SystemProgram("snmpget");
    lab::ScopedManagerNamespace inside(lab);
    const auto start = Clock::now();
    const testing_support::ProcessResult sweep = testing_support::RunProgram(sweeper, {subnet, "meadow"});
    Pace pace;
    pace.sweepSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::string& address : SweepResponders(sweep.out)) {
        const testing_support::ProcessResult got = testing_support::RunProgram(
            getter, {"-v1", "-c", "meadow", "-t", "3", "-r", "0", "-Oqvn", address, kSysObjectIdOid, kNameOid,
                     kSysNameOid, kLocationOid});
        if (got.exitCode == 0 && got.out.find(kEnterprise + ".2.3.24.") != std::string::npos)
            ++pace.identified;
    }
    pace.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return pace;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("identification_pace_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    // The peer's snmpget reads no MIB files, as our requests do not.
    ::setenv("MIBS", "", 1);
    ::setenv("MIBDIRS", "/nonexistent", 1);

    const std::string configuration = std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
    if (!api::LoadCallerConfiguration(configuration.c_str())) {
        std::printf("identification_pace_bench: cannot load %s\n", configuration.c_str());
        return 1;
    }
    testing_support::CallAs(caller::kConfiguredCaller);
    const caller::LanguageLibrary language = testing_support::CurrentCaller().LoadLanguageLibrary();
    if (!language) {
        std::printf("identification_pace_bench: no language library\n");
        return 1;
    }

    int failures = 0;
    try {
        const lab::Lab lab(Layout());
        const std::string subnet = lab.managerIpv4(0) + "/24";
        std::printf("%d live agents; %-6s %-12s %-9s %-12s %-12s %-9s %s\n", kAgents, "run", "ours ids",
                    "ours s", "ours ids/s", "peer ids", "peer s", "peer ids/s  ratio  (peer sweep s)");
        for (int run = 0; run < runs; ++run) {
            const Pace ours = OursPace(lab, language);
            const Pace peer = PeerPace(lab, subnet);
            std::printf("%16s%-6d %-12zu %-9.3f %-12.1f %-12zu %-9.3f %-11.1f %5.1fx  (%.3f)\n", "", run + 1,
                        ours.identified, ours.seconds, ours.rate(), peer.identified, peer.seconds,
                        peer.rate(), peer.rate() > 0 ? ours.rate() / peer.rate() : 0.0, peer.sweepSeconds);
            std::fflush(stdout);
            if (ours.identified != static_cast<size_t>(kAgents)) ++failures;
        }
    } catch (const std::exception& error) {
        std::printf("identification_pace_bench: lab failed: %s\n", error.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
