// The file operations of the cipher: paths and whole small files in (files
// go out through platform/atomic_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace id_file_cipher {

// A path as it reaches the file system: paths handed over from Windows-style
// settings may use '\' as separator.
std::string FileSystemPath(const char* path);

// Reads a regular file of at most `maxSize` bytes. False for anything else
// (missing, not a regular file, larger, unreadable).
bool ReadSmallFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes);

}  // namespace id_file_cipher
