#include "discovery/address_forms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace discovery {

namespace {

// Locale-free on purpose: bytes of multibyte characters are never digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) {
    return HexValue(c) >= 0;
}

char ToLowerHex(char c) {
    return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned GroupValue(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits) value = value * 16 + static_cast<unsigned>(HexValue(c));
    return value;
}

// The trimmed working copy the IPv6 operations share.
std::string TrimmedCopy(const char* text) {
    std::string work = text;
    TrimAddressText(work);
    return work;
}

// ---- expansion ----

// The separator count n of the expansion: every ':' counts, a double colon at
// the scan position (text start or right after the previous colon) does not,
// and a colon that ends the text takes one back. Also counts double colons.
struct SeparatorCount {
    int separators = 0;
    int doubleColons = 0;
};

SeparatorCount CountSeparators(const std::string& work) {
    SeparatorCount count;
    size_t scan = 0;
    for (size_t colon = work.find(':', scan); colon != std::string::npos; colon = work.find(':', scan)) {
        ++count.separators;
        size_t next = colon + 1;
        if (next < work.size() && work[next] == ':') {
            ++count.doubleColons;
            if (colon == scan) --count.separators;
            ++next;
        }
        if (next >= work.size()) {
            --count.separators;
            break;
        }
        scan = next;
    }
    return count;
}

void AppendPaddedGroup(const std::string& group, std::string& result) {
    result.append(4 - group.size(), '0');
    result += group;
}

// ---- compression ----

// Eight groups of four hexadecimal digits joined by ':' (either case).
bool IsFullForm(const std::string& work) {
    if (work.size() != kIPv6TextLimit) return false;
    for (size_t i = 0; i < work.size(); ++i) {
        const bool separatorPlace = i % 5 == 4;
        if (separatorPlace ? work[i] != ':' : !IsHexDigit(work[i])) return false;
    }
    return true;
}

// The full form with the first run of zero groups replaced by "::".
std::string ReplaceFirstZeroRun(const std::string& full) {
    constexpr size_t kGroupStride = 5;  // four digits and a ':'
    size_t start = std::string::npos;
    for (size_t at = 0; at < full.size(); at += kGroupStride) {
        if (full.compare(at, 4, "0000") == 0) {
            start = at;
            break;
        }
    }
    if (start == std::string::npos) return full;
    size_t end = start;
    while (end < full.size() && full.compare(end, 4, "0000") == 0) end += kGroupStride;
    std::string working = full.substr(0, start > 0 ? start - 1 : 0);
    working += "::";
    if (end < full.size()) working += full.substr(end);
    return working;
}

// Every ':'-separated piece without its leading zeros; empty pieces stay.
std::string DropLeadingZeros(const std::string& working) {
    std::string result;
    size_t pieceStart = 0;
    while (true) {
        const size_t colon = working.find(':', pieceStart);
        const std::string_view piece = std::string_view(working).substr(
            pieceStart, colon == std::string::npos ? std::string::npos : colon - pieceStart);
        if (!piece.empty()) {
            const size_t firstSignificant = piece.find_first_not_of('0');
            if (firstSignificant == std::string_view::npos) {
                result += '0';
            } else {
                for (char c : piece.substr(firstSignificant)) result += ToLowerHex(c);
            }
        }
        if (colon == std::string::npos) break;
        result += ':';
        pieceStart = colon + 1;
    }
    return result;
}

// ---- parse ----

void AppendGroupBytes(std::string_view digits, std::vector<uint8_t>& target) {
    const unsigned value = GroupValue(digits);
    target.push_back(static_cast<uint8_t>(value >> 8));
    target.push_back(static_cast<uint8_t>(value & 0xFF));
}

// One to three decimal digits of value 1 to 255, or exactly "0"; so "00" and
// "256" are rejected while "01" counts as 1.
bool AppendDottedByte(std::string_view part, std::vector<uint8_t>& target) {
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (part != "0" && (value < 1 || value > 255)) return false;
    target.push_back(static_cast<uint8_t>(value));
    return true;
}

}  // namespace

std::string FormatIpv4(const std::array<uint8_t, 4>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool HexToBytes(const char* text, uint8_t* bytes, size_t n) {
    if (text == nullptr) return false;
    // Checked in full first, so that a bad digit leaves the bytes untouched;
    // the check also stops at the terminator of a short text.
    for (size_t i = 0; i < 2 * n; ++i) {
        if (!IsHexDigit(text[i])) return false;
    }
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
    }
    return true;
}

void TrimAddressText(std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return;
    }
    const size_t end = text.find(' ', start);
    text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int ExpandIPv6Address(const char* text, std::string& out) {
    if (text == nullptr || std::strlen(text) > kIPv6InputLimit) return 0;
    const std::string work = TrimmedCopy(text);
    if (work.size() > kIPv6TextLimit) return 0;

    const SeparatorCount count = CountSeparators(work);
    if (count.doubleColons > 1) return 0;

    std::string result;
    std::string group;
    for (size_t i = 0; i < work.size(); ++i) {
        const char c = work[i];
        if (c == ':') {
            if (!group.empty()) {
                AppendPaddedGroup(group, result);
                result += ':';
            }
            if (i + 1 < work.size() && work[i + 1] == ':') {
                for (int zero = 0; zero < 7 - count.separators; ++zero) result += "0000:";
                ++i;
            }
            group.clear();
        } else if (IsHexDigit(c)) {
            if (group.size() == 4) return 0;
            group += ToLowerHex(c);
        } else {
            return 0;
        }
    }
    if (!group.empty()) AppendPaddedGroup(group, result);
    if (!result.empty() && result.back() == ':') result.pop_back();

    const size_t groups =
        result.empty() ? 0 : 1 + static_cast<size_t>(std::count(result.begin(), result.end(), ':'));
    if (groups > 8) return 0;
    out = result;
    return 1;
}

int CompressIPv6Address(const char* text, std::string& out) {
    if (text == nullptr || std::strlen(text) > kIPv6CompressInputLimit) return 0;
    const std::string work = TrimmedCopy(text);
    // Only the full form has a defined short form; any other text of 39
    // characters is malformed.
    if (!IsFullForm(work)) return 0;
    out = DropLeadingZeros(ReplaceFirstZeroRun(work));
    return 1;
}

int ParseIPv6Address(const char* text, IPv6SpaceRule rule, std::array<uint8_t, 16>& bytes) {
    if (text == nullptr || std::strlen(text) > kIPv6InputLimit) return 0;
    if (rule == IPv6SpaceRule::Strict && std::strchr(text, ' ') != nullptr) return 0;
    const std::string work = TrimmedCopy(text);
    if (work.empty() || work.size() > kIPv6TextLimit) return 0;

    enum class Separator { None, Colon, Dot };
    std::vector<uint8_t> head;  // bytes before the double colon
    std::vector<uint8_t> tail;  // bytes after it
    std::vector<uint8_t>* target = &head;
    std::string part;
    int colons = 0;
    int dots = 0;
    bool doubleColon = false;
    Separator last = Separator::None;
    char previous = '\0';
    for (const char c : work) {
        if (c == ':') {
            if (dots > 0) return 0;
            if (!part.empty()) AppendGroupBytes(part, *target);
            part.clear();
            ++colons;
            if (previous == ':') {
                if (doubleColon) return 0;
                doubleColon = true;
                target = &tail;
            }
            last = Separator::Colon;
        } else if (c == '.') {
            if (++dots > 3 || !AppendDottedByte(part, *target)) return 0;
            part.clear();
            last = Separator::Dot;
        } else {
            if (part.size() == 4 || !IsHexDigit(c)) return 0;
            part += c;
        }
        previous = c;
    }
    switch (last) {
        case Separator::None:
            return 0;
        case Separator::Colon:
            if (!part.empty()) AppendGroupBytes(part, *target);
            break;
        case Separator::Dot:
            // The part after the last dot is judged like the others, so a
            // trailing dot (an empty part) is no address.
            if (!AppendDottedByte(part, *target)) return 0;
            break;
    }

    if (colons < 2 || colons > 7 || (dots != 0 && dots != 3)) return 0;
    const size_t given = head.size() + tail.size();
    if (doubleColon ? given > bytes.size() : given != bytes.size()) return 0;

    std::array<uint8_t, 16> result{};
    std::copy(head.begin(), head.end(), result.begin());
    std::copy(tail.begin(), tail.end(), result.end() - static_cast<std::ptrdiff_t>(tail.size()));
    bytes = result;
    return 1;
}

bool IsIPv6AddressText(std::string_view text) {
    const size_t first = text.find(':');
    return first != std::string_view::npos && text.find(':', first + 1) != std::string_view::npos;
}

bool IsIPv6AddressText(const char* text) {
    return text != nullptr && IsIPv6AddressText(std::string_view(text));
}

}  // namespace discovery
