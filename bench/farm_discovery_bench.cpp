// Benchmark: whole runs of `discovery discover` against device farms of
// thousands of devices on one link.
//
// Each size gets a lab of its own: one farm of N devices of a family that the
// scanner driver's sample configuration searches, each answer delayed by an
// even draw of 0..200 ms; IPv4 with SNMPv1, a broadcast time-out of 3 s
// (`discover --timeout 3 -4 --verbose`). The floor is a run of the same
// command on a lab without devices, measured first in the same invocation.
// Printed per run: devices listed of all, wall time and its excess over the
// floor, CPU time (user + system of the command, from wait4), peak memory
// (ru_maxrss), the datagrams the kernel dropped on the command's socket (as
// its --verbose output reports them; "n/a" without broadcast lines; the
// command runs without CAP_NET_ADMIN, as a user's would, so its receive
// buffer is what net.core.rmem_max allows), the
// identification rate (devices listed per second, from the first responder
// line of --verbose to the last listed one) and what the farm counted
// (requests it answered, answers it could not send).
//
// First of all, the farm's own pace: one broadcast to a farm of 20,000
// devices without latency, and the time until the manager has every answer.
//
//   farm_discovery_bench [SIZE[:LOSS%]...]     default: 1000 5000 10000 5000:10
//
// Needs root; without it the benchmark says so and exits. Its stores
// (profile, INI files, registry) live in a folder of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <regex>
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

struct Size {
    int devices = 0;
    int lossPercent = 0;
};

struct Run {
    bench::DiscoverRun figures;
    std::optional<unsigned long long> dropped;
    double identificationRate = 0;  // devices a second, 0 when not measurable
};

// Runs the command in the manager namespace with both outputs read as they
// come; the time of every line of standard error is kept.
Run RunDiscover(const lab::Lab& lab) {
    Run run;
    std::vector<std::string> words = {DISCOVERY_PROGRAM,
                                      "discover",
                                      "--config",
                                      std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin",
                                      "--timeout",
                                      std::to_string(kTimeoutSeconds),
                                      "-4",
                                      "--verbose"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return run;
    }
    const auto start = Clock::now();
    pid_t pid;
    {
        lab::ScopedManagerNamespace inside(lab);
        pid = ::fork();
        if (pid == 0) {
            if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
            // The command runs as a driver's user would: without the right to
            // raise its receive buffer over the kernel's net.core.rmem_max.
            if (::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0) ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]), ::close(err[0]);
        return run;
    }
    std::string errors, pendingLine;
    std::optional<Clock::time_point> firstResponder, lastListed;
    const std::regex responderLine(R"(\(IPv4, SNMPv1\): )");
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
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
            if (fd.fd == out[0]) {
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
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    run.figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.figures.ran = true;
    run.figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.figures.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.figures.peakMegabytes = usage.ru_maxrss / 1024.0;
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

std::vector<Size> ParseSizes(int argc, char** argv) {
    std::vector<Size> sizes;
    for (int i = 1; i < argc; ++i) {
        Size size;
        const std::string text = argv[i];
        const size_t colon = text.find(':');
        size.devices = std::atoi(text.substr(0, colon).c_str());
        if (colon != std::string::npos) size.lossPercent = std::atoi(text.substr(colon + 1).c_str());
        if (size.devices < 1 || size.devices > 65534 || size.lossPercent < 0 || size.lossPercent > 100) {
            std::fprintf(stderr, "farm_discovery_bench: bad size '%s' (DEVICES[:LOSS%%])\n", text.c_str());
            std::exit(2);
        }
        sizes.push_back(size);
    }
    if (sizes.empty()) sizes = {{1000, 0}, {5000, 0}, {10000, 0}, {5000, 10}};
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Size> sizes = ParseSizes(argc, argv);
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("farm_discovery_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);

    double floor = 0;
    try {
        FarmPace();
        const lab::Lab empty(lab::LabLayout{});
        const Run run = RunDiscover(empty);
        floor = run.figures.wallSeconds;
        std::printf("floor (no devices, --timeout %d): %.3f s wall, %.3f s CPU, %.1f MB peak\n",
                    kTimeoutSeconds, floor, run.figures.cpuSeconds, run.figures.peakMegabytes);
    } catch (const std::exception& error) {
        std::printf("floor: lab failed: %s\n", error.what());
        return 1;
    }
    std::printf("latency 0..%d ms per answer, IPv4 SNMPv1\n", kMaxLatencyMs);
    std::printf("%-8s %-5s %-13s %-8s %-10s %-7s %-8s %-8s %-10s %-22s %s\n", "devices", "loss", "listed",
                "wall s", "over floor", "CPU s", "peak MB", "dropped", "listed/s", "farm unicast got/sent",
                "farm unsent");
    std::fflush(stdout);
    int failures = 0;
    for (const Size& size : sizes) {
        try {
            lab::LabLayout layout;
            lab::FarmSetup farm;
            farm.devices = size.devices;
            farm.maxLatencyMs = kMaxLatencyMs;
            farm.lossPercent = size.lossPercent;
            layout.farms = {farm};
            const lab::Lab lab(layout);
            const Run run = RunDiscover(lab);
            const lab::FarmCounts counts = lab.FarmCounters(0);
            const std::string listed =
                std::to_string(run.figures.Listed()) + " / " + std::to_string(size.devices);
            const std::string dropped = run.dropped ? std::to_string(*run.dropped) : "n/a";
            const std::string unicast =
                std::to_string(counts.unicastRequests) + " / " + std::to_string(counts.unicastAnswers);
            std::printf("%-8d %-5s %-13s %-8.3f %-10.3f %-7.3f %-8.1f %-8s %-10.0f %-22s %llu\n",
                        size.devices, (std::to_string(size.lossPercent) + "%").c_str(), listed.c_str(),
                        run.figures.wallSeconds, run.figures.wallSeconds - floor, run.figures.cpuSeconds,
                        run.figures.peakMegabytes, dropped.c_str(), run.identificationRate, unicast.c_str(),
                        static_cast<unsigned long long>(counts.sendFailed + counts.pending));
            std::fflush(stdout);
            if (!run.figures.ran || run.figures.exitCode != 0) ++failures;
        } catch (const std::exception& error) {
            std::printf("%-8d lab failed: %s\n", size.devices, error.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
