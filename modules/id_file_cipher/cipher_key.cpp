#include "cipher_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"
#include "platform/registry.h"
#include "platform/user_paths.h"
#include "platform/win32_errors.h"

namespace id_file_cipher {

namespace {

std::string ConfiguredKeyFile() {
    platform::RegistryKey key;
    platform::RegistryValue value;
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kKeySettingKey,
                                    platform::RegistryAccess::Read, key) != platform::win32::kErrorSuccess ||
        key.GetValue(kKeySettingValue, value) != platform::win32::kErrorSuccess ||
        value.type != platform::kRegSz)
        return "";
    std::string text(value.data.begin(), value.data.end());
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return FileSystemPath(text.c_str());
}

bool AcceptableKeyFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(kKeySize) &&
           (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IRWXO)) == 0;
}

bool ReadKeyFile(const std::string& path, SecureBuffer& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && AcceptableKeyFile(info);
    size_t total = 0;
    while (ok && total < kKeySize) {
        const ssize_t got = ::read(fd, key.data() + total, kKeySize - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            ok = false;
        else
            total += static_cast<size_t>(got);
    }
    ::close(fd);
    if (!ok) sodium_memzero(key.data(), key.size());
    return ok;
}

// Writes a fresh key under a temporary name and links it into place: the link
// fails when another process got there first, and a key file that exists is
// always complete.
bool CreateKeyFile(const std::string& path) {
    const std::string folder = platform::ParentFolder(path);
    if (!platform::MakeDirectories(folder, 0700)) return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    SecureBuffer fresh(kKeySize);
    bool ok = static_cast<bool>(fresh) && ::fchmod(fd, 0600) == 0;
    if (ok) {
        crypto_aead_xchacha20poly1305_ietf_keygen(fresh.data());
        ok = ::write(fd, fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(temporary.c_str());
    if (ok) SyncFolder(folder);
    return ok;
}

}  // namespace

std::string DefaultKeyFilePath() {
    return platform::UserConfigFolder() + "/discovery/IdFileCipher.key";
}

KeyFileLocation LocateKeyFile() {
    if (std::string configured = ConfiguredKeyFile(); !configured.empty()) return {configured, true};
    return {DefaultKeyFilePath(), false};
}

bool LoadKey(bool createIfMissing, SecureBuffer& key) {
    if (!key || key.size() != kKeySize) return false;
    const KeyFileLocation location = LocateKeyFile();
    if (ReadKeyFile(location.path, key)) return true;
    if (!createIfMissing || location.configured) return false;
    struct stat info {};
    if (::lstat(location.path.c_str(), &info) == 0 || errno != ENOENT) return false;  // there, but unusable
    return CreateKeyFile(location.path) && ReadKeyFile(location.path, key);
}

}  // namespace id_file_cipher
