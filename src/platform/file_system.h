// Files and folders as the library's stores use them: existence tests, folder
// creation and file copies. Paths may use '\' separators (FileSystemPath).
// What the library creates is private to the user: folders 0700, files 0600.
#pragma once

#include <string>

namespace platform {

// True when a file or folder exists at `path`.
bool PathExists(const std::string& path);
// True when `path` is an existing folder.
bool FolderExists(const std::string& path);

// CreateDirectory: creates one folder (0700) whose parent exists; false when
// it cannot be created, including when something already exists there.
bool CreateFolder(const std::string& path);
// Creates a folder and every missing parent (0700); true when the folder
// exists afterwards.
bool CreateFolderPath(const std::string& path);

// Creates an empty file (0600) when nothing exists at `path`; true when a
// file exists afterwards.
bool CreateEmptyFile(const std::string& path);

// CopyFile with overwrite: replaces `to` atomically with a copy of `from`
// (0600 when `to` is created, its mode kept otherwise). False when `from`
// cannot be read or `to` cannot be written; `to` is then unchanged.
bool CopyFileOver(const std::string& from, const std::string& to);

}  // namespace platform
