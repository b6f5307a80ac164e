// Benchmark: bringing labs of real agents up and down.
//
// Builds labs of 10, 50 and 200 agents (one segment, and the same number
// spread over four segments), checks that the last agent answers, and prints
// the wall time of each bring-up and teardown. The target is that 50 agents
// come up in under 10 seconds. Needs root; without it the benchmark says so
// and exits.
//
//   lab_startup_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "lab/lab.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

lab::LabLayout Layout(int agents, int segments) {
    lab::LabLayout layout;
    layout.segments = segments;
    for (int i = 0; i < agents; ++i) {
        lab::DeviceSetup device;
        device.sysObjectId = "1.3.6.1.4.1.32473.2." + std::to_string(i + 1);
        device.overrides = {{"1.3.6.1.4.1.32473.1.1.0", "octet_str", "Bench printer " + std::to_string(i)}};
        device.users = {{"bench", "SHA", "bench-auth-secret", "AES", "bench-priv-secret"}};
        device.segment = i % segments;
        layout.devices.push_back(device);
    }
    return layout;
}

bool LastAgentAnswers(const lab::Lab& lab) {
    const auto& device = lab.devices().back();
    const auto result = lab.RunInManager(
        "snmpget", {"-v1", "-c", "meadow", "-t", "1", "-r", "2", "-Oqv", device.ipv4, "1.3.6.1.2.1.1.2.0"});
    return result.exitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("lab_startup_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("%-8s %-9s %-12s %-12s %s\n", "agents", "segments", "bring-up s", "teardown s",
                "last answers");
    int failures = 0;
    for (int segments : {1, 4}) {
        for (int agents : {10, 50, 200}) {
            for (int run = 0; run < runs; ++run) {
                try {
                    const auto up = Clock::now();
                    auto lab = std::make_unique<lab::Lab>(Layout(agents, segments));
                    const double upSeconds = SecondsSince(up);
                    const bool answers = LastAgentAnswers(*lab);
                    const auto down = Clock::now();
                    lab.reset();
                    const double downSeconds = SecondsSince(down);
                    std::printf("%-8d %-9d %-12.3f %-12.3f %s\n", agents, segments, upSeconds, downSeconds,
                                answers ? "yes" : "NO");
                    failures += answers ? 0 : 1;
                } catch (const std::exception& error) {
                    std::printf("%-8d %-9d failed: %s\n", agents, segments, error.what());
                    ++failures;
                }
                std::fflush(stdout);
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
