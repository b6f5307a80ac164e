#include "platform/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime_folder.h"

namespace platform {

namespace {

using win32::kErrorAlreadyExists;
using win32::kErrorSuccess;

constexpr std::string_view kSuffix = ".event";

bool KeptAsWritten(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An open file description's lock (F_OFD_*): two descriptions conflict even
// in one process, and closing one never drops the lock of another, unlike
// the per-process locks of F_SETLK.
bool LockWholeFile(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

std::string EventFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string file;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsWritten(byte)) {
            file += c;
        } else {
            file += '%';
            file += kHex[byte >> 4];
            file += kHex[byte & 0xF];
        }
    }
    file += kSuffix;
    return file;
}

NamedEvent NamedEvent::Create(std::string_view name) {
    if (name.empty()) return NamedEvent(FileDescriptor(), kErrorSuccess);
    // A name too long for a file name fails with ENAMETOOLONG, the
    // ERROR_FILENAME_EXCED_RANGE of Windows; it is never shortened into one
    // that another name could share.
    const std::string file = EventFileName(name);

    // A failed call on the lock file, as errno tells.
    const auto failedOn = [&file] {
        const int cause = errno;
        return Failed(win32::ErrorFromErrno(cause), "the lock file " + file + ": " + std::strerror(cause));
    };
    FileDescriptor folder;
    std::string why;
    if (const uint32_t error = OpenRuntimeFolder(folder, why); error != kErrorSuccess)
        return Failed(error, "no private runtime folder (" + why + ")");
    FileDescriptor lock(
        ::openat(folder.get(), file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) return failedOn();
    struct stat info {};
    if (::fstat(lock.get(), &info) != 0) return failedOn();
    if (!S_ISREG(info.st_mode))
        return Failed(win32::kErrorAccessDenied, "the lock file " + file + " is no plain file");

    // The file is never removed: a holder that opened it just before a
    // removal would lock a file that the next creator no longer sees.
    if (LockWholeFile(lock.get(), F_WRLCK, false)) {
        // Nobody else holds it. A write lock turns into a read lock in one
        // step, so no other creator can take it exclusively in between.
        if (!LockWholeFile(lock.get(), F_RDLCK, false)) return failedOn();
        return NamedEvent(std::move(lock), kErrorSuccess);
    }
    if (errno != EAGAIN && errno != EACCES) return failedOn();
    // Held already. A creator holds its write lock only for the two calls
    // above, so this wait is short.
    if (!LockWholeFile(lock.get(), F_RDLCK, true)) return failedOn();
    return NamedEvent(std::move(lock), kErrorAlreadyExists);
}

NamedEvent NamedEvent::Failed(uint32_t error, std::string why) {
    NamedEvent failed;
    failed.error_ = error;
    failed.why_ = std::move(why);
    return failed;
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : lock_(std::move(other.lock_)),
      valid_(std::exchange(other.valid_, false)),
      error_(other.error_),
      why_(std::move(other.why_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        lock_ = std::move(other.lock_);
        valid_ = std::exchange(other.valid_, false);
        error_ = other.error_;
        why_ = std::move(other.why_);
    }
    return *this;
}

void NamedEvent::Close() {
    lock_.Reset();
    valid_ = false;
}

}  // namespace platform
