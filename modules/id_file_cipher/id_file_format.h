// The ID-file format, version 1.
//
//   header (associated data of the cipher text, 37 bytes)
//     magic "AIDF", format version (1 byte),
//     key id (8 bytes: a keyed hash of the key, so that a file of another key
//     is recognised as foreign), nonce (24 random bytes)
//   XChaCha20-Poly1305 cipher text of the record, with its 16-byte tag
//
//   record (1028 bytes)
//     authentication protocol code, privacy protocol code (int32, little
//     endian), then tag, user name, authentication password and privacy
//     password, each as a length byte and a 254-byte field padded with zeros;
//     the fixed size keeps the lengths of the passwords out of the file size.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "secure_buffer.h"

namespace id_file_cipher {

inline constexpr size_t kMaxTextLength = 254;  // with its terminator, 255 bytes in a reader's buffer
inline constexpr size_t kTextCount = 4;
inline constexpr size_t kMagicSize = 4;
inline constexpr size_t kKeyIdSize = 8;
inline constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr size_t kHeaderSize = kMagicSize + 1 + kKeyIdSize + kNonceSize;
inline constexpr size_t kRecordSize = 2 * sizeof(int32_t) + kTextCount * (1 + kMaxTextLength);
inline constexpr size_t kFileSize = kHeaderSize + kRecordSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The texts in record order.
enum TextIndex : size_t { kTag, kUser, kAuthPassword, kPrivPassword };

struct IdFileContents {
    std::array<std::string_view, kTextCount> texts;
    int32_t authProtocol = 0;
    int32_t privProtocol = 0;
};

// Whether the codes are ones that the SNMP layer knows.
bool ValidProtocols(int32_t authProtocol, int32_t privProtocol);

// The file for `contents` under `key`; false when an item does not fit the
// format (a text longer than kMaxTextLength or an unknown protocol code).
bool SealIdFile(const SecureBuffer& key, const IdFileContents& contents, std::vector<uint8_t>& file);

// Authenticates and decrypts `file` into `record` (kRecordSize bytes) and
// checks it; false, with `record` wiped, for a file that is not a whole,
// untouched version-1 file of this key. On success `contents` views into
// `record`.
bool OpenIdFile(const SecureBuffer& key, const std::vector<uint8_t>& file, SecureBuffer& record,
                IdFileContents& contents);

}  // namespace id_file_cipher
