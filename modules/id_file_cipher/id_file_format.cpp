#include "id_file_format.h"

#include <cstring>

#include "snmp/protocol_names.h"

namespace id_file_cipher {

namespace {

constexpr uint8_t kMagic[kMagicSize] = {'A', 'I', 'D', 'F'};
constexpr uint8_t kFormatVersion = 1;
// Domain of the key id hash, so that the id is no other use of the key.
constexpr char kKeyIdContext[] = "Ambrel ID-file key id";

// The header offsets come to 4 for the version, 5 for the key id and 13 for the nonce, which ends
// at 37. In the record the text fields of 255 bytes start at 8, 263, 518 and 773, and the last
// ends at 1028.
constexpr size_t kVersionOffset = kMagicSize;
constexpr size_t kKeyIdOffset = kVersionOffset + 1;
constexpr size_t kNonceOffset = kKeyIdOffset + kKeyIdSize;
constexpr size_t kTextsOffset = 2 * sizeof(int32_t);
constexpr size_t kTextFieldSize = 1 + kMaxTextLength;

void KeyId(const SecureBuffer& key, uint8_t* id) {
    crypto_generichash(id, kKeyIdSize, reinterpret_cast<const uint8_t*>(kKeyIdContext),
                       sizeof kKeyIdContext - 1, key.data(), key.size());
}

void PutInt32(uint8_t* at, int32_t value) {
    // Shifting the unsigned form keeps negative values well defined; 0x01020304 is stored as 04 03
    // 02 01 on a machine of any byte order.
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt32(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

// A text field is its length and that many non-zero bytes, zeros after.
bool ValidTextField(const uint8_t* field) {
    const size_t length = field[0];
    if (length > kMaxTextLength) return false;
    for (size_t i = 0; i < kMaxTextLength; ++i) {
        // With length 3, bytes 0 to 2 must be non-zero and bytes 3 to 253 zero. Each text
        // therefore has one valid encoding, and its view holds no terminator that would cut it
        // short for a C caller.
        if ((field[1 + i] == 0) != (i >= length)) return false;
    }
    return true;
}

}  // namespace

bool ValidProtocols(int32_t authProtocol, int32_t privProtocol) {
    return snmp::IsAuthProtocolCode(authProtocol) && snmp::IsPrivProtocolCode(privProtocol);
}

bool SealIdFile(const SecureBuffer& key, const IdFileContents& contents, std::vector<uint8_t>& file) {
    if (!ValidProtocols(contents.authProtocol, contents.privProtocol)) return false;
    for (std::string_view text : contents.texts) {
        // ValidTextField refuses a zero byte inside a text, so such a text is turned away here and
        // no file is made that cannot be opened.
        if (text.size() > kMaxTextLength || text.find('\0') != std::string_view::npos) return false;
    }
    // The buffer starts zero-filled, which supplies the padding behind each text.
    SecureBuffer record(kRecordSize);
    if (!record) return false;
    PutInt32(record.data(), contents.authProtocol);
    PutInt32(record.data() + sizeof(int32_t), contents.privProtocol);
    for (size_t i = 0; i < kTextCount; ++i) {
        uint8_t* field = record.data() + kTextsOffset + i * kTextFieldSize;
        field[0] = static_cast<uint8_t>(contents.texts[i].size());
        std::memcpy(field + 1, contents.texts[i].data(), contents.texts[i].size());
    }

    file.assign(kFileSize, 0);
    std::memcpy(file.data(), kMagic, kMagicSize);
    file[kVersionOffset] = kFormatVersion;
    KeyId(key, file.data() + kKeyIdOffset);
    // Each file gets a fresh nonce, because using one twice under the same key would break the
    // cipher's secrecy.
    randombytes_buf(file.data() + kNonceOffset, kNonceSize);
    unsigned long long sealedSize = 0;
    // The header must be complete by now: it is authenticated here, and a later change to any of
    // its bytes would make decryption fail.
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + kHeaderSize, &sealedSize, record.data(),
                                               record.size(), file.data(), kHeaderSize, nullptr,
                                               file.data() + kNonceOffset, key.data());
    return sealedSize == kFileSize - kHeaderSize;
}

bool OpenIdFile(const SecureBuffer& key, const std::vector<uint8_t>& file, SecureBuffer& record,
                IdFileContents& contents) {
    // The exact size is checked first, since the fixed offsets below read without further bounds
    // checks. SecureBuffer reports its size even when the allocation failed, so the caller has to
    // test `record` beforehand.
    if (file.size() != kFileSize || record.size() != kRecordSize) return false;
    if (std::memcmp(file.data(), kMagic, kMagicSize) != 0 || file[kVersionOffset] != kFormatVersion)
        return false;
    uint8_t keyId[kKeyIdSize];
    KeyId(key, keyId);
    if (sodium_memcmp(keyId, file.data() + kKeyIdOffset, kKeyIdSize) != 0) return false;

    unsigned long long openedSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            record.data(), &openedSize, nullptr, file.data() + kHeaderSize, file.size() - kHeaderSize,
            file.data(), kHeaderSize, file.data() + kNonceOffset, key.data()) != 0 ||
        openedSize != kRecordSize) {
        sodium_memzero(record.data(), record.size());
        return false;
    }
    // Results are gathered in a local copy, so `contents` keeps its old value when a field turns
    // out to be invalid.
    IdFileContents opened;
    opened.authProtocol = GetInt32(record.data());
    opened.privProtocol = GetInt32(record.data() + sizeof(int32_t));
    bool valid = ValidProtocols(opened.authProtocol, opened.privProtocol);
    for (size_t i = 0; valid && i < kTextCount; ++i) {
        const uint8_t* field = record.data() + kTextsOffset + i * kTextFieldSize;
        valid = ValidTextField(field);
        // The view points into `record` without copying, so the buffer must outlive `contents`.
        opened.texts[i] = std::string_view(reinterpret_cast<const char*>(field + 1), field[0]);
    }
    if (!valid) {
        sodium_memzero(record.data(), record.size());
        return false;
    }
    contents = opened;
    return true;
}

}  // namespace id_file_cipher
