// What a headless host pays to load the library: dlopen of libDiscovery.so.1
// and one DoNetworkDiscoverySetup call (it sends nothing), in a fresh process
// without a display. Prints the median wall time and resident memory (VmRSS
// after the call, VmHWM) over the runs, and whether Qt was mapped.
//
// usage: headless_load_bench [LIBRARY [RUNS]]   (default: the built library, 21)
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One run's result, filled in the child and sent to the parent as raw bytes through a pipe. That
// works because both sides are the same forked program and the struct holds only plain numbers; a
// pointer or std::string member would mean nothing in the parent.
struct Sample {
    double milliseconds = 0;
    long rssKb = 0;
    long hwmKb = 0;
    int qtObjects = 0;
};

// `field` must include its colon. For "VmRSS:" the length is 6, so parsing starts at index 7, past
// the separator; strtol skips the padding and stops before "kB". Gives -1 if no line starts with
// the field.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

// A shared object is usually mapped in several segments, one line each, so names are collected
// without duplicates and each file counts once.
int MappedQtObjects() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(maps, line)) {
        const size_t at = line.find("libQt");
        if (at == std::string::npos) continue;
        const std::string name = line.substr(line.rfind('/') + 1);
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
    }
    return static_cast<int>(seen.size());
}

// In the child: one load and call, the sample written to `fd`.
[[noreturn]] void MeasureOnce(const char* library, int fd) {
    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    // RTLD_NOW resolves the library's undefined symbols here, so that cost falls inside the timed
    // span instead of on later calls.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "headless_load_bench: %s\n", ::dlerror());
        std::_Exit(1);
    }
    const auto setup = reinterpret_cast<int32_t (*)()>(::dlsym(handle, "DoNetworkDiscoverySetup"));
    // Leaving before the write is how failure is reported: the parent then reads no sample and
    // sees a nonzero exit status.
    if (!setup || setup() != 1) std::_Exit(1);
    // The clock stops before /proc is read, which keeps the parsing below out of the figure.
    sample.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.rssKb = StatusKb("VmRSS:");
    sample.hwmKb = StatusKb("VmHWM:");
    sample.qtObjects = MappedQtObjects();
    if (::write(fd, &sample, sizeof sample) != static_cast<ssize_t>(sizeof sample)) std::_Exit(1);
    // _Exit skips the exit handlers and stdio flushing that the child inherited from the parent.
    std::_Exit(0);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: index 2 of 4. The input must not be empty, which main ensures with at least one run.
template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : DISCOVERY_LIBRARY_FILE;
    // A RUNS argument that is not a number parses as 0 and becomes 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    // A headless host: no display of any kind.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    const long baseRssKb = StatusKb("VmRSS:");

    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 1;
        const pid_t child = ::fork();
        if (child < 0) return 1;
        if (child == 0) {
            ::close(pipeFds[0]);
            MeasureOnce(library, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        Sample sample;
        // Blocks until the child writes or exits. The parent's own write end has to be closed by
        // now, or a child that died without writing would never produce end of file here.
        const bool read = ::read(pipeFds[0], &sample, sizeof sample) == static_cast<ssize_t>(sizeof sample);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "headless_load_bench: run %d failed\n", i);
            return 1;
        }
        samples.push_back(sample);
    }
    std::vector<double> times;
    std::vector<long> rss, hwm;
    for (const Sample& sample : samples) {
        times.push_back(sample.milliseconds);
        rss.push_back(sample.rssKb);
        hwm.push_back(sample.hwmKb);
    }
    std::printf("library:            %s\n", library);
    std::printf("runs:               %d (each a fresh process)\n", runs);
    std::printf("dlopen + setup:     %.2f ms median (min %.2f, max %.2f)\n", Median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
    std::printf("VmRSS after:        %ld kB median (the bench alone: %ld kB)\n", Median(rss), baseRssKb);
    std::printf("VmHWM:              %ld kB median\n", Median(hwm));
    std::printf("Qt objects mapped:  %d\n", samples.front().qtObjects);
    return 0;
}
