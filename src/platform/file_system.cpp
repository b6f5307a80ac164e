#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/file_descriptor.h"
#include "platform/user_paths.h"

namespace platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

bool CopyContents(int from, int to) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteAll(to, std::string_view(chunk, static_cast<size_t>(got)))) return false;
    }
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is missing counts as absent.
    return !path.empty() && ::stat(FileSystemPath(path).c_str(), &info) == 0;
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(FileSystemPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolder(const std::string& path) {
    return !path.empty() && ::mkdir(FileSystemPath(path).c_str(), kPrivateFolderMode) == 0;
}

bool CreateFolderPath(const std::string& path) {
    return MakeDirectories(FileSystemPath(path), kPrivateFolderMode);
}

bool CreateEmptyFile(const std::string& path) {
    if (path.empty()) return false;
    const std::string file = FileSystemPath(path);
    // O_EXCL makes the existence test and the creation one step, so a file that another process
    // creates first is left as it is.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) return ::close(fd) == 0;
    struct stat info {};
    // errno is read before stat can overwrite it. A folder at the path also gives EEXIST, hence
    // the test for a regular file.
    return errno == EEXIST && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    const std::string source = FileSystemPath(from);
    const std::string target = FileSystemPath(to);
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sourceInfo {};
    if (in.get() < 0 || ::fstat(in.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return false;

    // The target is either the old file or the whole copy.
    struct stat targetInfo {};
    const bool keepMode = ::stat(target.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);
    const mode_t mode = keepMode ? targetInfo.st_mode & 07777 : kPrivateFileMode;
    return static_cast<bool>(WriteFileAtomically(target, mode, [&in](int out) {
        return CopyContents(in.get(), out) ? 0 : (errno != 0 ? errno : EIO);
    }));
}

}  // namespace platform
