// A process of its own for the trace log tests, since the sink is chosen once
// per process from $DISCOVERY_TRACE. Prints "on" or "off" (TraceEnabled), then
// "pid <pid>", then "tid <id>" for each of <threads> threads; once all of
// them have started, each thread traces every <message> <repeats> times, in
// order.
//
//   trace_writer <threads> <repeats> <message>...
#include <unistd.h>

#include <cstdio>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace_log.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: trace_writer <threads> <repeats> <message>...\n");
        return 2;
    }
    const int threads = std::stoi(argv[1]);
    const int repeats = std::stoi(argv[2]);
    const std::vector<const char*> messages(argv + 3, argv + argc);

    std::printf("%s\npid %d\n", platform::TraceEnabled() ? "on" : "off", static_cast<int>(getpid()));
    std::mutex printing;
    std::latch started(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            {
                const std::lock_guard guard(printing);
                std::printf("tid %d\n", static_cast<int>(gettid()));
            }
            started.arrive_and_wait();
            for (int r = 0; r < repeats; ++r)
                for (const char* message : messages) platform::TraceLog(platform::kTraceTag, "%s", message);
        });
    }
    for (auto& worker : workers) worker.join();
    return 0;
}
