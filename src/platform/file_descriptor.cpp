#include "platform/file_descriptor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

void FileDescriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int FileDescriptor::release() {
    return std::exchange(fd_, -1);
}

bool FileDescriptor::Close() {
    // The member becomes -1 before the close, so the destructor cannot close the same number again
    // even when this close fails. Holding nothing counts as success.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

bool ReadAll(int fd, std::string& text) {
    text.clear();
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // With 10 bytes to write and 4 taken, the next round offers the remaining 6.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

size_t HalfTheFreeFileDescriptors(size_t most) {
    size_t limit = most;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        std::error_code error;
        size_t open = 0;
        for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
             entry.increment(error))
            ++open;
        const size_t free = files.rlim_cur > open ? files.rlim_cur - open : 0;
        limit = std::min<size_t>(limit, free / 2);
    }
    return std::max<size_t>(limit, 1);
}

}  // namespace platform
