/*
 * Gives Windows-style environment lookups and %NAME% expansion on a POSIX system.
 * GetEnvironmentVariable answers three Windows names with substitutes when they are not set, and
 * passes other names to getenv. Both public expansion functions share Expand, which looks each
 * name up there, and differ only in how they report a result that does not fit.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user_paths.h"

namespace platform {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // Folds only the ASCII letters, so the comparison does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<std::string> NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as missing here, so the caller goes on to its
    // substitute.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string AccountName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r can return 0 and still leave result null when the user has no entry; the user
    // number then serves as the name. The name lies in the local buffer, and the returned string
    // copies it.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return std::to_string(getuid());
}

}  // namespace

std::optional<std::string> GetEnvironmentVariable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (EqualsIgnoringCase(name, "USERPROFILE")) {
        if (auto value = NonEmptyVariable("USERPROFILE")) return value;
        return HomeFolder();
    }
    if (EqualsIgnoringCase(name, "USERNAME")) {
        if (auto value = NonEmptyVariable("USERNAME")) return value;
        if (auto value = NonEmptyVariable("USER")) return value;
        return AccountName();
    }
    if (EqualsIgnoringCase(name, "ALLUSERSPROFILE")) {
        if (auto value = NonEmptyVariable("ALLUSERSPROFILE")) return value;
        return std::string(kSystemDataFolder);
    }
    // getenv needs a terminated string, which a string_view does not promise. These names are
    // case-sensitive, and one set to an empty value gives an empty string, so its reference
    // expands to nothing.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

std::string Expand(std::string_view text) {
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('%', open + 1);
        // A '%' without a partner ends the search, and the text from there on is copied unchanged
        // after the loop.
        if (close == std::string_view::npos) break;
        result.append(text.substr(at, open - at));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (auto value = GetEnvironmentVariable(name)) {
            // The value goes straight to the result and is not scanned again, so a '%' inside it
            // starts no further reference.
            result += *value;
            at = close + 1;
        } else {
            // An unknown name stays as written; its closing '%' may open the
            // next reference.
            result.append(text.substr(open, close - open));
            // With HOME set to /h and no variable "no", "%no%HOME%" gives "%no" first, then the
            // second '%' opens HOME, and the result is "%no/h".
            at = close;
        }
    }
    result.append(text.substr(std::min(at, text.size())));
    return result;
}

}  // namespace

uint32_t ExpandEnvironmentStrings(const char* source, char* buffer, uint32_t size) {
    if (!source) return 0;
    const std::string expanded = Expand(source);
    const size_t needed = expanded.size() + 1;
    if (needed > UINT32_MAX) return 0;
    // Copies everything, terminator included, or nothing. For "ab" the return is 3 in either case,
    // so a caller must compare it with its size to know whether the buffer was filled.
    if (buffer && needed <= size) std::memcpy(buffer, expanded.c_str(), needed);
    return static_cast<uint32_t>(needed);
}

std::optional<std::string> ExpandEnvironment(std::string_view text, size_t bufferSize) {
    std::string expanded = Expand(text);
    // The limit includes room for a terminator: five characters need a bufferSize of at least 6.
    if (expanded.size() + 1 > bufferSize) return std::nullopt;
    return expanded;
}

std::string FileSystemPath(std::string_view path) {
    std::string result(path);
    std::ranges::replace(result, '\\', '/');
    return result;
}

}  // namespace platform
