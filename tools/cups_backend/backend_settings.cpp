/*
 * Turns settings text into a BackendSettings and fetches that text from disk. LoadBackendSettings
 * chooses the path, LoadBackendSettingsFile reads the bytes up to a size limit, and
 * ParseBackendSettings splits them into lines and passes each pair to Apply. A failure at any
 * stage comes back as an empty optional with the reason in `error`, which is left untouched on
 * success. Parsing stops at the first fault, so no partly filled settings get out.
 */
#include "backend_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace cups_backend {

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// The result is a view into the caller's text, so it lives no longer than that text. Stripping
// '\r' lets files with CRLF line ends parse.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<long> WholeNumber(std::string_view text, long min, long max) {
    long value = 0;
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the `end` test is what rejects
    // "10s"; a number too large for long arrives as an error in `rc`.
    if (rc != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// Applies one `key = value`; an empty text on success, else why not.
std::string Apply(std::string_view key, std::string_view value, BackendSettings& settings) {
    if (key == "config") {
        // front() needs a non-empty value; ParseBackendSettings refuses empty ones before it calls
        // Apply.
        if (value.front() != '/') return "config must be an absolute path";
        settings.configPath = std::string(value);
        return {};
    }
    if (key == "caller-mode") {
        const std::optional<long> mode = WholeNumber(value, 0, 999);
        if (!mode || (*mode != 141 && *mode != 163)) return "caller-mode must be 141 or 163";
        settings.callerMode = static_cast<int32_t>(*mode);
        return {};
    }
    if (key == "timeout") {
        const std::optional<long> seconds = WholeNumber(value, kMinRunTimeout, kMaxRunTimeout);
        if (!seconds)
            return "timeout must be " + std::to_string(kMinRunTimeout) + " to " +
                   std::to_string(kMaxRunTimeout) + " seconds";
        settings.timeoutSeconds = static_cast<int>(*seconds);
        return {};
    }
    return "unknown key '" + std::string(key) + "' (known: config, caller-mode, timeout)";
}

}  // namespace

std::optional<BackendSettings> ParseBackendSettings(std::string_view text, const std::string& source,
                                                    std::string& error) {
    BackendSettings settings;
    bool seen[3] = {};  // config, caller-mode, timeout
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // Without a final newline `end` is npos, and npos + 1 would wrap to 0, remove nothing and
        // loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before the skip below, so blank and comment lines keep the reported number in
        // step with the file.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
        if (line.find('\0') != std::string_view::npos) {
            error = where + "a NUL byte";
            return std::nullopt;
        }
        // Only the first '=' splits, so "config = /a=b" gives the value "/a=b".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected 'key = value'";
            return std::nullopt;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (value.empty()) {
            error = where + "'" + std::string(key) + "' has no value";
            return std::nullopt;
        }
        if (std::string why = Apply(key, value, settings); !why.empty()) {
            error = where + why;
            return std::nullopt;
        }
        // Index 2 can stand for timeout because Apply has already refused unknown keys. A new key
        // needs its own index here and a larger `seen`.
        const size_t index = key == "config" ? 0 : key == "caller-mode" ? 1 : 2;
        if (seen[index]) {
            error = where + "'" + std::string(key) + "' is set twice";
            return std::nullopt;
        }
        seen[index] = true;
        // Checked after each pair, so the message names the line of whichever key came second.
        if (seen[0] && seen[1]) {
            error = where + "config and caller-mode exclude each other";
            return std::nullopt;
        }
    }
    return settings;
}

std::optional<BackendSettings> LoadBackendSettingsFile(const std::string& path, bool mayBeMissing,
                                                       std::string& error) {
    // Without blocking: a FIFO named here must not hold the backend.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file gives the defaults; one that exists but may not be opened is an
        // error even where `mayBeMissing` is true.
        if (errno == ENOENT && mayBeMissing) return BackendSettings{};
        error = "cannot read the settings file '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the file checked is the file read.
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    int readError = 0;
    if (regular) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) readError = errno;
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
            // Stops at most one buffer past the limit: a file of exactly 65536 bytes is accepted,
            // and one more byte is enough to be refused below.
            if (text.size() > kMaxSettingsBytes) break;
        }
    }
    ::close(fd);
    if (!regular || readError || text.size() > kMaxSettingsBytes) {
        error = "cannot read the settings file '" + path + "': " +
                (!regular    ? "not a regular file"
                 : readError ? std::strerror(readError)
                             : "larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
        return std::nullopt;
    }
    return ParseBackendSettings(text, path, error);
}

std::optional<BackendSettings> LoadBackendSettings(std::string& error) {
    const char* named = std::getenv(kSettingsFileVariable);
    // A variable set to an empty text counts as unset.
    if (named && *named) return LoadBackendSettingsFile(named, false, error);
    return LoadBackendSettingsFile(kDefaultSettingsFile, true, error);
}

}  // namespace cups_backend
