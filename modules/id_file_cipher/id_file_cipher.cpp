// IdFileCipher: the module that writes and reads SNMPv3 user ID files. Its two
// exports are the whole interface; the library resolves them by name.
#include "store/id_file_cipher.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cipher_key.h"
#include "file_io.h"
#include "id_file_format.h"
#include "platform/atomic_file.h"
#include "secure_buffer.h"

#define ID_FILE_CIPHER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace id_file_cipher;

// The text of a caller's string, or false when it is longer than an item may
// be (only kMaxTextLength + 1 bytes are looked at).
bool CallerText(const char* text, std::string_view& item) {
    const size_t length = ::strnlen(text, kMaxTextLength + 1);
    if (length > kMaxTextLength) return false;
    item = std::string_view(text, length);
    return true;
}

void CopyOut(std::string_view text, char* buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

}  // namespace

ID_FILE_CIPHER_EXPORT uint8_t EncryptIDFile(const char* path, const char* tag, const char* user,
                                            const char* authPassword, const char* privPassword,
                                            int32_t* authProtocol, int32_t* privProtocol,
                                            int32_t* /*reserved: never read*/) {
    if (!path || !*path || !tag || !user || !authPassword || !privPassword || !authProtocol || !privProtocol)
        return 0;
    if (sodium_init() < 0) return 0;
    IdFileContents contents;
    contents.authProtocol = *authProtocol;
    contents.privProtocol = *privProtocol;
    if (!CallerText(tag, contents.texts[kTag]) || !CallerText(user, contents.texts[kUser]) ||
        !CallerText(authPassword, contents.texts[kAuthPassword]) ||
        !CallerText(privPassword, contents.texts[kPrivPassword]) ||
        !ValidProtocols(contents.authProtocol, contents.privProtocol))
        return 0;

    SecureBuffer key(kKeySize);
    if (!LoadKey(/*createIfMissing=*/true, key)) return 0;
    std::vector<uint8_t> file;  // cipher text only
    if (!SealIdFile(key, contents, file)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    return platform::WriteFileAtomically(FileSystemPath(path), bytes, 0600) ? 1 : 0;
}

ID_FILE_CIPHER_EXPORT uint8_t DecryptIDFile(const char* path, char* tag, char* user, char* authPassword,
                                            char* privPassword, int32_t* authProtocol,
                                            int32_t* privProtocol) {
    if (!path || !tag || !user || !authPassword || !privPassword || !authProtocol || !privProtocol) return 0;
    if (sodium_init() < 0) return 0;
    SecureBuffer key(kKeySize);
    if (!LoadKey(/*createIfMissing=*/false, key)) return 0;
    std::vector<uint8_t> file;
    if (!ReadSmallFile(FileSystemPath(path), kFileSize, file)) return 0;
    SecureBuffer record(kRecordSize);
    IdFileContents contents;
    if (!record || !OpenIdFile(key, file, record, contents)) return 0;

    // Only now that everything checked out does anything reach the caller.
    CopyOut(contents.texts[kTag], tag);
    CopyOut(contents.texts[kUser], user);
    CopyOut(contents.texts[kAuthPassword], authPassword);
    CopyOut(contents.texts[kPrivPassword], privPassword);
    *authProtocol = contents.authProtocol;
    *privProtocol = contents.privProtocol;
    return 1;
}

// The library calls through these types.
static_assert(std::is_same_v<decltype(&EncryptIDFile), store::EncryptIdFileFn>);
static_assert(std::is_same_v<decltype(&DecryptIDFile), store::DecryptIdFileFn>);
static_assert(kMaxTextLength + 1 == store::kIdFileTextLimit);
