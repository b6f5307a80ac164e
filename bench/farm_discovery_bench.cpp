// Benchmark: whole runs of `discovery discover` against device farms of
// thousands of devices on one link.
//
// Each size gets a lab of its own: one farm of N devices of a family that the
// scanner driver's sample configuration searches, each answer delayed by an
// even draw of 0..200 ms; IPv4, a broadcast time-out of 3 s
// (`discover --timeout 3 -4 --verbose`), SNMPv1 unless the size says v3. The
// floor is a run of the same command on a lab without devices, measured first
// in the same invocation. Printed per run: devices listed of all, wall time
// and its excess over the floor, CPU time (user + system of the command, from
// wait4), CPU per listed device, peak memory (ru_maxrss), the most threads
// the command had (/proc/PID/status, sampled every 2 ms), the datagrams the
// kernel dropped on the command's socket (as its --verbose output reports
// them; "n/a" without broadcast lines; the command runs without
// CAP_NET_ADMIN, as a user's would, so its receive buffer is what
// net.core.rmem_max allows), the identification rate (devices listed per
// second, from the first responder line of --verbose to the last listed
// one), what the farm counted (requests it answered, answers it could not
// send) and how the command ended.
//
// First of all, the farm's own pace: one broadcast to a farm of 20,000
// devices without latency, and the time until the manager has every answer.
//
//   farm_discovery_bench [--repeat N] [--no-pace] [SIZE[:OPTION...]...]
//       default: 1000 5000 10000 5000:10
//
// OPTIONs of a size:
//   LOSS      each device ignores LOSS percent of the requests (e.g. 5000:10)
//   v3        the devices answer SNMPv3 (user kBenchUser: SHA, AES; an engine
//             id each) and the driver's settings ask for SNMPv3 only, with an
//             ID file of that user
//   silent    the devices answer the broadcasts and no request to their own
//             address (device_farm --broadcast-only)
//   peer      afterwards, on the same farm: onesixtyone (-w 0) over the
//             devices' addresses, then snmpget of the same four objects per
//             responder through `xargs -P 512`, wall and CPU (all of the
//             pipeline's processes)
//   vmem=KB   the command under `ulimit -v KB` (RLIMIT_AS)
//   stop=MS   Ctrl-C (SIGINT) to the command MS milliseconds after its start,
//             and how long it then takes to end (it records and prints what
//             it found first)
// Each size runs N times (--repeat, default 1) in its lab; the aims are
// judged on the medians:
//   - 10,000 SNMPv1 devices within 1.5 s of the floor, peak under 60 MB;
//     65,000 within 10 s of it; at most 8 threads in any SNMPv1 run; faster
//     than the peer with less CPU;
//   - every run under a vmem limit completes with every device listed;
//   - SNMPv3: every device listed, CPU per device at most 0.5 ms more than
//     an SNMPv1 size of as many devices;
//   - silent: within 6 s of a loss-free size of as many devices;
//   - stop: the command ends within 200 ms of the interrupt, exit 130.
//
// Needs root; without it the benchmark says so and exits. Its stores
// (profile, INI files, registry) live in a folder of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "lab_discover.h"
#include "snmp/ber.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxLatencyMs = 200;
constexpr int kTimeoutSeconds = 3;
constexpr int kPeerParallel = 512;

// The aims.
constexpr double kOverFloorAt10000 = 1.5;
constexpr double kOverFloorAt65000 = 10.0;
constexpr double kPeakAt10000 = 60.0;
constexpr int kMaxThreads = 8;
constexpr double kV3ExtraCpuMs = 0.5;
constexpr double kSilentOverLossFree = 6.0;

struct Size {
    int devices = 0;
    int lossPercent = 0;
    bool v3 = false;
    bool silent = false;
    bool peer = false;
    rlim_t vmemKilobytes = 0;
    int stopAfterMs = 0;
    std::string text;  // as given

    bool Plain() const {
        return lossPercent == 0 && !v3 && !silent && vmemKilobytes == 0 && stopAfterMs == 0;
    }
};

struct Run {
    bench::DiscoverRun figures;
    std::optional<unsigned long long> dropped;
    double identificationRate = 0;  // devices a second, 0 when not measurable
    double stoppedInSeconds = -1;   // from the interrupt to the command's end
};

// Runs the command in the manager namespace with both outputs read as they
// come; the time of every line of standard error is kept.
Run RunDiscover(const lab::Lab& lab, const Size& size) {
    Run run;
    bench::DiscoverLaunch launch;
    launch.arguments = {"--timeout", std::to_string(kTimeoutSeconds), "-4", "--verbose"};
    launch.captureErrors = true;
    // The command runs as a driver's user would: without the right to raise
    // its receive buffer over the kernel's net.core.rmem_max.
    launch.dropNetAdmin = true;
    launch.addressSpaceBytes = size.vmemKilobytes * 1024;
    const bench::DiscoverChild child = bench::StartDiscover(lab, launch);
    if (child.pid < 0) return run;
    bench::ThreadSampler sampler(child.pid);
    std::string errors, pendingLine;
    std::optional<Clock::time_point> firstResponder, lastListed;
    const std::regex responderLine(R"(\(IPv[46], SNMPv[123][c]?\): )");
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    std::optional<Clock::time_point> interrupted;
    while (open > 0) {
        int wait = -1;
        if (size.stopAfterMs && !interrupted) {
            const auto due = child.start + std::chrono::milliseconds(size.stopAfterMs);
            const auto now = Clock::now();
            if (now >= due) {
                ::kill(child.pid, SIGINT);  // the command this benchmark started
                interrupted = now;
            } else {
                wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
            }
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) break;
        if (ready == 0) continue;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !fd.revents) continue;
            char buffer[16384];
            const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            if (fd.fd == child.out) {
                run.figures.listing.append(buffer, static_cast<size_t>(got));
                continue;
            }
            const auto now = Clock::now();
            pendingLine.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pendingLine.find('\n')) != std::string::npos;
                 pendingLine.erase(0, end + 1)) {
                const std::string line = pendingLine.substr(0, end);
                if (std::regex_search(line, responderLine)) {
                    if (!firstResponder) firstResponder = now;
                    if (line.find(": listed") != std::string::npos) lastListed = now;
                }
                errors += line + "\n";
            }
        }
    }
    bench::FinishDiscover(child, sampler, run.figures);
    if (interrupted)
        run.stoppedInSeconds =
            run.figures.wallSeconds - std::chrono::duration<double>(*interrupted - child.start).count();
    const size_t listed = run.figures.Listed();

    std::smatch match;
    // "N datagrams dropped by the kernel" on a broadcast's line, or
    // "dropped N"; one count per broadcast.
    const std::regex droppedLine(R"(([0-9]+) datagrams? dropped|dropped[ :=]+([0-9]+))");
    for (auto from = errors.cbegin(); std::regex_search(from, errors.cend(), match, droppedLine);
         from = match.suffix().first)
        run.dropped = run.dropped.value_or(0) + std::stoull(match[1].matched ? match[1] : match[2]);
    // A broadcast line without a count: nothing was dropped.
    if (!run.dropped && errors.find(" broadcast (") != std::string::npos) run.dropped = 0;
    if (firstResponder && lastListed && *lastListed > *firstResponder && listed > 1)
        run.identificationRate = static_cast<double>(listed - 1) /
                                 std::chrono::duration<double>(*lastListed - *firstResponder).count();
    return run;
}

struct PeerRun {
    size_t identified = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // every process of the pipeline
};

// The same search with public tools: an onesixtyone sweep of the devices'
// addresses (no wait between datagrams), then one snmpget of the four
// objects our identification reads (sysObjectID, the name, sysName, the
// location) per responder, 512 at once.
PeerRun RunPeer(const lab::Lab& lab, const testing_support::TempDir& stores) {
    const lab::Farm& farm = lab.farm(0);
    std::string hosts;
    for (size_t i = 0; i < farm.devices; ++i) hosts += farm.DeviceIpv4(i) + "\n";
    testing_support::WriteFile(stores.File("peer-hosts"), hosts);
    testing_support::WriteFile(stores.File("peer-communities"), "meadow\n");
    const std::string enterprise = DISCOVERY_ENTERPRISE_ARC;
    const std::string script =
        "MIBS= MIBDIRS=/nonexistent; export MIBS MIBDIRS; " + lab::SystemProgram("onesixtyone") + " -c '" +
        stores.File("peer-communities") + "' -i '" + stores.File("peer-hosts") +
        "' -w 0 | grep -E '^[0-9.]+ \\[meadow\\]' | cut -d' ' -f1 | sort -u | xargs -P " +
        std::to_string(kPeerParallel) + " -I{} " + lab::SystemProgram("snmpget") +
        " -v1 -c meadow -t 3 -r 0 -Oqvn {} 1.3.6.1.2.1.1.2.0 " + enterprise +
        ".2.3.50.1.2.3.1.2.1.1 1.3.6.1.2.1.1.5.0 " + enterprise +
        ".2.3.50.1.2.4.1.4.1.1 2>/dev/null | grep -c '" + enterprise + ".2.3.24.'";
    PeerRun peer;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return peer;
    const auto start = Clock::now();
    pid_t pid;
    {
        lab::ScopedManagerNamespace inside(lab);
        pid = ::fork();
        if (pid == 0) {
            if (::dup2(out[1], 1) < 0) ::_exit(127);
            ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    peer.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    peer.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    peer.identified = static_cast<size_t>(std::strtoul(text.c_str(), nullptr, 10));
    return peer;
}

// Answers a second that the farm gets to the manager: one broadcast GET,
// every answer counted until all arrived or 10 s passed.
void FarmPace() {
    constexpr int kDevices = 20000;
    lab::LabLayout layout;
    lab::FarmSetup farm;
    farm.devices = kDevices;
    layout.farms = {farm};
    const lab::Lab lab(layout);
    lab::ScopedManagerNamespace inside(lab);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = 64 << 20, on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const std::string interface = lab.managerInterface(0);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                 static_cast<socklen_t>(interface.size()));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(161);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const snmp::ber::Bytes request =
        snmp::ber::EncodeGetRequest(snmp::ber::kWireVersion1, "meadow", 1, "1.3.6.1.2.1.1.2.0");
    const auto start = Clock::now();
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int got = 0;
    auto last = start;
    while (got < kDevices && Clock::now() - start < std::chrono::seconds(10)) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char buffer[2048];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            ++got;
            last = Clock::now();
        }
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(last - start).count();
    const lab::FarmCounts counts = lab.FarmCounters(0);
    std::printf(
        "farm pace: %d of %d answers in %.3f s (%.0f a second); farm sent %llu, deferred %llu times\n", got,
        kDevices, seconds, seconds > 0 ? got / seconds : 0.0,
        static_cast<unsigned long long>(counts.broadcastAnswers),
        static_cast<unsigned long long>(counts.sendDeferred));
}

[[noreturn]] void BadSize(const std::string& text) {
    std::fprintf(
        stderr,
        "farm_discovery_bench: bad size '%s' (DEVICES[:LOSS%%|:v3|:silent|:peer|:vmem=KB|:stop=MS...])\n",
        text.c_str());
    std::exit(2);
}

Size ParseSize(const std::string& text) {
    Size size;
    size.text = text;
    size_t from = 0;
    for (bool first = true; from <= text.size(); first = false) {
        const size_t colon = std::min(text.find(':', from), text.size());
        const std::string part = text.substr(from, colon - from);
        from = colon + 1;
        char* end = nullptr;
        const long number = std::strtol(part.c_str(), &end, 10);
        const bool numeric = !part.empty() && *end == '\0';
        if (first) {
            if (!numeric || number < 1 || number > 65534) BadSize(text);
            size.devices = static_cast<int>(number);
        } else if (numeric) {
            if (number < 0 || number > 100) BadSize(text);
            size.lossPercent = static_cast<int>(number);
        } else if (part == "v3") {
            size.v3 = true;
        } else if (part == "silent") {
            size.silent = true;
        } else if (part == "peer") {
            size.peer = true;
        } else if (part.rfind("stop=", 0) == 0) {
            const long ms = std::strtol(part.c_str() + 5, &end, 10);
            if (*end != '\0' || ms <= 0 || ms > 600000) BadSize(text);
            size.stopAfterMs = static_cast<int>(ms);
        } else if (part.rfind("vmem=", 0) == 0) {
            size.vmemKilobytes = std::strtoull(part.c_str() + 5, &end, 10);
            if (*end != '\0' || size.vmemKilobytes == 0) BadSize(text);
        } else {
            BadSize(text);
        }
    }
    return size;
}

struct Options {
    std::vector<Size> sizes;
    int repeat = 1;
    bool pace = true;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--repeat" && i + 1 < argc) {
            options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (word == "--no-pace") {
            options.pace = false;
        } else {
            options.sizes.push_back(ParseSize(word));
        }
    }
    if (options.sizes.empty())
        for (const char* text : {"1000", "5000", "10000", "5000:10"})
            options.sizes.push_back(ParseSize(text));
    return options;
}

// The medians of a size's runs, and its peer's.
struct Result {
    Size size;
    int runs = 0;
    bool allListed = true;  // in every run, and every run ended with exit 0
    double wall = 0, cpu = 0, peak = 0;
    int maxThreads = 0;
    std::optional<PeerRun> peer;  // medians of wall and CPU, fewest identified
    std::vector<std::string> outcomes;
};

std::string Thousands(int value) {
    std::string text = std::to_string(value);
    for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3)
        text.insert(static_cast<size_t>(at), ",");
    return text;
}

void PrintAims(const std::vector<Result>& results, double floor) {
    std::printf("\naims (medians of the runs; floor %.3f s):\n", floor);
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const auto find = [&](int devices, auto&& which) -> const Result* {
        for (const Result& result : results)
            if (result.size.devices == devices && which(result.size)) return &result;
        return nullptr;
    };
    for (const Result& result : results) {
        const Size& size = result.size;
        const std::string name = Thousands(size.devices) + " devices (" + size.text + ")";
        const double over = result.wall - floor;
        if (size.Plain()) {
            if (size.devices == 10000)
                std::printf(
                    "  %s: %.3f s over the floor (aim <= %.1f s): %s; peak %.1f MB (aim < %.0f MB): %s\n",
                    name.c_str(), over, kOverFloorAt10000, verdict(over <= kOverFloorAt10000), result.peak,
                    kPeakAt10000, verdict(result.peak < kPeakAt10000));
            if (size.devices == 65000)
                std::printf("  %s: %.3f s over the floor (aim <= %.1f s): %s\n", name.c_str(), over,
                            kOverFloorAt65000, verdict(over <= kOverFloorAt65000));
            std::printf("  %s: at most %d threads (aim <= %d): %s\n", name.c_str(), result.maxThreads,
                        kMaxThreads, verdict(result.maxThreads <= kMaxThreads));
            if (result.peer)
                std::printf(
                    "  %s: ours %.3f s wall, %.3f s CPU; peer %.3f s wall, %.3f s CPU, %zu identified; "
                    "wall peer/ours %.2f, CPU ours/peer %.2f (aim: faster with less CPU): %s\n",
                    name.c_str(), result.wall, result.cpu, result.peer->wallSeconds, result.peer->cpuSeconds,
                    result.peer->identified, result.peer->wallSeconds / result.wall,
                    result.peer->cpuSeconds > 0 ? result.cpu / result.peer->cpuSeconds : 0.0,
                    verdict(result.wall < result.peer->wallSeconds && result.cpu < result.peer->cpuSeconds));
        }
        if (size.vmemKilobytes) {
            std::string outcomes;
            for (const std::string& outcome : result.outcomes)
                outcomes += (outcomes.empty() ? "" : ", ") + outcome;
            std::printf("  %s under ulimit -v %llu: %s (aim: completes, every device listed): %s\n",
                        name.c_str(), static_cast<unsigned long long>(size.vmemKilobytes), outcomes.c_str(),
                        verdict(result.allListed));
        }
        if (size.v3) {
            std::printf("  %s: every device listed in every run: %s\n", name.c_str(),
                        verdict(result.allListed));
            const Result* v1 = find(size.devices, [](const Size& other) { return other.Plain(); });
            if (v1) {
                const double v3PerDevice = result.cpu / size.devices * 1000;
                const double v1PerDevice = v1->cpu / size.devices * 1000;
                std::printf(
                    "  %s: CPU per device SNMPv3 %.3f ms, SNMPv1 %.3f ms, %+.3f ms (aim <= +%.1f ms): %s\n",
                    name.c_str(), v3PerDevice, v1PerDevice, v3PerDevice - v1PerDevice, kV3ExtraCpuMs,
                    verdict(v3PerDevice - v1PerDevice <= kV3ExtraCpuMs));
            }
        }
        if (size.silent) {
            const Result* clean = find(size.devices, [](const Size& other) { return other.Plain(); });
            if (clean)
                std::printf("  %s: %.3f s, %.3f s over the loss-free run's %.3f s (aim <= %.0f s): %s\n",
                            name.c_str(), result.wall, result.wall - clean->wall, clean->wall,
                            kSilentOverLossFree, verdict(result.wall - clean->wall <= kSilentOverLossFree));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("farm_discovery_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);

    double floor = 0;
    try {
        if (options.pace) FarmPace();
        const lab::Lab empty(lab::LabLayout{});
        std::vector<double> floors;
        for (int i = 0; i < options.repeat; ++i) {
            const Run run = RunDiscover(empty, Size{});
            floors.push_back(run.figures.wallSeconds);
            std::printf(
                "floor (no devices, --timeout %d): %.3f s wall, %.3f s CPU, %.1f MB peak, %d threads\n",
                kTimeoutSeconds, run.figures.wallSeconds, run.figures.cpuSeconds, run.figures.peakMegabytes,
                run.figures.maxThreads);
        }
        floor = bench::Median(floors);
    } catch (const std::exception& error) {
        std::printf("floor: lab failed: %s\n", error.what());
        return 1;
    }
    std::printf("latency 0..%d ms per answer, IPv4; %d run(s) per size\n", kMaxLatencyMs, options.repeat);
    std::printf("%-16s %-13s %-8s %-10s %-7s %-8s %-8s %-7s %-8s %-9s %-22s %-7s %s\n", "size", "listed",
                "wall s", "over floor", "CPU s", "CPU/dev", "peak MB", "threads", "dropped", "listed/s",
                "farm unicast got/sent", "unsent", "outcome");
    std::fflush(stdout);
    int failures = 0;
    std::vector<Result> results;
    for (const Size& size : options.sizes) {
        Result result;
        result.size = size;
        try {
            lab::LabLayout layout;
            lab::FarmSetup farm;
            farm.devices = size.devices;
            farm.maxLatencyMs = kMaxLatencyMs;
            farm.lossPercent = size.lossPercent;
            if (size.v3) farm.users = {bench::kBenchUser};
            if (size.silent) farm.extraArgs = {"--broadcast-only"};
            layout.farms = {farm};
            const lab::Lab lab(layout);
            if (size.v3 && !bench::StoreSnmpSettings(stores, 3)) throw std::runtime_error("no ID file");
            std::vector<double> walls, cpus, peaks;
            for (int i = 0; i < options.repeat; ++i) {
                const lab::FarmCounts before = lab.FarmCounters(0);
                const Run run = RunDiscover(lab, size);
                const lab::FarmCounts counts = lab.FarmCounters(0);
                const size_t listed = run.figures.Listed();
                const std::string listedText = std::to_string(listed) + " / " + std::to_string(size.devices);
                const std::string dropped = run.dropped ? std::to_string(*run.dropped) : "n/a";
                const std::string unicast = std::to_string(counts.unicastRequests - before.unicastRequests) +
                                            " / " +
                                            std::to_string(counts.unicastAnswers - before.unicastAnswers);
                std::printf(
                    "%-16s %-13s %-8.3f %-10.3f %-7.3f %-8.3f %-8.1f %-7d %-8s %-9.0f %-22s %-7llu %s\n",
                    size.text.c_str(), listedText.c_str(), run.figures.wallSeconds,
                    run.figures.wallSeconds - floor, run.figures.cpuSeconds,
                    run.figures.cpuSeconds / size.devices * 1000, run.figures.peakMegabytes,
                    run.figures.maxThreads, dropped.c_str(), run.identificationRate, unicast.c_str(),
                    static_cast<unsigned long long>(counts.sendFailed + counts.pending),
                    run.figures.Outcome().c_str());
                if (run.stoppedInSeconds >= 0) {
                    std::printf(
                        "%-16s interrupted %d ms after the start: ended %.0f ms later, %s (aim: "
                        "within 200 ms, exit 130): %s\n",
                        size.text.c_str(), size.stopAfterMs, run.stoppedInSeconds * 1000,
                        run.figures.Outcome().c_str(),
                        run.stoppedInSeconds <= 0.2 && run.figures.exitCode == 130 ? "met" : "NOT met");
                    if (run.stoppedInSeconds > 0.2 || run.figures.exitCode != 130) ++failures;
                }
                std::fflush(stdout);
                const bool complete = run.figures.ran && run.figures.exitCode == (size.stopAfterMs ? 130 : 0);
                if (!complete || (size.lossPercent == 0 && !size.silent && !size.stopAfterMs &&
                                  listed != static_cast<size_t>(size.devices)))
                    result.allListed = false;
                if (!complete && size.vmemKilobytes == 0) ++failures;
                walls.push_back(run.figures.wallSeconds);
                cpus.push_back(run.figures.cpuSeconds);
                peaks.push_back(run.figures.peakMegabytes);
                result.maxThreads = std::max(result.maxThreads, run.figures.maxThreads);
                result.outcomes.push_back(listedText + " listed, " + run.figures.Outcome());
            }
            result.runs = options.repeat;
            result.wall = bench::Median(walls);
            result.cpu = bench::Median(cpus);
            result.peak = bench::Median(peaks);
            if (size.v3) std::filesystem::remove(stores.File("profile/.ambrel/Discovery.ini"));
            if (size.peer) {
                std::vector<double> peerWalls, peerCpus;
                size_t fewest = SIZE_MAX;
                for (int i = 0; i < options.repeat; ++i) {
                    const PeerRun peer = RunPeer(lab, stores);
                    std::printf(
                        "%-16s peer (onesixtyone + snmpget, xargs -P %d): %zu / %d identified, %.3f s "
                        "wall, %.3f s CPU\n",
                        size.text.c_str(), kPeerParallel, peer.identified, size.devices, peer.wallSeconds,
                        peer.cpuSeconds);
                    std::fflush(stdout);
                    peerWalls.push_back(peer.wallSeconds);
                    peerCpus.push_back(peer.cpuSeconds);
                    fewest = std::min(fewest, peer.identified);
                }
                result.peer = PeerRun{fewest, bench::Median(peerWalls), bench::Median(peerCpus)};
            }
            std::printf("%-16s median of %d: %.3f s wall, %.3f s over the floor, %.3f s CPU, %.1f MB peak\n",
                        size.text.c_str(), result.runs, result.wall, result.wall - floor, result.cpu,
                        result.peak);
            std::fflush(stdout);
            results.push_back(result);
        } catch (const std::exception& error) {
            std::printf("%-16s lab failed: %s\n", size.text.c_str(), error.what());
            std::filesystem::remove(stores.File("profile/.ambrel/Discovery.ini"));
            ++failures;
        }
    }
    PrintAims(results, floor);
    return failures == 0 ? 0 : 1;
}
