#include "platform/trace_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace platform {

namespace {

// Traces name devices and paths, so a trace file is the user's alone. An
// existing file of the user's is closed to everyone else; one of another
// account that others may read is refused, as its mode is not ours to
// change. Returns whether `fd` may take traces.
bool MakePrivate(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) return true;
    if (info.st_uid == ::geteuid() && ::fchmod(fd, 0600) == 0) return true;
    std::fprintf(stderr,
                 "%s: the trace file %s may be read by other users and cannot be made private; "
                 "tracing is off\n",
                 kTraceTag, path.c_str());
    return false;
}

// The sink's descriptor, or -1 when the trace is off. A file stays open for
// the life of the process: closing it at exit would let a trace from a later
// destructor land in whatever file reused the number.
int OpenSink() {
    const std::optional<std::string> target = GetEnvironmentVariable(kTraceVariable);
    if (!target || target->empty()) return -1;
    if (*target == kTraceToStandardError) return STDERR_FILENO;
    int fd = -1;
    // O_NONBLOCK stays on: a named pipe without a reader cannot hold the host
    // up in open(), and one whose reader stops reading drops lines instead of
    // blocking the write. It changes nothing for a regular file.
    do {
        fd = ::open(target->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && !MakePrivate(fd, *target)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The sink adopted from the library that loaded this copy of the code, or
// kNoAdoptedSink.
constexpr int kNoAdoptedSink = -2;
std::atomic<int> adoptedSink{kNoAdoptedSink};

int SinkDescriptor() {
    if (const int adopted = adoptedSink.load(); adopted != kNoAdoptedSink) return adopted;
    static const int fd = [] {
        const int savedErrno = errno;
        const int opened = OpenSink();
        errno = savedErrno;
        return opened;
    }();
    return fd;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of `text` cut to kTraceMessageLimit bytes at the start of a
// UTF-8 sequence. A sequence has at most three continuation bytes; a longer
// run is no UTF-8 and is cut at the limit. When `length` is over the limit,
// `text` holds at least the byte past it.
size_t CutLength(const char* text, size_t length) {
    if (length <= kTraceMessageLimit) return length;
    length = kTraceMessageLimit;
    for (int back = 0; back < 3 && IsContinuationByte(text[length]); ++back) --length;
    return length;
}

// Keeps every trace on its line.
void BlankControlCharacters(char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) text[i] = ' ';
    }
}

// "2026-12-24T04:10:00.123Z"
std::string UtcTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[96];  // room for any int the compiler can imagine
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

// One write, so that the line cannot mix with another writer's; a short
// write is not continued for the same reason. A full pipe refuses the line
// (EAGAIN) rather than wait: the trace is lost, never the host's time. Writing to a pipe whose reader
// went away raises SIGPIPE, which ends a process by default; the host must
// not die of a trace, so the signal is held back for this thread during the
// write and taken back unless it was pending before.
void WriteLine(int fd, const std::string& line) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0) return;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = 0;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE && !wasPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

int TraceSinkDescriptor() {
    return SinkDescriptor();
}

void AdoptTraceSink(int descriptor) {
    adoptedSink.store(descriptor < 0 ? -1 : descriptor);
}

bool TraceEnabled() {
    return SinkDescriptor() >= 0;
}

void TraceLog(const char* tag, const char* format, ...) {
    const int fd = SinkDescriptor();
    if (fd < 0 || !format) return;
    const int savedErrno = errno;

    // One byte past the limit shows whether the cut falls inside a sequence.
    char message[kTraceMessageLimit + 2];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t length = formatted < 0 ? 0 : static_cast<size_t>(formatted);
    if (length > sizeof message - 1) length = sizeof message - 1;
    length = CutLength(message, length);
    BlankControlCharacters(message, length);
    std::string cleanTag = tag ? tag : "";
    BlankControlCharacters(cleanTag.data(), cleanTag.size());

    std::string line = UtcTimestamp();
    line += ' ';
    line += std::to_string(::getpid());
    line += ' ';
    line += std::to_string(::gettid());
    line += ' ';
    line += cleanTag;
    line += ' ';
    line.append(message, length);
    line += '\n';
    WriteLine(fd, line);
    errno = savedErrno;
}

}  // namespace platform
