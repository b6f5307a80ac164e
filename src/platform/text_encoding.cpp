/*
 * Decodes, converts, cuts, searches and cleans UTF-8 text, and turns UTF-16LE bytes into UTF-8.
 * DecodeUtf8At judges one character at a position; the cut, search and cleaning functions walk
 * text through it, so they agree on where a well-formed character ends. Bad input never stops a
 * conversion: U+FFFD takes its place. The functions share no state and can be called in any order.
 */
#include "platform/text_encoding.h"

namespace platform {

namespace {

// Picks the shortest form by range, so 0x20AC becomes E2 82 AC. It does not check for surrogates
// or values above 0x10FFFF; callers must pass neither.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

// `pos` must be below text.size(). On ill-formed input, `length` covers the bytes accepted before
// the fault: E2 82 41 gives 2, leaving 41 to be decoded by itself.
Utf8Char DecodeUtf8At(std::string_view text, size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    Utf8Char decoded;
    if (lead < 0x80) {
        decoded.wellFormed = true;
        decoded.codePoint = lead;
        return decoded;
    }
    size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
    } else {
        return decoded;  // a continuation byte, 0xC0/0xC1 (overlong only) or 0xF5..0xFF
    }
    // These leads narrow the second byte's range, which excludes overlong
    // forms, encoded surrogates and code points beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    uint32_t codePoint = lead & (0x7F >> needed);
    for (size_t i = 1; i < needed; ++i) {
        if (pos + i >= text.size()) return decoded;
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if (i == 1 ? (next < low || next > high) : !IsContinuation(next)) return decoded;
        codePoint = (codePoint << 6) | (next & 0x3F);
        // Updated per accepted byte, so an early return reports the partial sequence.
        decoded.length = i + 1;
    }
    decoded.wellFormed = true;
    decoded.codePoint = codePoint;
    return decoded;
}

bool IsControlCharacter(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

bool IsBidiFormattingCharacter(uint32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Reads 2 * `units` bytes, low byte first; a zero unit is converted like any other and does not
// end the text.
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t units) {
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = bytes[2 * i] | (uint32_t{bytes[2 * i + 1]} << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            uint32_t low = bytes[2 * (i + 1)] | (uint32_t{bytes[2 * (i + 1) + 1]} << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // An unpaired surrogate becomes U+FFFD, and the unit after it is still converted by
        // itself.
        AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    }
    return out;
}

// An ill-formed sequence counts as one byte, so a walk always advances.
size_t Utf8CharLength(std::string_view text, size_t pos) {
    const Utf8Char c = DecodeUtf8At(text, pos);
    return c.wellFormed ? c.length : 1;
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t next = pos + Utf8CharLength(text, pos);
        // A character that would cross the limit is left out whole: "aé" cut to 2 bytes keeps 1.
        if (next > maxBytes) break;
        pos = next;
    }
    return pos;
}

size_t FindAtCharBoundary(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    // Stepping by character keeps a match from starting inside a well-formed one.
    for (size_t pos = 0; pos + needle.size() <= text.size(); pos += Utf8CharLength(text, pos)) {
        if (text.compare(pos, needle.size(), needle) == 0) return pos;
    }
    return std::string_view::npos;
}

std::string CleanDeviceText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, pos);
        if (!c.wellFormed) {
            // One U+FFFD stands for the whole partial sequence, as `pos` then moves by c.length.
            AppendUtf8(out, kReplacement);
        } else if (IsControlCharacter(c.codePoint)) {
            out.push_back(' ');
        } else {
            out.append(text.substr(pos, c.length));
        }
        pos += c.length;
    }
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds ASCII letters only; other bytes must match exactly, so "É" and "é" differ.
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace platform
