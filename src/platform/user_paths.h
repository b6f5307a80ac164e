// Where per-user and system files live, and creating folders for them.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// $HOME, else the account's home folder from the password database.
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string UserConfigFolder();

// The folder part of a file path ("." for a bare name, "/" for a file in /).
std::string ParentFolder(const std::string& path);

// Creates `path` and any missing parents with `mode`; true when the folder
// exists afterwards. Existing folders keep their mode.
bool MakeDirectories(const std::string& path, mode_t mode);

}  // namespace platform
