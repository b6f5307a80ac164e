// The per-user folder for files that last as long as the user's session, such
// as the lock files of named events. Nobody but the user may reach into it:
// a folder that another account could have prepared is refused, never used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/file_descriptor.h"

namespace platform {

// Opens the runtime folder for use with the *at() calls: $XDG_RUNTIME_DIR
// when it is an absolute path to a private folder of the user, else the
// private folder in /tmp (OpenPrivateFolderIn). Returns a Win32 error;
// `folder` holds the open folder on success and nothing otherwise.
uint32_t OpenRuntimeFolder(FileDescriptor& folder);

// Opens `base`/discovery-<owner>, created with mode 0700 when it is missing.
// kErrorAccessDenied unless it is a folder itself (not a symbolic link) that
// `owner` owns and that neither group nor others may use; an unfit folder is
// left as it is.
uint32_t OpenPrivateFolderIn(const std::string& base, uid_t owner, FileDescriptor& folder);

}  // namespace platform
