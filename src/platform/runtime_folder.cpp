#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/win32_errors.h"

namespace platform {

namespace {

using win32::kErrorAccessDenied;
using win32::kErrorSuccess;

// Opens `path` only when it is a folder of `owner` closed to everyone else.
// The checks are made on the open folder, so nothing can be swapped in
// between the check and the use; O_DIRECTORY refuses anything but a folder
// and O_NOFOLLOW a link to one.
uint32_t OpenIfPrivate(const std::string& path, uid_t owner, FileDescriptor& folder) {
    folder.Reset();
    FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        // A link or a file where the folder should be.
        if (errno == ELOOP || errno == ENOTDIR) return kErrorAccessDenied;
        return win32::ErrorFromErrno(errno);
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return win32::ErrorFromErrno(errno);
    if (info.st_uid != owner || (info.st_mode & 077) != 0) return kErrorAccessDenied;
    folder = std::move(opened);
    return kErrorSuccess;
}

}  // namespace

uint32_t OpenPrivateFolderIn(const std::string& base, uid_t owner, FileDescriptor& folder) {
    folder.Reset();
    const std::string path = base + "/discovery-" + std::to_string(owner);
    // An existing entry of any kind is judged by OpenIfPrivate, not replaced.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return win32::ErrorFromErrno(errno);
    return OpenIfPrivate(path, owner, folder);
}

uint32_t OpenRuntimeFolder(FileDescriptor& folder) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (OpenIfPrivate(runtime, ::getuid(), folder) == kErrorSuccess) return kErrorSuccess;
    }
    return OpenPrivateFolderIn("/tmp", ::getuid(), folder);
}

}  // namespace platform
