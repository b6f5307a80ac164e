// The key of the ID files: read from the key file (key_file.h says where it
// lives and which files are accepted), and the per-user key created.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

#include "key_file.h"
#include "secure_buffer.h"

namespace id_file_cipher {

inline constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
static_assert(kKeySize == kKeyFileSize);

// Reads the key into `key` (of kKeySize bytes). `createIfMissing` creates
// the per-user default key when it does not exist yet; two processes racing
// to create it end up with the same key. False when there is no acceptable
// key.
bool LoadKey(bool createIfMissing, SecureBuffer& key);

}  // namespace id_file_cipher
