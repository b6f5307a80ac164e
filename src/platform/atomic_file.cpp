#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/user_paths.h"

namespace platform {

namespace {

AtomicWriteResult Failed(int error, const std::string& path) {
    return AtomicWriteResult{error != 0 ? error : EIO, path};
}

}  // namespace

std::string AtomicWriteResult::Describe() const {
    if (error == 0) return "";
    return path + ": " + std::strerror(error);
}

AtomicWriteResult WriteFileAtomically(const std::string& target, mode_t mode, const ContentWriter& write,
                                      AtomicPlacement placement) {
    if (target.empty() || target.back() == '/') return Failed(EISDIR, target);
    const std::string folderPath = ParentFolder(target);

    // Opened first, so that a missing folder fails before anything is
    // written. A folder we may write to but not read cannot be opened for the
    // sync; the write stays atomic there, only its durability over a crash is
    // left to the file system.
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() && errno != EACCES) return Failed(errno, folderPath);

    std::string temporary = target + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // O_CREAT | O_EXCL, 0600
    if (!file.valid()) return Failed(errno, folderPath);

    int error = ::fchmod(file.get(), mode & 07777) == 0 ? 0 : errno;
    if (error == 0) {
        try {
            error = write(file.get());
        } catch (...) {
            ::unlink(temporary.c_str());  // the exception is the caller's, the file is ours
            throw;
        }
    }
    if (error == 0 && ::fsync(file.get()) != 0) error = errno;
    if (!file.Close() && error == 0) error = errno;
    if (error == 0) {
        if (placement == AtomicPlacement::Replace) {
            if (::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
        } else if (::link(temporary.c_str(), target.c_str()) != 0) {
            error = errno;
        } else {
            ::unlink(temporary.c_str());  // the target holds the file now
        }
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Failed(error, target);
    }

    // The new name is in place; without this a crash could still bring the
    // old entry back. EINVAL: the file system has no folder sync to offer.
    if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL) return Failed(errno, folderPath);
    return AtomicWriteResult{};
}

AtomicWriteResult WriteFileAtomically(const std::string& target, std::string_view content, mode_t mode,
                                      AtomicPlacement placement) {
    return WriteFileAtomically(
        target, mode, [content](int fd) { return WriteAll(fd, content) ? 0 : (errno != 0 ? errno : EIO); },
        placement);
}

}  // namespace platform
