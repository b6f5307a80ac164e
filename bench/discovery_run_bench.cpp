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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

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

struct RunFigures {
    bool ran = false;
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    size_t listed = 0;
};

double Seconds(const timeval& time) {
    return time.tv_sec + time.tv_usec / 1e6;
}

// Runs the command in the manager namespace (the child inherits the
// namespace of the thread that forks it) and reaps it with wait4.
RunFigures RunDiscover(const lab::Lab& lab) {
    RunFigures figures;
    std::string program = DISCOVERY_PROGRAM;
    std::string command = "discover", option = "--config",
                config = std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
    char* argv[] = {program.data(), command.data(), option.data(), config.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return figures;

    const auto start = Clock::now();
    pid_t pid;
    {
        lab::ScopedManagerNamespace inside(lab);
        pid = ::fork();
        if (pid == 0) {
            if (::dup2(out[1], 1) < 0) ::_exit(127);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return figures;
    }
    std::string listing;
    char buffer[8192];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        listing.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.ran = true;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    figures.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    figures.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    figures.listed = static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
    return figures;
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
    std::filesystem::create_directories(stores.File("shared"));
    testing_support::WriteFile(stores.File("shared/DiscoveryTimeout.ini"),
                               "[BroadcastTimeout]\nTimeoutValue=3\n");
    ::setenv("ALLUSERSPROFILE", stores.File("shared").c_str(), 1);
    ::setenv("USERPROFILE", stores.File("profile").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", stores.File("config").c_str(), 1);
    ::setenv("DISCOVERY_HKCU_DB", stores.File("hkcu.db").c_str(), 1);
    ::setenv("DISCOVERY_HKLM_DB", stores.File("hklm.db").c_str(), 1);
    ::setenv("DISCOVERY_OS_MAJOR", "5", 1);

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
                const RunFigures figures = RunDiscover(lab);
                const bool allListed =
                    figures.ran && figures.exitCode == 0 && figures.listed == static_cast<size_t>(agents);
                const bool met = allListed && figures.cpuSeconds < kCpuAimSeconds &&
                                 figures.peakMegabytes < kPeakAimMegabytes &&
                                 (agents != 200 || figures.wallSeconds <= kFloorSeconds + kWallSlackSeconds);
                std::printf("%-8d %-8zu %-10.3f %-10.3f %-9.3f %-8.1f %s\n", agents, figures.listed,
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
