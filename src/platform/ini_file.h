// Private INI files with the Windows private-profile rules: "[section]"
// lines, "key=value" lines, ';' comment lines, names compared without case
// (ASCII), white space around names and values ignored, a value in matching
// quotes read without them. Lines before the first section belong to none.
// Where a section or a key is there twice, the first one is the one that
// counts. Lines may end in "\r\n" or "\n"; written lines end in "\n".
// Paths may use '\' separators (FileSystemPath).
//
// Reads take the file as it is at that moment. Every write rewrites the whole
// file atomically (a temporary file in the same folder, then rename) while
// holding an exclusive lock on the folder and one on the file, so writers, in
// one process or in several, take turns: none loses another's change or fails
// because of it, and a reader never sees half a file. (Writes of other files
// in the same folder take turns with them too.) A write waits for those locks
// at most IniLockWait: another program, or another account that may read the
// folder, can hold them as long as it likes, and the write then fails (false,
// errno EWOULDBLOCK) rather than hang its caller. A file a write creates is
// readable by its owner only (0600); an existing file keeps its mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How long a write waits for each lock it takes. Other writers hold them only
// while they rewrite a settings file of a few KiB; a settings dialog waits
// on its window's thread, where a much longer wait would look like a hang.
inline constexpr std::chrono::milliseconds kDefaultIniLockWait{5000};

// The wait of every later write in the process (for tests); negative values
// count as 0. Thread-safe.
void SetIniLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds IniLockWait();

// GetPrivateProfileString. With a section and a key: the value, else the
// default (null counts as empty). A null section lists the section names, a
// null key the key names of the section, each name terminated by a zero and
// the list by a second zero; a name is listed once. The copy is cut to the
// buffer as Windows cuts it (size - 1 bytes of a value, size - 2 of a list,
// always terminated), at a UTF-8 character boundary. Returns the number of
// bytes copied, terminators excluded (for a list: all but the final zero; a
// list that was cut returns size - 2). A missing file reads as empty.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const std::string& path);

// GetPrivateProfileInt: the value at section and key read as a decimal
// number (leading white space, an optional sign, then the digits up to the
// first other character; a value without digits reads as 0). The default
// when the file, the section or the key is missing, or the value is empty.
// Negative numbers come back as their unsigned 32-bit form, as on Windows.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const std::string& path);

// GetPrivateProfileSectionNames: the list form of GetPrivateProfileString.
uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const std::string& path);

// WritePrivateProfileString. A null key deletes the whole section, a null
// value deletes the key (every copy that would otherwise come to light);
// otherwise the key is set (added at the end of its section, the section at
// the end of the file). Every other byte of the file stays as it was. Creates
// the file when it is missing (not its folder). False when the file cannot be
// written, and for a name or value that would not read back as written (a
// line break anywhere, ']' in a section name, '=' in a key name or ';' or
// '[' at its start, an empty name). A delete in a missing file succeeds.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path);

// The whole section replaced by `entries`, in their order, in one rewrite:
// a reader sees the old section or the new one, never a part of either. No
// entries delete the section. Creates the file when it is missing (not its
// folder). False, and the file unchanged, when it cannot be written or a
// name or value would not read back as written (as above).
using IniEntries = std::vector<std::pair<std::string, std::string>>;
bool ReplaceIniSection(const std::string& path, const std::string& section, const IniEntries& entries);

// Convenience forms without buffers: the section names, and a value
// (nullopt when the file, the section or the key is missing).
std::vector<std::string> IniSectionNames(const std::string& path);
std::optional<std::string> IniReadValue(const std::string& path, const std::string& section,
                                        const std::string& key);

}  // namespace platform
