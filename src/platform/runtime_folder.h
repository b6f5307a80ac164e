// The per-user folder for files that last as long as the user's session, such
// as the lock files of named events. Nobody but the user may reach into it:
// a folder that another account could have prepared is refused, never used,
// and no place is used that another account could take first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace platform {

// Where the runtime folder may be, in the order tried.
struct RuntimeFolderPlaces {
    std::optional<std::string> variable;  // $XDG_RUNTIME_DIR, the session's own
    std::string system;                   // the system's folder of the user, /run/user/<uid>
    std::string home;  // the user's home from the user database, for <home>/.discovery-<uid>
};

// The places of `user`: the variable from the environment, the rest from the
// system alone, so that processes of the user without the variable agree.
RuntimeFolderPlaces RuntimeFolderPlacesOf(uid_t user);

// Opens the first fit place of `places` for `owner`: the variable when it is
// an absolute path to a private folder of the owner, else the system folder
// when it is one, else the private folder in the home (OpenPrivateFolderIn),
// when the home is the owner's and nobody else may write in it. Returns a
// Win32 error; `folder` holds the open folder on success and nothing
// otherwise, and `why` then tells what was wrong with each place.
uint32_t OpenRuntimeFolderAmong(const RuntimeFolderPlaces& places, uid_t owner, FileDescriptor& folder,
                                std::string& why);

// OpenRuntimeFolderAmong with the places of the current user.
uint32_t OpenRuntimeFolder(FileDescriptor& folder, std::string& why);

// Opens `base`/`name`, created with mode 0700 when it is missing.
// kErrorAccessDenied unless it is a folder itself (not a symbolic link) that
// `owner` owns and that neither group nor others may use; an unfit folder is
// left as it is. `why` tells what was wrong on failure.
uint32_t OpenPrivateFolderIn(const std::string& base, const std::string& name, uid_t owner,
                             FileDescriptor& folder, std::string& why);

}  // namespace platform
