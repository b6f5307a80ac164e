/*
 * Moves whole files between memory and disk with POSIX calls. Both directions treat a short
 * transfer as normal and a signal as a reason to try again. A write reaches its target name only
 * by the final rename, after which SyncFolder makes that rename durable.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user_paths.h"

namespace id_file_cipher {

namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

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

bool WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
    if (path.empty() || path.back() == '/') return false;
    const std::string folder = platform::ParentFolder(path);
    // mkostemp replaces the X's in place, so this string then names the real file for rename and
    // unlink.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The data is flushed before the rename, or a crash could leave the new name on incomplete
    // contents.
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace id_file_cipher
