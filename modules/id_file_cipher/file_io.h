// The file operations of the cipher: whole small files in, atomic
// replacement out.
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

// Replaces `path` with `bytes` through a temporary file in the same folder
// (mode 0600, flushed to disk, then renamed over the target), so that a reader
// sees the old file or the new one and never a part. On failure the target
// is untouched and the temporary file is gone.
bool WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t size);

// Flushes a folder's entries (a rename or link in it) to disk.
void SyncFolder(const std::string& folder);

}  // namespace id_file_cipher
