#include "platform/bounded_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

// flock has no timed form: bounding a blocking flock would take an alarm
// signal, which is process-wide (it would take SIGALRM from the host program
// and may land on any of its threads), or a helper thread, which could not be
// called back once it blocks. So the lock is polled without blocking, first
// after 1 ms and then at doubling pauses of at most 20 ms: a waiter starts at
// most 20 ms after the holder lets go, and a 5-second wait costs some 250
// wake-ups.
int LockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kLongestPause{20};
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace platform
