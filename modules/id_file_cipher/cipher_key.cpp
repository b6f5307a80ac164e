/*
 * Loads the key from its file, creating the file on first use if the caller allows it. LoadKey
 * tries to read first, and after a creation it reads again instead of using the bytes just
 * generated. Processes that start together thus end up with the one key that was linked into
 * place.
 */
#include "cipher_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"
#include "platform/user_paths.h"

namespace id_file_cipher {

namespace {

bool ReadKeyFile(const std::string& path, SecureBuffer& key) {
    const int fd = OpenKeyFile(path);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && JudgeKeyFile(info, ::geteuid()) == KeyFileVerdict::Accepted;
    size_t total = 0;
    while (ok && total < kKeySize) {
        const ssize_t got = ::read(fd, key.data() + total, kKeySize - total);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before kKeySize bytes, so a short key is refused.
        if (got <= 0)
            ok = false;
        else
            total += static_cast<size_t>(got);
    }
    ::close(fd);
    // Wipes a partly read key, so a failed call leaves no key bytes behind.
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
    // EEXIST counts as success, since another process's key is then in place.
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(temporary.c_str());
    if (ok) SyncFolder(folder);
    return ok;
}

}  // namespace

bool LoadKey(bool createIfMissing, SecureBuffer& key) {
    if (!key || key.size() != kKeySize) return false;
    const KeyFileLocation location = LocateKeyFile();
    if (ReadKeyFile(location.path, key)) return true;
    // A configured location is only read, never filled with a new key.
    if (!createIfMissing || location.configured) return false;
    struct stat info {};
    // Because lstat does not follow links, even a dangling symbolic link counts as present.
    if (::lstat(location.path.c_str(), &info) == 0 || errno != ENOENT) return false;  // there, but unusable
    return CreateKeyFile(location.path) && ReadKeyFile(location.path, key);
}

}  // namespace id_file_cipher
