// An flock that gives up at a deadline, for locks that another program (or
// another account) may hold for as long as it likes.
#pragma once

#include <chrono>

namespace platform {

// Takes `operation` (LOCK_SH or LOCK_EX) on `fd`. Returns 0 once the lock is
// held, EWOULDBLOCK when someone else still held it at `deadline` (a deadline
// already past makes one attempt), or the errno that flock failed with.
int LockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline);

}  // namespace platform
