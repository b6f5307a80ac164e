// Registry value data as the Windows reg command writes and shows it: the
// type names, the /d text of `reg add` turned into stored bytes, and stored
// bytes turned into the text `reg query` prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Type names, root names and switches of reg ignore case (ASCII only).
std::string AsciiUppercase(std::string_view text);

// "REG_SZ", "REG_DWORD", ...; "0x%X" for a number with no name.
std::string RegTypeName(uint32_t type);

// The type a /t argument names (any case), among those `reg add` writes:
// REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_MULTI_SZ.
std::optional<uint32_t> ParseRegType(std::string_view name);

// The two-character item separator of REG_MULTI_SZ data when /s names none.
inline constexpr std::string_view kDefaultMultiSzSeparator = "\\0";

// Converts /d text to the bytes stored for `type`. Strings keep their
// terminating zero; REG_DWORD and REG_QWORD take decimal or 0x hex (empty is
// 0) and are stored little-endian; REG_BINARY takes hex digits (an odd count
// makes the first digit a byte of its own); REG_MULTI_SZ items are split at
// `separator` and each stored with its zero, plus the zero of the list.
// False, with a message for the user, when the text does not fit the type.
bool EncodeRegData(uint32_t type, std::string_view text, std::string_view separator,
                   std::vector<uint8_t>& bytes, std::string& error);

// The data as `reg query` shows it: strings as text, REG_DWORD 0x%x,
// REG_QWORD 0x%llx, REG_MULTI_SZ items joined by "\0", everything else (and
// numbers of the wrong size) as uppercase hex.
std::string FormatRegData(uint32_t type, const std::vector<uint8_t>& data);

// A key name, value name or data text as `reg query` prints it: on one line,
// with nothing a terminal acts on. A C0 control, DEL and each byte that is
// not part of well-formed UTF-8 is written \x{HH} (the byte, uppercase hex);
// a C1 control or a bidirectional formatting character \u{HHHH} (its code
// point). Backslashes print as they are: they separate the components of key
// names and are common in data, so a bare \n or \xHH would be misread after
// one (a key named "n..." or "x86"). Only a backslash followed by "x{" or "u{"
// is written \x{5C}, so that these always begin an escape and every other
// backslash is itself. Everything else prints unchanged.
std::string EscapeRegText(std::string_view text);

}  // namespace tool
