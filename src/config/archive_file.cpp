#include "config/archive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"
#include "platform/bounded_lock.h"
#include "platform/file_descriptor.h"

namespace LDDM {

namespace {

using platform::FileDescriptor;
using Clock = std::chrono::steady_clock;
using Status = ArchiveFileStatus;

std::atomic<int64_t> lockWaitMs{kDefaultArchiveLockWait.count()};

ArchiveFileOutcome Outcome(Status status, int error = 0) {
    ArchiveFileOutcome outcome;
    outcome.status = status;
    outcome.error = error;
    return outcome;
}

ArchiveFileOutcome TooLarge(const struct stat& info) {
    ArchiveFileOutcome outcome = Outcome(Status::TooLarge);
    outcome.size = static_cast<uint64_t>(info.st_size);
    return outcome;
}

// Opens a regular file for reading; special files are refused without
// blocking on them (O_NONBLOCK is cleared again for the reads).
ArchiveFileOutcome OpenRegular(const std::string& path, FileDescriptor& file, struct stat& info) {
    file.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return Outcome(Status::CannotOpen, errno);
    if (!S_ISREG(info.st_mode)) return Outcome(Status::NotRegularFile);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Outcome(Status::CannotOpen, errno);
    return {};
}

// Takes `operation` on `fd`, or gives up as busy at `deadline`.
ArchiveFileOutcome LockBy(int fd, int operation, Clock::time_point deadline) {
    const int error = platform::LockUntil(fd, operation, deadline);
    if (error == 0) return {};
    return error == EWOULDBLOCK ? Outcome(Status::Busy) : Outcome(Status::CannotOpen, error);
}

ArchiveFileOutcome RunArchive(CArchive& archive, const std::function<void(CArchive&)>& serialize) {
    try {
        serialize(archive);
        archive.Close();
        return {};
    } catch (const ArchiveException& failure) {
        switch (failure.cause()) {
            case ArchiveException::Cause::EndOfFile:
                return Outcome(Status::NotAnArchive);
            case ArchiveException::Cause::ReadError:
                return Outcome(Status::ReadFailed);
            case ArchiveException::Cause::WriteError:
                return Outcome(Status::WriteFailed);
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Memory for a count or a length ran out: no complete archive asks that.
    return Outcome(archive.IsLoading() ? Status::NotAnArchive : Status::WriteFailed, ENOMEM);
}

// No lock: a store renames a complete new file into place, so the open file
// is the old archive or the new one, whole either way. A lock would let any
// account that may read the file keep every load waiting and failing.
ArchiveFileOutcome Load(const std::string& path, const std::function<void(CArchive&)>& serialize) {
    FileDescriptor file;
    struct stat info {};
    if (ArchiveFileOutcome opened = OpenRegular(path, file, info); opened.result() != 0) return opened;
    if (static_cast<uint64_t>(info.st_size) > kMaxArchiveBytes) return TooLarge(info);  // refused unread
    CArchive archive(file.get(), CArchive::load, static_cast<uint64_t>(info.st_size));
    return RunArchive(archive, serialize);
}

ArchiveFileOutcome Store(const std::string& requested, const std::function<void(CArchive&)>& serialize) {
    std::string path = requested;
    mode_t mode = 0666;
    FileDescriptor existing;  // its exclusive lock lasts until the new file is in place
    struct stat info {};
    if (::access(requested.c_str(), F_OK) == 0) {
        if (ArchiveFileOutcome opened = OpenRegular(requested, existing, info); opened.result() != 0)
            return opened;
        if (ArchiveFileOutcome locked = LockBy(existing.get(), LOCK_EX, Clock::now() + ArchiveLockWait());
            locked.result() != 0)
            return locked;
        mode = info.st_mode & 07777;
        if (char* resolved = ::realpath(requested.c_str(), nullptr)) {
            path = resolved;  // replace the file a link points to, not the link
            std::free(resolved);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    ArchiveFileOutcome outcome;
    const platform::AtomicWriteResult written = platform::WriteFileAtomically(path, mode, [&](int fd) {
        CArchive archive(fd, CArchive::store, 0);
        outcome = RunArchive(archive, serialize);
        return outcome.result() == 0 ? 0 : ECANCELED;
    });
    if (outcome.result() == 0 && !written) outcome = Outcome(Status::WriteFailed, written.error);
    return outcome;
}

}  // namespace

void SetArchiveLockWait(std::chrono::milliseconds wait) {
    lockWaitMs.store(std::max<int64_t>(wait.count(), 0));
}

std::chrono::milliseconds ArchiveLockWait() {
    return std::chrono::milliseconds(lockWaitMs.load());
}

std::string DescribeArchiveFileOutcome(const ArchiveFileOutcome& outcome) {
    switch (outcome.status) {
        case Status::Done:
            return "";
        case Status::CannotOpen:
            return std::strerror(outcome.error);
        case Status::NotRegularFile:
            return "not a regular file";
        case Status::TooLarge:
            return "the file has " + std::to_string(outcome.size) +
                   " bytes; a configuration archive may have at most " + std::to_string(kMaxArchiveBytes) +
                   " bytes (" + std::to_string(kMaxArchiveBytes >> 20) + " MiB)";
        case Status::Busy: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g",
                          static_cast<double>(ArchiveLockWait().count()) / 1000);
            return std::string("busy: another program held the file locked for ") + seconds + " s";
        }
        case Status::NotAnArchive:
            return "not a complete configuration archive";
        case Status::ReadFailed:
            return "the file could not be read";
        case Status::WriteFailed:
            return outcome.error ? std::strerror(outcome.error) : "the write failed";
    }
    return "";
}

ArchiveFileOutcome SerializeArchiveFile(const char* path, CArchive::Mode mode,
                                        const std::function<void(CArchive&)>& serialize) {
    if (!path || !*path) return Outcome(Status::CannotOpen, ENOENT);
    try {
        return mode == CArchive::load ? Load(path, serialize) : Store(path, serialize);
    } catch (const std::bad_alloc&) {
        return Outcome(Status::CannotOpen, ENOMEM);  // not even the file's name could be had
    }
}

}  // namespace LDDM
