// How `discovery get` shows a value it read. Values come from the network
// as bytes: a name may hold terminal escape sequences, a MAC address is six
// arbitrary bytes, and a NUL may stand anywhere. Text that is safe to show
// is shown as it is; anything else as its bytes in hex, as snmpget shows a
// Hex-STRING, so that no byte reaches the terminal raw and none is lost.
#pragma once

#include <string>
#include <string_view>

#include "json_writer.h"

namespace tool {

// Well-formed UTF-8 (no stray or invalid byte, overlong form, encoded
// surrogate or code point beyond U+10FFFF, nothing cut short).
bool IsWellFormedUtf8(std::string_view bytes);

// Well-formed UTF-8 without control characters (C0 including tab and line
// breaks, DEL, C1) and without bidirectional formatting characters: shown on
// one terminal line, it is exactly the characters it holds, in their order.
bool IsPrintableText(std::string_view bytes);

// The bytes as two upper-case hex digits each, separated by spaces:
// "00 1A 2B 3C 4D 5E" ("" for none).
std::string HexBytes(std::string_view bytes);

// The value's line without its '\n': the text itself when IsPrintableText,
// else "Hex-STRING: " and HexBytes.
std::string ValueLine(std::string_view bytes);

// The value as a member of the current object: "value" with the text when
// it is well-formed UTF-8 (control characters as JSON escapes, which mean
// the same characters), else "hex" with HexBytes, so that a byte that is no
// character is never written as if it were one.
void ValueJsonMember(JsonWriter& writer, std::string_view bytes);

}  // namespace tool
