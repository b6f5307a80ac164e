// Benchmark: discovery runs of `discovery discover` on networks that lose
// datagrams and on responders that fall silent.
//
// - Loss: 20 agents, 18 of the scanner driver's families and 2 of another
//   maker; nftables in every agent's namespace drops 30% of the datagrams to
//   port 161. Aims: at least 17 of the 18 listed with complete rows (name,
//   location, model) on average over the runs, and the run within 1.5 times
//   the loss-free run.
// - Silence: 40 agents answer the dummy broadcast; 30 of them take nothing
//   after it, so that only the dummy list names them and every request to
//   them goes unanswered. Aim: the run within 6 s of the loss-free run.
// The command runs as a child inside the lab's manager namespace with a
// broadcast time-out of 3 s, IPv4 and SNMPv1 only. Needs root and nft; without
// them the benchmark says so and exits.
//
//   lossy_network_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "lab_discover.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr double kLossShare = 0.3;
constexpr double kLossAimListed = 17.0;
constexpr double kLossAimFactor = 1.5;
constexpr double kSilenceAimSeconds = 6.0;

std::string Enterprise(const std::string& arc) {
    return std::string(DISCOVERY_ENTERPRISE_ARC) + arc;
}

lab::DeviceSetup Scanner(int number, const std::string& arc) {
    lab::DeviceSetup device;
    device.sysObjectId = Enterprise(arc);
    device.overrides = {
        {Enterprise(".2.3.50.1.2.3.1.2.1.1"), "octet_str", "Scanner " + std::to_string(number)},
        {Enterprise(".2.3.50.1.2.4.1.4.1.1"), "octet_str", "Room " + std::to_string(number)}};
    return device;
}

struct RunFigures {
    bool ran = false;
    int exitCode = -1;
    double wallSeconds = 0;
    size_t listed = 0;
    size_t complete = 0;  // rows with a name, a location and a model
};

RunFigures RunDiscover(const lab::Lab& lab) {
    const bench::DiscoverRun run = bench::RunDiscoverInLab(lab);
    RunFigures figures;
    figures.ran = run.ran;
    figures.exitCode = run.exitCode;
    figures.wallSeconds = run.wallSeconds;
    std::istringstream lines(run.listing);
    for (std::string line; std::getline(lines, line);) {
        ++figures.listed;
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        const auto filled = [&](size_t i) { return i < cells.size() && !cells[i].empty(); };
        if (filled(0) && filled(3) && filled(4)) ++figures.complete;
    }
    return figures;
}

bool InDevice(const lab::Lab& lab, size_t index, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"netns", "exec", lab.device(index).name};
    all.insert(all.end(), args.begin(), args.end());
    const testing_support::ProcessResult result = testing_support::RunProgram(lab::SystemProgram("ip"), all);
    if (result.exitCode != 0)
        std::fprintf(stderr, "nft in %s: %s", lab.device(index).name.c_str(), result.err.c_str());
    return result.exitCode == 0;
}

// Adds a rule for the datagrams to port 161 inside device `index`.
bool Drop(const lab::Lab& lab, size_t index, const std::vector<std::string>& match) {
    std::vector<std::string> rule = {"nft", "add", "rule", "inet", "loss", "input", "udp", "dport", "161"};
    rule.insert(rule.end(), match.begin(), match.end());
    rule.push_back("drop");
    return InDevice(lab, index, {"nft", "add", "table", "inet", "loss"}) &&
           InDevice(
               lab, index,
               {"nft", "add", "chain", "inet", "loss", "input", "{ type filter hook input priority 0; }"}) &&
           InDevice(lab, index, rule);
}

// Drops `share` of the datagrams to port 161 inside every device.
bool DropShare(const lab::Lab& lab, double share) {
    const std::string below = std::to_string(static_cast<int>(share * 100));
    for (size_t i = 0; i < lab.devices().size(); ++i)
        if (!Drop(lab, i, {"numgen", "random", "mod", "100", "<", below})) return false;
    return true;
}

void ClearDrops(const lab::Lab& lab, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) InDevice(lab, i, {"nft", "delete", "table", "inet", "loss"});
}

int LossBench(int runs) {
    lab::LabLayout layout;
    for (int i = 0; i < 18; ++i) layout.devices.push_back(Scanner(i, i % 2 ? ".2.3.24.1" : ".2.3.14.1"));
    for (int i = 18; i < 20; ++i) {
        lab::DeviceSetup other;
        other.sysObjectId = "1.3.6.1.4.1.99999.1." + std::to_string(i);
        layout.devices.push_back(other);
    }
    const lab::Lab lab(layout);
    const RunFigures clean = RunDiscover(lab);
    std::printf("loss-free: %zu listed, %zu complete, %.2f s\n", clean.listed, clean.complete,
                clean.wallSeconds);
    if (!DropShare(lab, kLossShare)) return 1;
    double listed = 0, complete = 0, wall = 0;
    for (int run = 0; run < runs; ++run) {
        const RunFigures lossy = RunDiscover(lab);
        std::printf("  %.0f%% loss, run %d: %zu listed, %zu complete, %.2f s, exit %d\n", kLossShare * 100,
                    run + 1, lossy.listed, lossy.complete, lossy.wallSeconds, lossy.exitCode);
        listed += static_cast<double>(lossy.listed);
        complete += static_cast<double>(lossy.complete);
        wall += lossy.wallSeconds;
    }
    ClearDrops(lab, 0, lab.devices().size());
    listed /= runs;
    complete /= runs;
    wall /= runs;
    const bool met = complete >= kLossAimListed && wall <= kLossAimFactor * clean.wallSeconds;
    std::printf(
        "loss: %.1f of 18 listed, %.1f complete on average (aim >= %.0f); %.2f s, %.2fx the loss-free run "
        "(aim <= %.1fx): %s\n",
        listed, complete, kLossAimListed, wall, wall / clean.wallSeconds, kLossAimFactor,
        met ? "met" : "NOT met");
    return met ? 0 : 1;
}

int SilenceBench() {
    lab::LabLayout layout;
    for (int i = 0; i < 40; ++i) layout.devices.push_back(Scanner(i, ".2.3.24.1"));
    const lab::Lab lab(layout);
    const RunFigures clean = RunDiscover(lab);
    std::printf("loss-free: %zu of 40 listed, %.2f s\n", clean.listed, clean.wallSeconds);
    // The agents answer the first datagram of the run, the dummy broadcast,
    // and nothing after it.
    for (size_t i = 10; i < 40; ++i)
        if (!Drop(lab, i, {"numgen", "inc", "mod", "1000000", "!=", "0"})) return 1;
    const RunFigures silenced = RunDiscover(lab);
    ClearDrops(lab, 10, 40);
    const double over = silenced.wallSeconds - clean.wallSeconds;
    const bool met = over <= kSilenceAimSeconds && silenced.listed == 10;
    std::printf(
        "silence: 30 of 40 silent after the dummy broadcast: %zu listed, %.2f s, %.2f s over the loss-free "
        "run (aim <= %.0f s): %s\n",
        silenced.listed, silenced.wallSeconds, over, kSilenceAimSeconds, met ? "met" : "NOT met");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("lossy_network_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    if (!std::filesystem::exists("/usr/sbin/nft")) {
        std::printf("lossy_network_bench skipped: nft is not installed\n");
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);
    try {
        const int loss = LossBench(runs);
        const int silence = SilenceBench();
        return loss | silence;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lossy_network_bench: %s\n", error.what());
        return 1;
    }
}
