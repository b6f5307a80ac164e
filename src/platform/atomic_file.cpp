#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/user_paths.h"

namespace platform {

namespace {

AtomicWriteResult Failed(int error, const std::string& path) {
    return AtomicWriteResult{error != 0 ? error : EIO, path};
}

// A temporary file of `target` is named "<target>.tmp-<pid>-XXXXXX", after
// the process that writes it.
std::string TemporaryPrefix(std::string_view name) {
    return std::string(name) + ".tmp-";
}

// The writer's pid when `entry` is a temporary file name of the file named
// `name`, else 0.
pid_t TemporaryWriter(std::string_view entry, std::string_view name) {
    const std::string prefix = TemporaryPrefix(name);
    if (!entry.starts_with(prefix)) return 0;
    entry.remove_prefix(prefix.size());
    const size_t dash = entry.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || entry.size() - dash - 1 != 6) return 0;
    pid_t pid = 0;
    for (const char c : entry.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : entry.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return 0;
    return pid;
}

// Removes the temporary files of `name` in `folderPath` that a writer which
// no longer runs left behind (a crash, a kill), and only those: they must be
// ours, and a file whose writer still runs (or may run, as in another
// account) stays. A pid taken by a new process keeps its file until that
// one ends too.
void RemoveStaleTemporaries(const std::string& folderPath, std::string_view name) {
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t writer = TemporaryWriter(entry->d_name, name);
        if (writer <= 0 || writer == self) continue;  // another thread of ours may be writing it
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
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

    const std::string_view name = std::string_view(target).substr(target.rfind('/') + 1);
    RemoveStaleTemporaries(folderPath, name);
    std::string temporary = TemporaryPrefix(target) + std::to_string(::getpid()) + "-XXXXXX";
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
