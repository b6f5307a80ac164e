// Benchmark: whole discovery runs of `discovery discover`.
//
// agents: labs of 10, 50 and 200 agents of a family that the scanner
// driver's sample configuration searches; a broadcast time-out of 3 s; IPv4
// with SNMPv1 only (the run plays an OS major version 5, so no IPv6
// discovery). Aims: floor 6 s (3 s dummy + 3 s actual broadcast); wall
// within 0.3 s of the floor at 200 agents and the same at 10 and 200
// (identification overlaps the broadcast); CPU < 0.5 s; peak < 30 MB.
// Every agent must be listed.
//
// stages: every stage of a run at once: 20 agents (10 answer SNMPv1 and
// SNMPv3, 5 SNMPv1 only, 5 SNMPv3 only), the scanner driver's settings on
// SNMPv1/v2c and SNMPv3 (version 13) with an ID file of the agents' SNMPv3
// user, IPv4 and IPv6, 3 s windows. Aim: wall at most 7 s, and the same rows
// as stages one after another: the rows are printed in a form two labs
// share (agents for addresses, sorted within each stage, stages in order)
// with its digest, and with --rows FILE compared with FILE (written from the
// first run when FILE does not exist yet).
//
// The command runs as a child inside the lab's manager namespace; its wall
// time, CPU time (user + system), peak memory (ru_maxrss) and the most
// threads it had are printed next to the aims. Needs root; without it the
// benchmark says so and exits. Its stores (profile, INI files, registry)
// live in a folder of its own.
//
//   discovery_run_bench [runs] [agents] [stages] [--rows FILE]   default: 1 run, both sections

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

constexpr double kStagesAimSeconds = 7.0;
constexpr int kStageAgents = 20;

// Agents 0..9 answer SNMPv1 and SNMPv3, 10..14 SNMPv1 only, 15..19 SNMPv3 only.
lab::LabLayout StagesLayout() {
    lab::LabLayout layout = Layout(kStageAgents);
    for (int i = 0; i < kStageAgents; ++i) {
        lab::DeviceSetup& device = layout.devices[static_cast<size_t>(i)];
        if (i < 10 || i >= 15) device.users = {bench::kBenchUser};
        if (i >= 15) device.community.clear();
    }
    return layout;
}

// FNV-1a, 64 bits: short enough to read, stable between builds.
std::string Digest(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    return cells;
}

// The listing in a form that two labs share: each address as the agent and
// the kind of address it is (link-local addresses differ from lab to lab),
// and the rows of each stage sorted, since within a stage they come in the
// order the answers came. A stage is a run of rows of one address family
// and one SNMP version; stages keep their order.
std::string ComparableRows(const lab::Lab& lab, const std::string& listing) {
    const auto agentAddress = [&](std::string address) {
        address = address.substr(0, address.find('%'));
        for (size_t i = 0; i < lab.devices().size(); ++i) {
            const lab::Device& device = lab.device(i);
            const std::string agent = "agent " + std::to_string(i);
            if (address == device.ipv4) return agent + " IPv4";
            if (address == device.ipv6) return agent + " IPv6";
            if (address == device.linkLocal) return agent + " link-local";
        }
        return "unknown " + address;
    };
    std::string text, stage;
    std::vector<std::string> rows;
    int stages = 0;
    const auto closeStage = [&] {
        std::sort(rows.begin(), rows.end());
        for (const std::string& row : rows) text += "stage " + std::to_string(stages) + ": " + row + "\n";
        rows.clear();
    };
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = Cells(line);
        if (cells.size() < 3) {
            rows.push_back("?\t" + line);
            continue;
        }
        const bool v6 = cells[1].find(':') != std::string::npos;
        const std::string key = std::string(v6 ? "IPv6 " : "IPv4 ") + cells[2];
        if (key != stage) {
            closeStage();
            stage = key;
            ++stages;
        }
        cells[1] = agentAddress(cells[1]);
        std::string row;
        for (const std::string& cell : cells) row += (row.empty() ? "" : "\t") + cell;
        rows.push_back(row);
    }
    closeStage();
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int AgentsSection(int runs) {
    std::printf(
        "agents: aims: wall within %.1f s of the %.0f s floor at 200 agents and the same at 10 and 200; "
        "CPU < %.1f s; peak < %.0f MB\n",
        kWallSlackSeconds, kFloorSeconds, kCpuAimSeconds, kPeakAimMegabytes);
    std::printf("%-8s %-8s %-10s %-10s %-9s %-8s %-8s %s\n", "agents", "listed", "wall s", "over floor",
                "CPU s", "peak MB", "threads", "aims");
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
                std::printf("%-8d %-8zu %-10.3f %-10.3f %-9.3f %-8.1f %-8d %s\n", agents, listed,
                            figures.wallSeconds, figures.wallSeconds - kFloorSeconds, figures.cpuSeconds,
                            figures.peakMegabytes, figures.maxThreads,
                            !allListed ? "NOT ALL LISTED"
                            : met      ? "met"
                                       : "missed");
                std::fflush(stdout);
                failures += allListed ? 0 : 1;
                walls.push_back(figures.wallSeconds);
            }
            medianWall.push_back(bench::Median(walls));
            std::printf("%-8d median wall %.3f s, %.3f s over the floor\n", agents, medianWall.back(),
                        medianWall.back() - kFloorSeconds);
        } catch (const std::exception& error) {
            std::printf("%-8d lab failed: %s\n", agents, error.what());
            ++failures;
        }
    }
    if (medianWall.size() == 3) {
        std::printf("median wall 200 agents - 10 agents: %+.3f s (aim: the same)\n",
                    medianWall[2] - medianWall[0]);
        std::printf("200 agents: median %.3f s over the floor (aim <= %.1f s): %s\n",
                    medianWall[2] - kFloorSeconds, kWallSlackSeconds,
                    medianWall[2] - kFloorSeconds <= kWallSlackSeconds ? "met" : "NOT met");
    }
    return failures;
}

int StagesSection(const testing_support::TempDir& stores, int runs, const std::string& rowsFile) {
    std::printf(
        "stages: %d agents, SNMPv1/v2c and SNMPv3 (version 13, ID file), IPv4 and IPv6, --timeout 3; "
        "aims: wall <= %.0f s, the same rows as stages one after another\n",
        kStageAgents, kStagesAimSeconds);
    if (!bench::StoreSnmpSettings(stores, 13)) return 1;
    // Both address families: the run plays the OS of today.
    ::unsetenv("DISCOVERY_OS_MAJOR");
    int failures = 0;
    try {
        const lab::Lab lab(StagesLayout());
        std::string reference;
        if (!rowsFile.empty() && std::filesystem::exists(rowsFile)) reference = ReadAll(rowsFile);
        std::printf("%-5s %-8s %-10s %-9s %-8s %-8s %-18s %s\n", "run", "listed", "wall s", "CPU s",
                    "peak MB", "threads", "rows digest", "rows");
        std::vector<double> walls;
        std::string first;
        for (int run = 0; run < runs; ++run) {
            const bench::DiscoverRun figures = bench::RunDiscoverInLab(lab, {{"--timeout", "3"}});
            const std::string comparable = ComparableRows(lab, figures.listing);
            const bool sameAsFirst = run == 0 || comparable == first;
            if (run == 0) first = comparable;
            const std::string rows =
                !reference.empty()
                    ? (comparable == reference ? "same as the reference" : "DIFFER from the reference")
                : sameAsFirst ? "same as run 1"
                              : "DIFFER from run 1";
            std::printf("%-5d %-8zu %-10.3f %-9.3f %-8.1f %-8d %-18s %s (%s)\n", run + 1, figures.Listed(),
                        figures.wallSeconds, figures.cpuSeconds, figures.peakMegabytes, figures.maxThreads,
                        Digest(comparable).c_str(), rows.c_str(), figures.Outcome().c_str());
            if (run == 0 || rows.find("DIFFER") != std::string::npos) {
                std::istringstream lines(comparable);
                for (std::string line; std::getline(lines, line);) std::printf("  %s\n", line.c_str());
            }
            std::fflush(stdout);
            walls.push_back(figures.wallSeconds);
            if (!figures.ran || figures.exitCode != 0 || figures.Listed() == 0) ++failures;
            if (rows.find("DIFFER") != std::string::npos) ++failures;
        }
        if (!rowsFile.empty() && reference.empty() && !first.empty()) {
            testing_support::WriteFile(rowsFile, first);
            std::printf("rows of run 1 written to %s as the reference\n", rowsFile.c_str());
        }
        const double median = bench::Median(walls);
        std::printf("stages: median wall %.3f s (aim <= %.0f s): %s\n", median, kStagesAimSeconds,
                    median <= kStagesAimSeconds ? "met" : "NOT met");
    } catch (const std::exception& error) {
        std::printf("stages: lab failed: %s\n", error.what());
        ++failures;
    }
    ::setenv("DISCOVERY_OS_MAJOR", "5", 1);
    std::filesystem::remove(stores.File("profile/.ambrel/Discovery.ini"));
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("discovery_run_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    int runs = 1;
    bool agents = false, stages = false;
    std::string rowsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "agents") {
            agents = true;
        } else if (word == "stages") {
            stages = true;
        } else if (word == "--rows" && i + 1 < argc) {
            rowsFile = argv[++i];
        } else if (std::atoi(word.c_str()) > 0) {
            runs = std::atoi(word.c_str());
        } else {
            std::fprintf(stderr, "usage: discovery_run_bench [runs] [agents] [stages] [--rows FILE]\n");
            return 2;
        }
    }
    if (!agents && !stages) agents = stages = true;

    testing_support::TempDir stores;
    bench::UseOwnStores(stores);
    int failures = 0;
    if (agents) failures += AgentsSection(runs);
    if (stages) failures += StagesSection(stores, runs, rowsFile);
    return failures == 0 ? 0 : 1;
}
