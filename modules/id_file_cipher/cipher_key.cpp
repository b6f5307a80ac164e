/*
 * Fills a caller's buffer with the cipher key from its key file and, when asked, creates that file
 * first. LoadKey tries to read, creates a key only where nothing exists at an unconfigured
 * location, and then reads again. The second read applies the same checks to the new file and
 * picks up the winner's key when two processes create one at once.
 */
#include "cipher_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/user_paths.h"

namespace id_file_cipher {

namespace {

// The checks use the open descriptor, so the file judged is the file read. A file that ends before
// kKeySize bytes fails, and any failure wipes the partly filled buffer.
bool ReadKeyFile(const std::string& path, SecureBuffer& key) {
    const int fd = OpenKeyFile(path);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && JudgeKeyFile(info, ::geteuid()) == KeyFileVerdict::Accepted;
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

// Writes a fresh key and links it into place: the link fails when another
// process got there first, and a key file that exists is always complete.
bool CreateKeyFile(const std::string& path) {
    if (!platform::MakeDirectories(platform::ParentFolder(path), 0700)) return false;
    SecureBuffer fresh(kKeySize);
    if (!fresh) return false;
    crypto_aead_xchacha20poly1305_ietf_keygen(fresh.data());
    const std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), kKeySize);
    const platform::AtomicWriteResult written =
        platform::WriteFileAtomically(path, bytes, 0600, platform::AtomicPlacement::CreateNew);
    // EEXIST counts as success because another process has placed its key.
    return written || written.error == EEXIST;
}

}  // namespace

bool LoadKey(bool createIfMissing, SecureBuffer& key) {
    if (!key || key.size() != kKeySize) return false;
    const KeyFileLocation location = LocateKeyFile();
    if (ReadKeyFile(location.path, key)) return true;
    if (!createIfMissing || location.configured) return false;
    struct stat info {};
    // lstat does not follow links, so even a dangling link counts as present and is not replaced.
    if (::lstat(location.path.c_str(), &info) == 0 || errno != ENOENT) return false;  // there, but unusable
    return CreateKeyFile(location.path) && ReadKeyFile(location.path, key);
}

}  // namespace id_file_cipher
