#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/bounded_lock.h"
#include "platform/environment.h"
#include "platform/file_descriptor.h"
#include "platform/text_encoding.h"
#include "platform/user_paths.h"

namespace platform {

namespace {

std::atomic<int64_t> lockWaitMs{kDefaultIniLockWait.count()};

std::chrono::steady_clock::time_point LockDeadline() {
    return std::chrono::steady_clock::now() + IniLockWait();
}

// ---------------------------------------------------------------------------
// Reading the text: one entry per line, with the byte range it covers so that
// an edit can keep every other byte of the file as it was.

enum class LineKind { Blank, Comment, Section, Key, Other };

struct IniLine {
    size_t begin = 0;         // first byte of the line
    size_t end = 0;           // one past its line break (or the end of the text)
    bool terminated = false;  // ends with '\n'
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, quotes still on
};

constexpr std::string_view kWhiteSpace = " \t\r\v\f";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

void Classify(std::string_view content, IniLine& line) {
    const std::string_view text = Trim(content);
    if (text.empty()) {
        line.kind = LineKind::Blank;
    } else if (text.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return;  // Other: not a header without its ']'
        line.kind = LineKind::Section;
        line.name = Trim(text.substr(1, close - 1));
    } else if (const size_t equals = text.find('='); equals != std::string_view::npos) {
        line.name = Trim(text.substr(0, equals));
        if (line.name.empty()) return;
        line.kind = LineKind::Key;
        line.value = Trim(text.substr(equals + 1));
    }
}

// The lines of `text`; the views point into it.
std::vector<IniLine> SplitLines(std::string_view text) {
    std::vector<IniLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        IniLine line;
        line.begin = at;
        const size_t newline = text.find('\n', at);
        line.terminated = newline != std::string_view::npos;
        line.end = line.terminated ? newline + 1 : text.size();
        Classify(text.substr(at, (line.terminated ? newline : text.size()) - at), line);
        lines.push_back(line);
        at = line.end;
    }
    return lines;
}

constexpr size_t kNone = static_cast<size_t>(-1);

// Index of the first header named `section`, or kNone.
size_t FindSection(const std::vector<IniLine>& lines, std::string_view section, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].kind == LineKind::Section && EqualsIgnoringCase(lines[i].name, section)) return i;
    return kNone;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<IniLine>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
    return i;
}

size_t FindKey(const std::vector<IniLine>& lines, size_t header, std::string_view key) {
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == LineKind::Key && EqualsIgnoringCase(lines[i].name, key)) return i;
    return kNone;
}

std::string_view WithoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::string> FindValue(const std::vector<IniLine>& lines, std::string_view section,
                                     std::string_view key) {
    const size_t header = FindSection(lines, Trim(section));
    if (header == kNone) return std::nullopt;
    const size_t line = FindKey(lines, header, Trim(key));
    if (line == kNone) return std::nullopt;
    return std::string(WithoutQuotes(lines[line].value));
}

// Names in the order of their first appearance; a repeated name is hidden by
// the first, so it is listed once.
void AddOnce(std::vector<std::string>& names, std::string_view name) {
    if (name.empty()) return;  // an empty name would end a zero-separated list early
    if (std::ranges::none_of(names,
                             [&](const std::string& known) { return EqualsIgnoringCase(known, name); }))
        names.emplace_back(name);
}

std::vector<std::string> SectionNames(const std::vector<IniLine>& lines) {
    std::vector<std::string> names;
    for (const IniLine& line : lines)
        if (line.kind == LineKind::Section) AddOnce(names, line.name);
    return names;
}

std::vector<std::string> KeyNames(const std::vector<IniLine>& lines, std::string_view section) {
    std::vector<std::string> names;
    const size_t header = FindSection(lines, Trim(section));
    if (header == kNone) return names;
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == LineKind::Key) AddOnce(names, lines[i].name);
    return names;
}

// ---------------------------------------------------------------------------
// Copies into caller buffers, cut as the Windows calls cut them (at a UTF-8
// character boundary, so that a cut never leaves half a character).

uint32_t CopyValue(std::string_view value, char* buffer, uint32_t size) {
    const size_t length = Utf8CutLength(value, size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    if (list.empty()) {  // two zeros as well, where they fit
        buffer[0] = '\0';
        if (size > 1) buffer[1] = '\0';
        return 0;
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    // Too long: as much as fits before two final zeros. The zeros fill the
    // rest of the buffer, so the list stays terminated wherever the cut fell.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t length = Utf8CutLength(list, size - 2);
    std::memcpy(buffer, list.data(), length);
    std::memset(buffer + length, 0, size - length);
    return size - 2;
}

// ---------------------------------------------------------------------------
// Edits of the text. Only the lines concerned change.

std::string Appended(std::string text, std::string_view lines) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += lines;
    return text;
}

std::string SetValue(const std::string& text, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::vector<IniLine> lines = SplitLines(text);
    const size_t header = FindSection(lines, section);
    if (header == kNone)
        return Appended(
            text, "[" + std::string(section) + "]\n" + std::string(key) + "=" + std::string(value) + "\n");

    if (const size_t found = FindKey(lines, header, key); found != kNone) {
        // The key keeps its spelling in the file; the rest of the line is new.
        const IniLine& line = lines[found];
        const std::string replacement =
            std::string(line.name) + "=" + std::string(value) + (line.terminated ? "\n" : "");
        return text.substr(0, line.begin) + replacement + text.substr(line.end);
    }

    // A new key goes after the last entry of its section, ahead of any blank
    // lines and comments that lead to the next header.
    size_t anchor = header;
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind != LineKind::Blank && lines[i].kind != LineKind::Comment) anchor = i;
    const IniLine& after = lines[anchor];
    const std::string entry = std::string(key) + "=" + std::string(value) + "\n";
    if (!after.terminated) return text + "\n" + entry;
    return text.substr(0, after.end) + entry + text.substr(after.end);
}

// Removes the given lines (indices in ascending order).
std::string WithoutLines(const std::string& text, const std::vector<IniLine>& lines,
                         const std::vector<size_t>& remove) {
    std::string result;
    size_t kept = 0;
    for (size_t index : remove) {
        result.append(text, kept, lines[index].begin - kept);
        kept = lines[index].end;
    }
    result.append(text, kept, std::string::npos);
    return result;
}

// Every entry of the key in the section that reads are answered from, so
// that the key reads as missing afterwards.
std::string DeleteKey(const std::string& text, std::string_view section, std::string_view key) {
    const std::vector<IniLine> lines = SplitLines(text);
    const size_t header = FindSection(lines, section);
    if (header == kNone) return text;
    std::vector<size_t> remove;
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == LineKind::Key && EqualsIgnoringCase(lines[i].name, key)) remove.push_back(i);
    return WithoutLines(text, lines, remove);
}

// Every section of the name, so that no later copy comes to light.
std::string DeleteSection(const std::string& text, std::string_view section) {
    const std::vector<IniLine> lines = SplitLines(text);
    std::vector<size_t> remove;
    for (size_t header = FindSection(lines, section); header != kNone;) {
        const size_t end = SectionEnd(lines, header);
        for (size_t i = header; i < end; ++i) remove.push_back(i);
        header = FindSection(lines, section, end);
    }
    return WithoutLines(text, lines, remove);
}

// Names and values that would read back as something else (or break the
// line structure) are refused rather than written.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool WritableSectionName(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && name.find(']') == std::string_view::npos;
}

bool WritableKeyName(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && name.find('=') == std::string_view::npos &&
           name.front() != ';' && name.front() != '[';
}

// ---------------------------------------------------------------------------
// Files.

// The whole file as it is now; a file that cannot be read reads as empty.
std::string ReadText(const std::string& path) {
    std::string text;
    FileDescriptor file(
        ::open(FileSystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO must not block
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !ReadAll(file.get(), text))
        return {};
    return text;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link is followed: the file it points to is rewritten, the link stays.
std::string ResolvedTarget(const std::string& path) {
    const std::string target = FileSystemPath(path);
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (!resolved) return target;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

using Edit = std::function<std::string(const std::string&)>;

// The writers of one folder take turns on an exclusive lock held on the
// folder itself. A lock on the file alone does not do under contention: each
// write renames a new file into place, so everyone who waited on the old one
// has to start over, and a writer can lose that race any number of times.
// The folder is never replaced, so whoever gets its lock goes straight on with
// the current file, and no lock file is needed. A folder that cannot be
// opened (one we may write to but not read) or locked (a file system without
// flock) leaves the writers to the file's own lock. False when someone held
// the folder's lock for the whole wait (errno EWOULDBLOCK).
bool LockFolder(const std::string& target, FileDescriptor& folder) {
    folder.Reset(::open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return true;
    const int error = LockUntil(folder.get(), LOCK_EX, LockDeadline());
    if (error == EWOULDBLOCK) {
        errno = error;
        return false;
    }
    if (error != 0) folder.Reset();
    return true;
}

// Read-modify-write of the whole file. Under the folder's lock the file is
// locked too, for writers that lock only the file (earlier builds, or where
// the folder could not be locked): after waiting for it, a writer checks that
// the path still names the file it locked (the holder may have renamed a new
// one into place) and starts over if not. A missing file is created by
// linking a finished temporary file into place, which fails when another
// writer was first, so no file ever appears empty or half written. Every
// retry means another writer finished a change meanwhile, so there is no
// bound on them: a bound would fail a write because others made progress.
// Each wait for a lock is bounded instead, so that no holder stalls a write
// for longer than IniLockWait.
bool RewriteFile(const std::string& path, bool createMissing, const Edit& edit) {
    const std::string target = ResolvedTarget(path);
    FileDescriptor folderLock;
    if (!LockFolder(target, folderLock)) return false;
    for (;;) {
        FileDescriptor file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) {
            if (errno != ENOENT) return false;
            if (!createMissing) return true;  // nothing there to delete
            const AtomicWriteResult created =
                WriteFileAtomically(target, edit(std::string()), 0600, AtomicPlacement::CreateNew);
            if (created) return true;
            if (created.error != EEXIST) return false;
            // A link to a missing file is not followed into creating it; it
            // would stand in the way of every attempt.
            struct stat there {};
            if (::lstat(target.c_str(), &there) == 0 && S_ISLNK(there.st_mode)) return false;
            continue;
        }

        if (const int error = LockUntil(file.get(), LOCK_EX, LockDeadline()); error != 0) {
            errno = error;
            return false;
        }
        struct stat locked {};
        struct stat current {};
        if (::fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return false;
        if (::stat(target.c_str(), &current) != 0) {
            if (errno != ENOENT) return false;
            continue;  // removed meanwhile
        }
        if (!SameFile(locked, current)) continue;

        std::string text;
        if (!ReadAll(file.get(), text)) return false;
        const std::string updated = edit(text);
        if (updated == text) return true;
        // The locks end as the descriptors close, after the new file is in place.
        return static_cast<bool>(WriteFileAtomically(target, updated, locked.st_mode & 07777));
    }
}

}  // namespace

void SetIniLockWait(std::chrono::milliseconds wait) {
    lockWaitMs.store(std::max<int64_t>(wait.count(), 0));
}

std::chrono::milliseconds IniLockWait() {
    return std::chrono::milliseconds(lockWaitMs.load());
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const std::string& path) {
    if (!buffer || size == 0) return 0;
    const std::string text = ReadText(path);
    const std::vector<IniLine> lines = SplitLines(text);
    if (!section) return CopyList(SectionNames(lines), buffer, size);
    if (!key) return CopyList(KeyNames(lines, section), buffer, size);
    const std::optional<std::string> value = FindValue(lines, section, key);
    return CopyValue(value ? std::string_view(*value) : std::string_view(defaultValue ? defaultValue : ""),
                     buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const std::string& path) {
    const auto fallback = static_cast<uint32_t>(defaultValue);
    if (!section || !key) return fallback;
    const std::optional<std::string> value = IniReadValue(path, section, key);
    if (!value || value->empty()) return fallback;
    std::string_view digits = *value;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<uint32_t>(c - '0');  // wraps as the Windows reader does
    }
    return negative ? 0u - number : number;
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const std::string& path) {
    return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, path);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path) {
    if (!section || path.empty()) return false;
    const std::string sectionName(Trim(section));
    if (!WritableSectionName(sectionName)) return false;
    if (!key)
        return RewriteFile(path, false,
                           [&](const std::string& text) { return DeleteSection(text, sectionName); });

    const std::string keyName(Trim(key));
    if (!WritableKeyName(keyName)) return false;
    if (!value)
        return RewriteFile(path, false,
                           [&](const std::string& text) { return DeleteKey(text, sectionName, keyName); });
    const std::string_view newValue(value);
    if (HasLineBreak(newValue)) return false;
    return RewriteFile(
        path, true, [&](const std::string& text) { return SetValue(text, sectionName, keyName, newValue); });
}

bool ReplaceIniSection(const std::string& path, const std::string& section, const IniEntries& entries) {
    if (path.empty()) return false;
    const std::string sectionName(Trim(section));
    if (!WritableSectionName(sectionName)) return false;
    IniEntries trimmed;
    for (const auto& [key, value] : entries) {
        std::string keyName(Trim(key));
        if (!WritableKeyName(keyName) || HasLineBreak(value)) return false;
        trimmed.emplace_back(std::move(keyName), value);
    }
    return RewriteFile(path, true, [&](const std::string& text) {
        std::string edited = DeleteSection(text, sectionName);
        for (const auto& [key, value] : trimmed) edited = SetValue(edited, sectionName, key, value);
        return edited;
    });
}

std::vector<std::string> IniSectionNames(const std::string& path) {
    const std::string text = ReadText(path);
    return SectionNames(SplitLines(text));
}

std::optional<std::string> IniReadValue(const std::string& path, const std::string& section,
                                        const std::string& key) {
    const std::string text = ReadText(path);
    return FindValue(SplitLines(text), section, key);
}

}  // namespace platform
