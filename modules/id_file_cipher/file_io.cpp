#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace id_file_cipher {

std::string FileSystemPath(const char* path) {
    std::string converted(path);
    for (char& c : converted) {
        if (c == '\\') c = '/';
    }
    return converted;
}

bool ReadSmallFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes) {
    // Non-blocking, so that a FIFO in place of the file cannot stall the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= maxSize;
    // The size from fstat is only a first filter, and the count of bytes really read decides
    // below.
    if (ok) {
        // One byte more than allowed, so that a file that grew is noticed.
        bytes.assign(maxSize + 1, 0);
        size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Zero is the end of the file and a success; a negative result is a read error.
                ok = got == 0;
                break;
            }
            total += static_cast<size_t>(got);
        }
        ok = ok && total <= maxSize;
        // A refused read leaves the vector empty, not partly filled.
        bytes.resize(ok ? total : 0);
    }
    ::close(fd);
    return ok;
}

}  // namespace id_file_cipher
