// What the benchmarks that run `discovery discover` in the lab share: stores
// of their own, and one run of the command in the lab's manager namespace
// with its wall and CPU time, peak memory and the most threads it had.
// The including target defines DISCOVERY_PROGRAM and DISCOVERY_EXAMPLES_DIR.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace bench {

// Profile, INI files, registry and runtime folder in `stores`, never the
// user's; a broadcast time-out of 3 s; an OS major version of 5, so that a
// run searches IPv4 only.
inline void UseOwnStores(const testing_support::TempDir& stores) {
    std::filesystem::create_directories(stores.File("shared"));
    std::filesystem::create_directories(stores.File("runtime"));
    ::chmod(stores.File("runtime").c_str(), 0700);
    testing_support::WriteFile(stores.File("shared/DiscoveryTimeout.ini"),
                               "[BroadcastTimeout]\nTimeoutValue=3\n");
    ::setenv("ALLUSERSPROFILE", stores.File("shared").c_str(), 1);
    ::setenv("USERPROFILE", stores.File("profile").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", stores.File("config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", stores.File("runtime").c_str(), 1);
    ::setenv("DISCOVERY_HKCU_DB", stores.File("hkcu.db").c_str(), 1);
    ::setenv("DISCOVERY_HKLM_DB", stores.File("hklm.db").c_str(), 1);
    ::setenv("DISCOVERY_OS_MAJOR", "5", 1);
}

// The SNMPv3 user of the benchmarks' agents and farms (HMAC-SHA, CFB-AES).
inline const lab::V3User kBenchUser{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};

// Stores the scanner driver's SNMP settings in the profile of UseOwnStores:
// `version` as the settings dialog stores it (1, 3 or 13) and, for SNMPv3,
// an ID file with kBenchUser written by `discovery id-file write`. False
// when the ID file could not be written.
inline bool StoreSnmpSettings(const testing_support::TempDir& stores, int version) {
    const std::string profile = stores.File("profile");
    const std::string idFile = profile + "/Scanner/Scanner.id";
    std::filesystem::create_directories(profile + "/.ambrel");
    std::filesystem::create_directories(profile + "/Scanner");
    std::string ini = "[SNMP]\nSNMPVersion=" + std::to_string(version) + "\n";
    if (version != 1) {
        const testing_support::ProcessResult written =
            testing_support::RunProgram(DISCOVERY_PROGRAM,
                                        {"id-file", "write", idFile, "--user", kBenchUser.name, "--auth",
                                         kBenchUser.auth, "--priv", kBenchUser.priv},
                                        kBenchUser.authPassword + "\n" + kBenchUser.privPassword + "\n");
        if (written.exitCode != 0) {
            std::fprintf(stderr, "id-file write: %s", written.err.c_str());
            return false;
        }
        ini += "IDFilePath=" + idFile + "\n";
    }
    testing_support::WriteFile(profile + "/.ambrel/Discovery.ini", ini);
    return true;
}

using Clock = std::chrono::steady_clock;

struct DiscoverRun {
    bool ran = false;
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it, 0 for none
    double wallSeconds = 0;
    double cpuSeconds = 0;     // user + system
    double peakMegabytes = 0;  // ru_maxrss
    int maxThreads = 0;        // the most seen in /proc/PID/status while it ran
    std::string listing;       // standard output: one line per listed device

    size_t Listed() const { return static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')); }
    std::string Outcome() const {
        if (!ran) return "not started";
        if (signal) return std::string("killed by ") + ::strsignal(signal);
        return "exit " + std::to_string(exitCode);
    }
};

// How the command is run: arguments after `discover --config <wia.bin>`,
// and limits a user's shell could have set.
struct DiscoverLaunch {
    std::vector<std::string> arguments;
    bool captureErrors = false;    // standard error to a pipe, else inherited
    bool dropNetAdmin = false;     // no raising the receive buffer over net.core.rmem_max
    rlim_t addressSpaceBytes = 0;  // RLIMIT_AS (`ulimit -v`), 0: unlimited
};

// Reads the Threads: line of /proc/PID/status every 2 ms on a thread of its
// own and keeps the maximum.
class ThreadSampler {
public:
    explicit ThreadSampler(pid_t pid)
        : sampler_([this, path = "/proc/" + std::to_string(pid) + "/status"] {
              while (!stop_) {
                  if (std::FILE* file = std::fopen(path.c_str(), "re")) {
                      char line[256];
                      int threads = 0;
                      while (std::fgets(line, sizeof line, file))
                          if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
                      std::fclose(file);
                      max_ = std::max(max_.load(), threads);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~ThreadSampler() { Stop(); }
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;
    int Stop() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        return max_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> max_{0};
    std::thread sampler_;
};

// A started command: its output pipes (err is -1 unless captured).
struct DiscoverChild {
    pid_t pid = -1;
    int out = -1, err = -1;
    Clock::time_point start;
};

// Starts `discovery discover --config <examples>/wia.bin ARGUMENTS` in the
// manager namespace (the child inherits the namespace of the thread that
// forks it).
inline DiscoverChild StartDiscover(const lab::Lab& lab, const DiscoverLaunch& launch) {
    DiscoverChild child;
    std::vector<std::string> words = {DISCOVERY_PROGRAM, "discover", "--config",
                                      std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin"};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2], err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return child;
    if (launch.captureErrors && ::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return child;
    }
    child.start = Clock::now();
    {
        lab::ScopedManagerNamespace inside(lab);
        child.pid = ::fork();
        if (child.pid == 0) {
            if (::dup2(out[1], 1) < 0 || (err[1] >= 0 && ::dup2(err[1], 2) < 0)) ::_exit(127);
            if (launch.dropNetAdmin && ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0) ::_exit(127);
            if (launch.addressSpaceBytes) {
                const rlimit limit{launch.addressSpaceBytes, launch.addressSpaceBytes};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    if (child.pid < 0) {
        ::close(child.out);
        if (child.err >= 0) ::close(child.err);
        child.out = child.err = -1;
    }
    return child;
}

// Reaps the child with wait4 and fills in its figures; the sampler stops
// while the ended child still holds its process id.
inline void FinishDiscover(const DiscoverChild& child, ThreadSampler& sampler, DiscoverRun& run) {
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOWAIT);
    run.maxThreads = sampler.Stop();
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - child.start).count();
    run.ran = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// One whole run, its standard output kept.
inline DiscoverRun RunDiscoverInLab(const lab::Lab& lab, const DiscoverLaunch& launch = {}) {
    DiscoverRun run;
    const DiscoverChild child = StartDiscover(lab, launch);
    if (child.pid < 0) return run;
    ThreadSampler sampler(child.pid);
    char buffer[8192];
    ssize_t got;
    while ((got = ::read(child.out, buffer, sizeof buffer)) > 0)
        run.listing.append(buffer, static_cast<size_t>(got));
    ::close(child.out);
    FinishDiscover(child, sampler, run);
    return run;
}

// The median of `values` (not empty).
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

}  // namespace bench
