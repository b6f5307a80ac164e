// The unicast sweep of ranges behind a router, run by the engine inside the
// lab's manager namespace against routed farms (no broadcast answers, outside
// every manager subnet), with 3 s windows and the default pace:
//   - a /24 behind the router against a run of the local subnet alone: the
//     sweep adds at most 0.5 s;
//   - a /16 of 65,534 devices: all listed, wall close to 65,536 / pace plus
//     the dummy window and the sweep's answer time.
//
//   sweep_bench [--rate N] [--skip-large]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "caller/language_library.h"
#include "discovery/address_range.h"
#include "discovery/discovery_engine.h"
#include "discovery/local_subnets.h"
#include "lab/lab.h"
#include "recording_window.h"
#include "snmp/enterprise.h"
#include "support/shared_state.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using Clock = std::chrono::steady_clock;
// The one caller code used for both the run inputs and the shared call state, so the engine and
// the process-wide state agree on who is calling.
constexpr int32_t kLegacy163 = caller::kLegacyDiscoveryCaller163;

// What one run yields. The defaults matter: a run whose start is refused reports 0 s and 0 rows.
struct Outcome {
    double wallSeconds = 0;
    size_t listed = 0;
};

// An empty `from` selects the local subnet alone; otherwise the engine gets the given range and
// the subnet flag is cleared. The local subnets are probed at each call, so main calls this only
// after it has entered the manager namespace.
discovery::RunInputs Inputs(const std::string& from, const std::string& to, int rate) {
    discovery::RunInputs inputs;
    inputs.caller = caller::Caller::Legacy(kLegacy163);
    discovery::DiscoverySettings& s = inputs.settings;
    s.m_bTcpIpInstalled = s.m_bIPv4Installed = 1;
    s.m_bDoIpDiscovery = s.m_bIPv4 = 1;
    s.m_bUseSubnet = from.empty() ? 1 : 0;
    s.m_ipv4RangeFrom = from.empty() ? "198.51.100.0" : from.c_str();
    s.m_ipv4RangeTo = to.empty() ? "198.51.100.255" : to.c_str();
    s.m_localSubnets = discovery::ProbeLocalSubnets();
    discovery::ApplyModeFamilyDefaults(s, testing_support::CallerOf(kLegacy163));
    inputs.credentials.version = 1;
    inputs.broadcastTimeout = 3;
    inputs.sweepRate = rate;
    return inputs;
}

// Times one complete discovery, from just before Start until the workers have ended. The window is
// declared before the engine that refers to it, so it is destroyed after it.
Outcome Run(const caller::LanguageLibrary& language, const discovery::RunInputs& inputs) {
    testing_support::RecordingWindow window;
    discovery::DiscoveryEngine engine(window, language);
    const Clock::time_point start = Clock::now();
    if (!engine.Start(inputs)) return {};
    engine.WaitForWorkers();
    // The braces evaluate left to right, so the clock is read before the rows are counted.
    return {std::chrono::duration<double>(Clock::now() - start).count(), window.Rows().size()};
}

}  // namespace

// Exits with 0 when the targets are met, 1 when one is missed and 2 when the lab or the language
// library is unavailable.
int main(int argc, char** argv) {
    int rate = 2000;
    bool large = true;
    for (int i = 1; i < argc; ++i) {
        // A trailing --rate without a value is ignored, as are unknown arguments.
        if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--skip-large"))
            large = false;
    }
    if (const std::string why = lab::Lab::Unavailable(); !why.empty()) {
        std::fprintf(stderr, "sweep_bench: lab unavailable: %s\n", why.c_str());
        return 2;
    }
    testing_support::ScopedRegistry registry;
    testing_support::ResetSharedCallState();
    testing_support::CallAs(kLegacy163);
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    if (!language) {
        std::fprintf(stderr, "sweep_bench: the default language library does not load\n");
        return 2;
    }

    lab::LabLayout layout;
    lab::DeviceSetup agent;
    agent.sysObjectId = snmp::EnterpriseOid(".2.3.30.9");
    layout.devices.push_back(agent);
    // Farm 0 is the /24 case and farm 1 the large one. With --skip-large farm 1 is still made,
    // with 254 devices, because the lab line below prints its block.
    for (int devices : {254, large ? 65534 : 254}) {
        lab::FarmSetup farm;
        farm.devices = devices;
        farm.sysObjectId = snmp::EnterpriseOid(".2.3.30");
        farm.routed = true;
        layout.farms.push_back(farm);
    }
    const Clock::time_point up = Clock::now();
    lab::Lab lab(layout);
    std::printf("lab up in %.1f s: farms %s and %s behind the router, rate %d addresses/s, 3 s windows\n",
                std::chrono::duration<double>(Clock::now() - up).count(), lab.farm(0).block4.c_str(),
                lab.farm(1).block4.c_str(), rate);
    // Declared after the lab, so it is destroyed before the lab is.
    lab::ScopedManagerNamespace inManager(lab);

    // Gives the first and last address of a farm's block as text, the form Inputs takes.
    auto rangeOf = [&lab](size_t farm) {
        const discovery::ParsedRange parsed = discovery::ParseAddressRange(lab.farm(farm).block4);
        return std::make_pair(parsed.range->first.get_printable(), parsed.range->last.get_printable());
    };

    int status = 0;
    const Outcome local = Run(language, Inputs("", "", rate));
    std::printf("local subnet only:        wall %6.2f s, %zu listed\n", local.wallSeconds, local.listed);
    const auto [from24, to24] = rangeOf(0);
    const Outcome small = Run(language, Inputs(from24, to24, rate));
    // Both runs share the 3 s windows, so the difference leaves the cost of the sweep. At 2000
    // addresses/s, 256 addresses take about 0.13 s of the 0.5 s allowed.
    const double added = small.wallSeconds - local.wallSeconds;
    std::printf(
        "/24 behind the router:    wall %6.2f s, %zu listed of 254, %+.2f s against the local run (aim <= "
        "0.5 s)%s\n",
        small.wallSeconds, small.listed, added, added <= 0.5 && small.listed == 254 ? "" : "  MISSED");
    if (!(added <= 0.5 && small.listed == 254)) status = 1;

    if (large) {
        const auto [from16, to16] = rangeOf(1);
        // At the default rate this is 3 + 32.77 + 3, about 38.77 s. The time over it is only
        // printed; the exit status depends on the listed count.
        const double floor = 3.0 + 65536.0 / rate + 3.0;
        const Outcome big = Run(language, Inputs(from16, to16, rate));
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is the peak of the
        // whole process so far, earlier runs included.
        std::printf(
            "/16 of 65,534 behind it:  wall %6.2f s, %zu listed of 65534; floor %.2f s (dummy 3 s + 65,536 / "
            "%d + 3 s), %+.2f s over it; peak %.0f MB\n",
            big.wallSeconds, big.listed, floor, rate, big.wallSeconds - floor, usage.ru_maxrss / 1024.0);
        if (big.listed != 65534) status = 1;
    }
    testing_support::ResetSharedCallState();
    return status;
}
