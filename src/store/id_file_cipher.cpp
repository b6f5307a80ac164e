#include "store/id_file_cipher.h"

#include <string.h>  // explicit_bzero

#include <array>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "platform/message_box.h"

namespace store {

namespace {

// A text buffer of the size readers pass, wiped when it goes away.
class TextBuffer {
public:
    // The module writes at most 255 bytes, so with 260 zeroed bytes the last five stay zero and
    // the text is terminated.
    TextBuffer() { buffer_.fill('\0'); }
    // explicit_bzero is used because a plain memset on memory about to die may be optimised away.
    ~TextBuffer() { ::explicit_bzero(buffer_.data(), buffer_.size()); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    char* data() { return buffer_.data(); }
    // Copies the text up to the terminator into `out` directly, leaving no
    // temporary copy behind.
    void CopyTo(std::string& out) const {
        out.assign(buffer_.data(), ::strnlen(buffer_.data(), buffer_.size()));
    }

private:
    std::array<char, 260> buffer_;
};

// The module receives C strings, which end at the first zero byte: a password of "ab", a zero and
// "cd" would be stored as "ab".
bool HasZeroByte(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

void WipeSecret(std::string& text) {
    // Up to the capacity, so that what an earlier, longer text left in the
    // same memory goes too.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    // Resizing to the capacity does not reallocate, so the wipe hit the original memory. Without
    // this clear the string would remain a run of zero bytes as long as its capacity.
    text.clear();
}

// Whatever the move leaves in the source, such as the bytes of a short string held inside the
// object, is wiped by the source's destructor.
IdFileItems::IdFileItems(IdFileItems&& other) noexcept = default;

IdFileItems& IdFileItems::operator=(const IdFileItems& other) {
    if (this != &other) {
        // Wiped before the copy, because assigning a longer password may free the old memory with
        // the old text still in it. The self-assignment test above keeps this from erasing the
        // very passwords to be copied.
        WipePasswords();
        tag = other.tag;
        user = other.user;
        authPassword = other.authPassword;
        privPassword = other.privPassword;
        authProtocol = other.authProtocol;
        privProtocol = other.privProtocol;
    }
    return *this;
}

IdFileItems& IdFileItems::operator=(IdFileItems&& other) noexcept {
    if (this != &other) {
        WipePasswords();
        tag = std::move(other.tag);
        user = std::move(other.user);
        authPassword = std::move(other.authPassword);
        privPassword = std::move(other.privPassword);
        authProtocol = other.authProtocol;
        privProtocol = other.privProtocol;
        // A moved-from string may still hold its old characters, so the source is wiped now and
        // not only when it is destroyed.
        other.WipePasswords();
    }
    return *this;
}

IdFileItems::~IdFileItems() {
    WipePasswords();
}

// Tag and user are not treated as secrets and keep their values.
void IdFileItems::WipePasswords() {
    WipeSecret(authPassword);
    WipeSecret(privPassword);
}

std::optional<std::string> CipherModuleName(const caller::Caller& caller) {
    unsigned id = kCipherModuleStringId;
    if (caller.IsConfigured()) {
        if (!caller.HasConfiguration()) return std::nullopt;
        const int32_t configured = caller.ResId(kCipherModuleResource);
        if (configured < 0) return std::nullopt;
        id = static_cast<unsigned>(configured);
    }
    const caller::LanguageLibrary language = caller.LoadLanguageLibrary();
    if (!language) return std::nullopt;
    std::string name = language.String(id, kCipherModuleNameLimit + 1);
    if (name.empty()) return std::nullopt;
    return name;
}

IdFileCipher IdFileCipher::Load(const caller::Caller& caller) {
    const std::optional<std::string> name = CipherModuleName(caller);
    return name ? LoadFile(*name) : IdFileCipher();
}

IdFileCipher IdFileCipher::LoadFile(std::string_view name) {
    IdFileCipher cipher;
    // The module is stored in the object that holds the function pointers, since they are valid
    // only while it stays loaded.
    cipher.module_ = platform::LoadedModule::Load(name);
    cipher.encrypt_ = reinterpret_cast<EncryptIdFileFn>(cipher.module_.Symbol(kEncryptIdFileSymbol));
    cipher.decrypt_ = reinterpret_cast<DecryptIdFileFn>(cipher.module_.Symbol(kDecryptIdFileSymbol));
    return cipher;
}

bool IdFileCipher::EncryptIDFile(const char* path, const char* tag, const char* user,
                                 const char* authPassword, const char* privPassword, int32_t* authProtocol,
                                 int32_t* privProtocol, int32_t* reserved) const {
    // The null test comes first, so a missing function yields false. Any nonzero byte from the
    // module becomes true.
    return encrypt_ &&
           encrypt_(path, tag, user, authPassword, privPassword, authProtocol, privProtocol, reserved);
}

bool IdFileCipher::DecryptIDFile(const char* path, char* tag, char* user, char* authPassword,
                                 char* privPassword, int32_t* authProtocol, int32_t* privProtocol) const {
    return decrypt_ && decrypt_(path, tag, user, authPassword, privPassword, authProtocol, privProtocol);
}

bool IdFileCipher::Encrypt(const std::string& path, const IdFileItems& items) const {
    if (HasZeroByte(path) || HasZeroByte(items.tag) || HasZeroByte(items.user) ||
        HasZeroByte(items.authPassword) || HasZeroByte(items.privPassword))
        return false;
    // The module takes pointers to non-const numbers, so it gets local copies and the caller's
    // items cannot change.
    int32_t authProtocol = items.authProtocol;
    int32_t privProtocol = items.privProtocol;
    int32_t reserved = 0;
    return EncryptIDFile(path.c_str(), items.tag.c_str(), items.user.c_str(), items.authPassword.c_str(),
                         items.privPassword.c_str(), &authProtocol, &privProtocol, &reserved);
}

std::optional<IdFileItems> IdFileCipher::Decrypt(const std::string& path) const {
    // These buffers wipe themselves on both return paths, failure included.
    TextBuffer tag, user, authPassword, privPassword;
    int32_t authProtocol = 0;
    int32_t privProtocol = 0;
    if (!DecryptIDFile(path.c_str(), tag.data(), user.data(), authPassword.data(), privPassword.data(),
                       &authProtocol, &privProtocol))
        return std::nullopt;
    // Built in place so that the passwords go straight from the buffers into the result. The
    // default tag is overwritten too, even by an empty one.
    std::optional<IdFileItems> items(std::in_place);
    tag.CopyTo(items->tag);
    user.CopyTo(items->user);
    authPassword.CopyTo(items->authPassword);
    privPassword.CopyTo(items->privPassword);
    items->authProtocol = authProtocol;
    items->privProtocol = privProtocol;
    return items;
}

bool EncryptIDFile(const caller::Caller& caller, const char* path, const char* tag, const char* user,
                   const char* authPassword, const char* privPassword, int32_t* authProtocol,
                   int32_t* privProtocol, int32_t* reserved) {
    return IdFileCipher::Load(caller).EncryptIDFile(path, tag, user, authPassword, privPassword, authProtocol,
                                                    privProtocol, reserved);
}

bool DecryptIDFile(const caller::Caller& caller, const char* path, char* tag, char* user, char* authPassword,
                   char* privPassword, int32_t* authProtocol, int32_t* privProtocol) {
    return IdFileCipher::Load(caller).DecryptIDFile(path, tag, user, authPassword, privPassword, authProtocol,
                                                    privProtocol);
}

bool EncryptIdFile(const caller::Caller& caller, const std::string& path, const IdFileItems& items) {
    return IdFileCipher::Load(caller).Encrypt(path, items);
}

std::optional<IdFileItems> DecryptIdFile(const caller::Caller& caller, const std::string& path) {
    return IdFileCipher::Load(caller).Decrypt(path);
}

// The encrypt functions only return false and show nothing; a caller that wants the user told must
// call this itself.
void ReportIdFileNotGenerated(void* owner) {
    platform::ShowMessageBox(owner, kIdFileNotGeneratedText, kIdFileNotGeneratedCaption,
                             platform::kMbOk | platform::kMbIconError);
}

}  // namespace store
