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
