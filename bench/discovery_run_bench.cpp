// Benchmark: whole discovery runs of `discovery discover`.
//
// Labs of 10, 50 and 200 agents of a family that the scanner driver's sample
// configuration searches; a broadcast time-out of 3 s; IPv4 with SNMPv1 only
// (the run plays an OS major version 5, so no IPv6 discovery). The command
// runs as a child inside the lab's manager namespace; its wall time, CPU time
// (user + system) and peak memory (ru_maxrss) are printed next to the aims:
//   floor 6 s (3 s dummy + 3 s actual broadcast); wall within 0.3 s of the
//   floor at 200 agents and the same at 10 and 200 (identification overlaps
//   the broadcast); CPU < 0.5 s; peak < 30 MB.
// Every agent must be listed. Needs root; without it the benchmark says so and
// exits. Its stores (profile, INI files, registry) live in a folder of its own.
//
//   discovery_run_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "lab_discover.h"
#include "support/temp_dir.h"

namespace {

constexpr double kFloorSeconds = 6.0;
constexpr double kWallSlackSeconds = 0.3;
constexpr double kCpuAimSeconds = 0.5;
constexpr double kPeakAimMegabytes = 30.0;

lab::LabLayout Layout(int agents) {
    lab::LabLayout layout;
    for (int i = 0; i < agents; ++i) {
        lab::DeviceSetup device;
        device.sysObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.24." + std::to_string(i + 1);
        device.overrides = {
            {std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.50.1.2.3.1.2.1.1", "octet_str",
             "Bench scanner " + std::to_string(i)},
            {std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.50.1.2.4.1.4.1.1", "octet_str", "Bench room"}};
        layout.devices.push_back(device);
    }
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("discovery_run_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

    testing_support::TempDir stores;
    bench::UseOwnStores(stores);

    std::printf(
        "aims: wall within %.1f s of the %.0f s floor at 200 agents and the same at 10 and 200; "
        "CPU < %.1f s; peak < %.0f MB\n",
        kWallSlackSeconds, kFloorSeconds, kCpuAimSeconds, kPeakAimMegabytes);
    std::printf("%-8s %-8s %-10s %-10s %-9s %-8s %s\n", "agents", "listed", "wall s", "over floor", "CPU s",
                "peak MB", "aims");
    int failures = 0;
    std::vector<double> medianWall;
    for (int agents : {10, 50, 200}) {
        try {
            const lab::Lab lab(Layout(agents));
            std::vector<double> walls;
            for (int run = 0; run < runs; ++run) {
                const bench::DiscoverRun figures = bench::RunDiscoverInLab(lab);
                const size_t listed = figures.Listed();
                const bool allListed =
                    figures.ran && figures.exitCode == 0 && listed == static_cast<size_t>(agents);
                const bool met = allListed && figures.cpuSeconds < kCpuAimSeconds &&
                                 figures.peakMegabytes < kPeakAimMegabytes &&
                                 (agents != 200 || figures.wallSeconds <= kFloorSeconds + kWallSlackSeconds);
                std::printf("%-8d %-8zu %-10.3f %-10.3f %-9.3f %-8.1f %s\n", agents, listed,
                            figures.wallSeconds, figures.wallSeconds - kFloorSeconds, figures.cpuSeconds,
                            figures.peakMegabytes,
                            !allListed ? "NOT ALL LISTED"
                            : met      ? "met"
                                       : "missed");
                std::fflush(stdout);
                failures += allListed ? 0 : 1;
                walls.push_back(figures.wallSeconds);
            }
            std::sort(walls.begin(), walls.end());
            medianWall.push_back(walls[walls.size() / 2]);
        } catch (const std::exception& error) {
            std::printf("%-8d lab failed: %s\n", agents, error.what());
            ++failures;
        }
    }
    if (medianWall.size() == 3)
        std::printf("median wall 200 agents - 10 agents: %+.3f s (aim: the same)\n",
                    medianWall[2] - medianWall[0]);
    return failures == 0 ? 0 : 1;
}
