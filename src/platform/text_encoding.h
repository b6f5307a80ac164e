// 8-bit text is UTF-8 here; it plays the role of the Windows ANSI code page.
// These helpers convert the 16-bit text of stored files and step over whole
// characters where the original code was multibyte-aware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Converts `units` UTF-16LE code units starting at `bytes` to UTF-8. Unpaired
// surrogates become U+FFFD, so no input is rejected and nothing is lost
// silently.
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t units);

// One step of decoding the UTF-8 at `pos` (< text.size()). A well-formed
// character gives its length and code point; anything else gives the longest
// beginning of a well-formed sequence found there (at least one byte: a
// "maximal subpart"), so that stepping by `length` replaces each ill-formed
// stretch the way the Unicode Standard recommends.
struct Utf8Char {
    size_t length = 1;
    bool wellFormed = false;
    uint32_t codePoint = 0;  // when wellFormed
};
Utf8Char DecodeUtf8At(std::string_view text, size_t pos);

// C0 (U+0000-U+001F), DEL (U+007F) and C1 (U+0080-U+009F); C1 U+009B is a
// terminal's CSI.
bool IsControlCharacter(uint32_t codePoint);

// The characters that change the display order of the text around them:
// embeddings and overrides U+202A-U+202E, isolates U+2066-U+2069, the marks
// U+200E, U+200F and U+061C.
bool IsBidiFormattingCharacter(uint32_t codePoint);

// Writes each bidirectional formatting character of `text` as
// `replace(code point)` and everything else as it is, so that a device's
// text cannot reorder what is shown around it.
template <typename Replace>
std::string ReplaceBidiFormatting(std::string_view text, Replace replace) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, pos);
        if (c.wellFormed && IsBidiFormattingCharacter(c.codePoint))
            out += replace(c.codePoint);
        else
            out.append(text.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

// A text read from a device (its name, location, model), made safe to list,
// store and print: each control character becomes a space, and each
// ill-formed stretch of UTF-8 (a stray or invalid byte, an overlong form, an
// encoded surrogate, a code point beyond U+10FFFF, a sequence cut short) one
// U+FFFD per maximal subpart. Everything else is kept byte for byte, so the
// result is well-formed UTF-8 on one line and a clean text comes back as it
// was.
std::string CleanDeviceText(std::string_view text);

// Length in bytes of the character that starts at `pos` (1 for a byte that
// does not start a complete, well-formed UTF-8 sequence).
size_t Utf8CharLength(std::string_view text, size_t pos);

// The largest length <= maxBytes that does not cut a character in two.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// Substring search that only matches at character boundaries of `text` (the
// multibyte-aware search of the original). Returns the byte offset of the
// first match, or npos. An empty needle matches at offset 0.
size_t FindAtCharBoundary(std::string_view text, std::string_view needle);

// Whole-text comparison that ignores letter case, as the multibyte-aware
// comparison of the original: ASCII letters fold, every other character
// compares exactly. (Bytes of a UTF-8 sequence are never ASCII, so folding
// byte by byte cannot split a character.)
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
