// What the benchmarks that run `discovery discover` in the lab share: stores
// of their own, and one run of the command in the lab's manager namespace.
// The including target defines DISCOVERY_PROGRAM and DISCOVERY_EXAMPLES_DIR.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lab/lab.h"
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

struct DiscoverRun {
    bool ran = false;
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;     // user + system
    double peakMegabytes = 0;  // ru_maxrss
    std::string listing;       // standard output: one line per listed device

    size_t Listed() const { return static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')); }
};

// Runs `discovery discover --config <examples>/wia.bin` in the manager
// namespace (the child inherits the namespace of the thread that forks it)
// and reaps it with wait4.
inline DiscoverRun RunDiscoverInLab(const lab::Lab& lab) {
    DiscoverRun run;
    std::string program = DISCOVERY_PROGRAM;
    std::string command = "discover", option = "--config",
                config = std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
    char* argv[] = {program.data(), command.data(), option.data(), config.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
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
        return run;
    }
    char buffer[8192];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        run.listing.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ran = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    return run;
}

}  // namespace bench
