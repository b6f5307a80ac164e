#include "config/archive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/file_descriptor.h"

namespace LDDM {

namespace {

using platform::FileDescriptor;

// Opens a regular file for reading without blocking on special files, and
// takes the exclusive lock that keeps other openers out while it is in use.
bool OpenLocked(const std::string& path, FileDescriptor& file, struct stat& info) {
    file.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return false;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    const int flags = ::fcntl(file.get(), F_GETFL);
    return flags >= 0 && ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool RunArchive(CArchive& archive, const std::function<void(CArchive&)>& serialize) {
    try {
        serialize(archive);
        archive.Close();
        return true;
    } catch (const ArchiveException&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

int Load(const std::string& path, const std::function<void(CArchive&)>& serialize) {
    FileDescriptor file;
    struct stat info {};
    if (!OpenLocked(path, file, info)) return 1;
    CArchive archive(file.get(), CArchive::load, static_cast<uint64_t>(info.st_size));
    return RunArchive(archive, serialize) ? 0 : 1;
}

int Store(const std::string& requested, const std::function<void(CArchive&)>& serialize) {
    std::string path = requested;
    mode_t mode = 0666;
    FileDescriptor existing;
    struct stat info {};
    if (::access(requested.c_str(), F_OK) == 0) {
        if (!OpenLocked(requested, existing, info)) return 1;
        mode = info.st_mode & 07777;
        if (char* resolved = ::realpath(requested.c_str(), nullptr)) {
            path = resolved;  // replace the file a link points to, not the link
            std::free(resolved);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::string temporary = path + ".XXXXXX";
    FileDescriptor output(::mkstemp(temporary.data()));
    if (!output.valid()) return 1;
    bool ok = ::fchmod(output.get(), mode) == 0;
    if (ok) {
        CArchive archive(output.get(), CArchive::store, 0);
        ok = RunArchive(archive, serialize);
    }
    ok = ok && ::fsync(output.get()) == 0;
    ok = output.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int SerializeArchiveFile(const char* path, CArchive::Mode mode,
                         const std::function<void(CArchive&)>& serialize) {
    if (!path || !*path) return 1;
    try {
        return mode == CArchive::load ? Load(path, serialize) : Store(path, serialize);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

}  // namespace LDDM
