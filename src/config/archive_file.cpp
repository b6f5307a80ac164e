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
#include <thread>

#include "platform/atomic_file.h"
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

// Takes `operation` (LOCK_SH or LOCK_EX) on `fd`, or gives up as busy at
// `deadline`. flock has no timed form: bounding a blocking flock would take
// an alarm signal, which is process-wide (it would take SIGALRM from the
// host program and may land on any of its threads), or a helper thread,
// which could not be called back once it blocks. So the lock is polled
// without blocking, first after 1 ms and then at doubling pauses of at most
// 20 ms: a reader starts at most 20 ms after the writer lets go, and a
// whole 5-second wait costs some 250 wake-ups.
ArchiveFileOutcome LockBy(int fd, int operation, Clock::time_point deadline) {
    constexpr std::chrono::milliseconds kLongestPause{20};
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Outcome(Status::CannotOpen, errno);
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return Outcome(Status::Busy);
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Whether `path` no longer names the file that `info` describes: a writer
// renamed its new file over it.
bool Replaced(const std::string& path, const struct stat& info) {
    struct stat current {};
    return ::stat(path.c_str(), &current) != 0 || current.st_dev != info.st_dev ||
           current.st_ino != info.st_ino;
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

ArchiveFileOutcome Load(const std::string& path, const std::function<void(CArchive&)>& serialize) {
    const Clock::time_point deadline = Clock::now() + ArchiveLockWait();
    FileDescriptor file;
    struct stat info {};
    for (bool reopened = false;; reopened = true) {
        if (ArchiveFileOutcome opened = OpenRegular(path, file, info); opened.result() != 0) return opened;
        // Refused before it is waited on or read.
        if (static_cast<uint64_t>(info.st_size) > kMaxArchiveBytes) return TooLarge(info);
        if (ArchiveFileOutcome locked = LockBy(file.get(), LOCK_SH, deadline); locked.result() != 0)
            return locked;
        // A writer that changes the file in place may have changed its size.
        if (::fstat(file.get(), &info) != 0) return Outcome(Status::CannotOpen, errno);
        if (static_cast<uint64_t>(info.st_size) > kMaxArchiveBytes) return TooLarge(info);
        // A writer that replaced the file while this one waited: read the new
        // one. The old one is complete too, so one more writer replacing it
        // again meanwhile does not make the reader chase it.
        if (reopened || !Replaced(path, info)) break;
    }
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
