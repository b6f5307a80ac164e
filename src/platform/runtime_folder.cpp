#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_errors.h"

namespace platform {

namespace {

using win32::kErrorAccessDenied;
using win32::kErrorSuccess;

// Opens `path` only when it is a folder of `owner` closed to everyone else.
// The checks are made on the open folder, so nothing can be swapped in
// between the check and the use; O_DIRECTORY refuses anything but a folder
// and O_NOFOLLOW a link to one.
uint32_t OpenIfPrivate(int base, const std::string& path, uid_t owner, FileDescriptor& folder,
                       std::string& why) {
    folder.Reset();
    FileDescriptor opened(::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        // A link or a file where the folder should be.
        if (errno == ELOOP || errno == ENOTDIR) {
            why = "is no folder";
            return kErrorAccessDenied;
        }
        why = std::strerror(errno);
        return win32::ErrorFromErrno(errno);
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) {
        why = std::strerror(errno);
        return win32::ErrorFromErrno(errno);
    }
    if (info.st_uid != owner) {
        why = "belongs to another account";
        return kErrorAccessDenied;
    }
    if ((info.st_mode & 077) != 0) {
        why = "is open to other accounts";
        return kErrorAccessDenied;
    }
    folder = std::move(opened);
    return kErrorSuccess;
}

// The home must be the owner's and closed to writers other than the owner:
// anyone else who may write in it could rename the private folder away and
// leave one of their own.
uint32_t OpenHome(const std::string& home, uid_t owner, FileDescriptor& opened, std::string& why) {
    if (home.empty() || home[0] != '/') {
        why = "no home folder";
        return kErrorAccessDenied;
    }
    // The user database names the home, so a link on the way is the
    // administrator's and is followed.
    opened = FileDescriptor(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!opened.valid() || ::fstat(opened.get(), &info) != 0) {
        why = std::strerror(errno);
        return win32::ErrorFromErrno(errno);
    }
    if (info.st_uid != owner || (info.st_mode & 022) != 0) {
        why = "other accounts may write in it";
        return kErrorAccessDenied;
    }
    return kErrorSuccess;
}

std::string HomeFolderName(uid_t owner) {
    return ".discovery-" + std::to_string(owner);
}

}  // namespace

RuntimeFolderPlaces RuntimeFolderPlacesOf(uid_t user) {
    RuntimeFolderPlaces places;
    if (const char* variable = std::getenv("XDG_RUNTIME_DIR")) places.variable = variable;
    places.system = "/run/user/" + std::to_string(user);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        places.home = found->pw_dir;
    return places;
}

uint32_t OpenPrivateFolderIn(const std::string& base, const std::string& name, uid_t owner,
                             FileDescriptor& folder, std::string& why) {
    folder.Reset();
    const std::string path = base + "/" + name;
    // An existing entry of any kind is judged by OpenIfPrivate, not replaced.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return win32::ErrorFromErrno(errno);
    }
    return OpenIfPrivate(AT_FDCWD, path, owner, folder, why);
}

uint32_t OpenRuntimeFolderAmong(const RuntimeFolderPlaces& places, uid_t owner, FileDescriptor& folder,
                                std::string& why) {
    folder.Reset();
    std::string reason;
    if (!places.variable) {
        why = "XDG_RUNTIME_DIR is not set";
    } else if (places.variable->empty() || (*places.variable)[0] != '/') {
        why = "XDG_RUNTIME_DIR is no absolute path";
    } else if (OpenIfPrivate(AT_FDCWD, *places.variable, owner, folder, reason) == kErrorSuccess) {
        return kErrorSuccess;
    } else {
        why = "XDG_RUNTIME_DIR " + *places.variable + " " + reason;
    }

    if (OpenIfPrivate(AT_FDCWD, places.system, owner, folder, reason) == kErrorSuccess) return kErrorSuccess;
    why += "; " + places.system + " " + reason;

    FileDescriptor home;
    uint32_t error = OpenHome(places.home, owner, home, reason);
    if (error == kErrorSuccess) {
        error = OpenPrivateFolderIn(places.home, HomeFolderName(owner), owner, folder, reason);
        if (error == kErrorSuccess) return kErrorSuccess;
        why += "; " + places.home + "/" + HomeFolderName(owner) + " " + reason;
    } else {
        why += "; the home folder " + places.home + ": " + reason;
    }
    return error;
}

uint32_t OpenRuntimeFolder(FileDescriptor& folder, std::string& why) {
    return OpenRuntimeFolderAmong(RuntimeFolderPlacesOf(::getuid()), ::getuid(), folder, why);
}

}  // namespace platform
