// The environment as the library's Windows-born texts expect it: %NAME%
// expansion with the three profile variables that every caller relies on, and
// the turn of '\'-separated path texts into file-system paths.
//
// USERPROFILE is $USERPROFILE when set, else the home folder; USERNAME is
// $USERNAME, else $USER, else the account name; ALLUSERSPROFILE is
// $ALLUSERSPROFILE, else kSystemDataFolder. These three names compare without
// case, as on Windows; every other name is looked up as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder for data shared by every user when $ALLUSERSPROFILE is not set.
inline constexpr const char* kSystemDataFolder = "/var/lib/discovery";

// The value of a variable by the rules above; nullopt when it has none.
std::optional<std::string> GetEnvironmentVariable(std::string_view name);

// ExpandEnvironmentStrings: every %NAME% with a value is replaced by it; a
// name without a value, and a lone '%', stay as written. Returns the number
// of bytes the expansion needs, terminator included; the buffer is filled
// only when that fits in `size`. Returns 0 for a null source.
uint32_t ExpandEnvironmentStrings(const char* source, char* buffer, uint32_t size);

// The same into a string; nullopt when the expansion does not fit a buffer of
// `bufferSize` bytes (the library's callers pass 260).
std::optional<std::string> ExpandEnvironment(std::string_view text, size_t bufferSize = 260);

// A path text with '\' separators as the file system takes it: every '\'
// becomes '/'. Registry paths keep their '\' and never pass through here.
std::string FileSystemPath(std::string_view path);

}  // namespace platform
