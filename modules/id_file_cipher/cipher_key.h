// The key of the ID files and where it lives.
//
// The machine-wide setting HKLM\Software\Ambrel\Discovery\IdFileCipher,
// value "KeyFile" (REG_SZ), names the key file; an administrator points every
// computer at one site key so that ID files can be handed from one to
// another. Without the setting each user has a key of their own in the user's
// configuration folder, created on the first encryption. A configured key
// file is never created.
//
// A key file is accepted only when it is a regular file of exactly kKeySize
// bytes, owned by the user or by root, that its group cannot write and other
// users can neither read nor write (0600, 0400, 0640 or 0440): group read
// lets an administrator share a site key with the group of its users.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

#include "secure_buffer.h"

namespace id_file_cipher {

inline constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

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

// Reads the key into `key` (of kKeySize bytes). `createIfMissing` creates
// the per-user default key when it does not exist yet; two processes racing
// to create it end up with the same key. False when there is no acceptable
// key.
bool LoadKey(bool createIfMissing, SecureBuffer& key);

}  // namespace id_file_cipher
