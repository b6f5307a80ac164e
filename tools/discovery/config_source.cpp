#include "config_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "config/discovery_module.h"
#include "config/xml_reader.h"

namespace tool {

namespace {

// Closes the descriptor it was given when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens without blocking, so that a pipe or a device is never waited on.
int OpenForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

enum class Encoding { Bytes, Utf16Le, Utf16Be };

bool IsXmlSpace(uint32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the file's leading characters until the first one that is not
// white space, and says whether it is '<'; never more than a document may
// have (kMaxXmlSourceBytes), so a huge file of white space is not read to
// its end.
bool StartsWithMarkup(int fd) {
    uint64_t scanned = 0;
    Encoding encoding = Encoding::Bytes;
    bool atStart = true;
    uint8_t pending = 0;  // first byte of a 16-bit unit split between reads
    bool hasPending = false;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        scanned += static_cast<uint64_t>(got);
        if (scanned > LDDM::kMaxXmlSourceBytes) return false;  // too large for either form
        std::string_view bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
        if (atStart) {
            atStart = false;
            // A byte-order mark split across reads is not expected: the
            // first read of a regular file returns at least three bytes
            // when the file has them.
            if (bytes.starts_with("\xEF\xBB\xBF")) {
                bytes.remove_prefix(3);
            } else if (bytes.starts_with("\xFF\xFE")) {
                encoding = Encoding::Utf16Le;
                bytes.remove_prefix(2);
            } else if (bytes.starts_with("\xFE\xFF")) {
                encoding = Encoding::Utf16Be;
                bytes.remove_prefix(2);
            }
        }
        for (const char byte : bytes) {
            const auto b = static_cast<uint8_t>(byte);
            uint32_t c = b;
            if (encoding != Encoding::Bytes) {
                if (!hasPending) {
                    pending = b;
                    hasPending = true;
                    continue;
                }
                hasPending = false;
                c = encoding == Encoding::Utf16Le ? (uint32_t{b} << 8 | pending)
                                                  : (uint32_t{pending} << 8 | b);
            }
            if (!IsXmlSpace(c)) return c == '<';
        }
    }
}

}  // namespace

bool LooksLikeXmlDocument(const std::string& path) {
    const FileHandle file(OpenForReading(path));
    return file.get() >= 0 && IsRegularFile(file.get()) && StartsWithMarkup(file.get());
}

std::string LoadXmlConfiguration(LDDM::CDiscoveryModule& model, const std::string& path) {
    const LDDM::XmlLoadOutcome outcome = LDDM::LoadModuleFromXml(model, path.c_str());
    if (outcome.result == 0) return "";
    // A COM-level failure shows no box, so its description is the message;
    // otherwise the box has been shown and the detail says why.
    if (outcome.comError != 0) return outcome.message;
    if (!outcome.detail.empty()) return outcome.detail;
    return "not a complete discovery configuration document";
}

// The load's own outcome says why, so a file that is no archive is told from
// one that another program held locked.
std::string LoadArchiveConfiguration(LDDM::CDiscoveryModule& model, const std::string& path) {
    if (model.LoadArchive(path.c_str()) == 0) return "";
    return LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome());
}

std::string LoadConfiguration(LDDM::CDiscoveryModule& model, const std::string& path) {
    return LooksLikeXmlDocument(path) ? LoadXmlConfiguration(model, path)
                                      : LoadArchiveConfiguration(model, path);
}

}  // namespace tool
