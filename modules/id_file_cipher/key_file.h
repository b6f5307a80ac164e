// Where the key of the ID files lives, and which key files are accepted.
//
// The machine-wide setting HKLM\Software\Ambrel\Discovery\IdFileCipher,
// value "KeyFile" (REG_SZ), names the key file; an administrator points every
// computer at one site key so that ID files can be handed from one to
// another. Without the setting each user has a key of their own in the user's
// configuration folder, created on the first encryption. A configured key
// file is never created.
//
// A key file is accepted only when it is a regular file of exactly
// kKeyFileSize bytes, owned by the user or by root, that its group cannot
// write and other users can neither read nor write (0600, 0400, 0640 or
// 0440): group read lets an administrator share a site key with the group of
// its users.
//
// The cipher module decides with this code; the discovery command explains
// a refused key file with the same code, so the two cannot disagree.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace id_file_cipher {

inline constexpr size_t kKeyFileSize = 32;

inline constexpr const char* kKeySettingKey = "Software\\Ambrel\\Discovery\\IdFileCipher";
inline constexpr const char* kKeySettingValue = "KeyFile";

struct KeyFileLocation {
    std::string path;
    bool configured = false;  // named by the machine-wide setting
};

// The key file in use: the setting's path, else the per-user default.
KeyFileLocation LocateKeyFile();

// The per-user key file of the current user.
std::string DefaultKeyFilePath();

enum class KeyFileVerdict { Accepted, NotRegular, ForeignOwner, TooOpen, WrongSize };

// What the rules say of an open key file, read by `user`.
KeyFileVerdict JudgeKeyFile(const struct stat& info, uid_t user);

// Opens a key file to read it; -1 with errno set when it cannot be opened.
// Non-blocking, so that a FIFO in its place cannot stall the caller.
int OpenKeyFile(const std::string& path);

// Why the key file at `location` is not used, in words for the user:
//   Permissions 0644 for '/path/key' are too open; ...
//   '/path/key' is owned by uid 1000, not by you (uid 0) or root
// Empty when it is accepted, and for a per-user key that does not exist yet
// when `willCreate` (the first encryption makes it).
std::string KeyFileProblem(const KeyFileLocation& location, bool willCreate);

}  // namespace id_file_cipher
