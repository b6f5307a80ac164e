// The ID-file cipher module as the library uses it. SNMPv3 user ID files are
// written and read by a separate module, loaded at run time, whose two
// functions are resolved by name:
//
//   uint8_t EncryptIDFile(path, tag, user, authPassword, privPassword,
//                         int32_t* authProtocol, int32_t* privProtocol,
//                         int32_t* reserved)   // reserved: 0, never read
//   uint8_t DecryptIDFile(path, char* tag, char* user, char* authPassword,
//                         char* privPassword, int32_t* authProtocol,
//                         int32_t* privProtocol)
//
// Both return nonzero on success. DecryptIDFile writes at most
// kIdFileTextLimit bytes, terminator included, into each text buffer and
// fills nothing when it fails.
//
// The module's file name comes from the language library: for a configured
// caller the string whose id the configuration keeps under
// the generic resource id "BLOWFISH", for every other caller string 224.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "caller/caller.h"
#include "platform/module_loader.h"

namespace store {

inline constexpr const char* kEncryptIdFileSymbol = "EncryptIDFile";
inline constexpr const char* kDecryptIdFileSymbol = "DecryptIDFile";
inline constexpr const char* kCipherModuleResource = "BLOWFISH";
inline constexpr unsigned kCipherModuleStringId = 224;
// Longest module name read from the language library, terminator excluded.
inline constexpr int kCipherModuleNameLimit = 255;

// Bytes the module writes into one text buffer at most, terminator included;
// readers pass zero-filled buffers of 255 to 260 bytes.
inline constexpr size_t kIdFileTextLimit = 255;
// The tag that the SNMP settings write.
inline constexpr const char* kDefaultIdFileTag = "MFP";

inline constexpr const char* kIdFileNotGeneratedText = "Unable to Generate IDFIle";
inline constexpr const char* kIdFileNotGeneratedCaption = "Error";

using EncryptIdFileFn = uint8_t (*)(const char* path, const char* tag, const char* user,
                                    const char* authPassword, const char* privPassword, int32_t* authProtocol,
                                    int32_t* privProtocol, int32_t* reserved);
using DecryptIdFileFn = uint8_t (*)(const char* path, char* tag, char* user, char* authPassword,
                                    char* privPassword, int32_t* authProtocol, int32_t* privProtocol);

// Overwrites a secret text with zeros, over all the memory the string holds,
// and empties it.
void WipeSecret(std::string& text);

// The six items of an ID file. The passwords are wiped when the object goes
// away or is assigned over.
struct IdFileItems {
    std::string tag = kDefaultIdFileTag;
    std::string user;
    std::string authPassword;
    std::string privPassword;
    int32_t authProtocol = 0;
    int32_t privProtocol = 0;

    IdFileItems() = default;
    IdFileItems(const IdFileItems& other) = default;
    IdFileItems(IdFileItems&& other) noexcept;
    IdFileItems& operator=(const IdFileItems& other);
    IdFileItems& operator=(IdFileItems&& other) noexcept;
    ~IdFileItems();

    void WipePasswords();
};

// The cipher module's file name for `caller`; nullopt when the
// language library does not load, a configured caller's configuration has no
// "BLOWFISH" id, or the string is empty.
std::optional<std::string> CipherModuleName(const caller::Caller& caller);

// The cipher module, loaded and kept until the object goes away (the SNMP
// settings dialog holds it while it is open). A module that did not load, or
// lacks a function, fails that function's calls.
class IdFileCipher {
public:
    IdFileCipher() = default;

    // The module for `caller` (CipherModuleName).
    static IdFileCipher Load(const caller::Caller& caller);
    // The module file `name`, by the module search.
    static IdFileCipher LoadFile(std::string_view name);

    bool loaded() const { return static_cast<bool>(module_); }
    bool canEncrypt() const { return encrypt_ != nullptr; }
    bool canDecrypt() const { return decrypt_ != nullptr; }
    // The path the module was loaded from.
    const std::string& path() const { return module_.path(); }

    // The module's functions as they are.
    bool EncryptIDFile(const char* path, const char* tag, const char* user, const char* authPassword,
                       const char* privPassword, int32_t* authProtocol, int32_t* privProtocol,
                       int32_t* reserved) const;
    bool DecryptIDFile(const char* path, char* tag, char* user, char* authPassword, char* privPassword,
                       int32_t* authProtocol, int32_t* privProtocol) const;

    // Writes `items` to `path`; false also for a text with a zero byte in it,
    // which the module's form could not carry whole.
    bool Encrypt(const std::string& path, const IdFileItems& items) const;
    // The items of `path`, or nullopt when the file does not decrypt.
    std::optional<IdFileItems> Decrypt(const std::string& path) const;

private:
    platform::LoadedModule module_;
    EncryptIdFileFn encrypt_ = nullptr;
    DecryptIdFileFn decrypt_ = nullptr;
};

// Single calls: each loads the language library and the module, calls the
// function and frees the module again.
bool EncryptIDFile(const caller::Caller& caller, const char* path, const char* tag, const char* user,
                   const char* authPassword, const char* privPassword, int32_t* authProtocol,
                   int32_t* privProtocol, int32_t* reserved);
bool DecryptIDFile(const caller::Caller& caller, const char* path, char* tag, char* user, char* authPassword,
                   char* privPassword, int32_t* authProtocol, int32_t* privProtocol);
bool EncryptIdFile(const caller::Caller& caller, const std::string& path, const IdFileItems& items);
std::optional<IdFileItems> DecryptIdFile(const caller::Caller& caller, const std::string& path);

// "Unable to Generate IDFIle", caption "Error", error icon: the report of a
// failed EncryptIDFile.
void ReportIdFileNotGenerated(void* owner = nullptr);

}  // namespace store
