/*
 * Translates registry data between the text a user types or reads and the bytes a store holds. One
 * table of types serves both directions: a typed name is matched against its writable entries, a
 * stored number against all of them. Encoding is strict and gives a reason for text it refuses,
 * while formatting has no failure result and falls back to plain hex. Escaping for display is a
 * separate step, to be applied to the formatted text.
 */
#include "reg_data.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "platform/registry.h"
#include "platform/text_encoding.h"

namespace tool {

namespace {

using namespace platform;

struct TypeEntry {
    uint32_t type;
    const char* name;
    bool writable;  // one that `reg add /t` accepts
};

// Entries that are not writable still give a stored value its name in a listing.
constexpr TypeEntry kTypes[] = {
    {kRegNone, "REG_NONE", false},
    {kRegSz, "REG_SZ", true},
    {kRegExpandSz, "REG_EXPAND_SZ", true},
    {kRegBinary, "REG_BINARY", true},
    {kRegDword, "REG_DWORD", true},
    {5, "REG_DWORD_BIG_ENDIAN", false},
    {6, "REG_LINK", false},
    {kRegMultiSz, "REG_MULTI_SZ", true},
    {8, "REG_RESOURCE_LIST", false},
    {9, "REG_FULL_RESOURCE_DESCRIPTOR", false},
    {10, "REG_RESOURCE_REQUIREMENTS_LIST", false},
    {kRegQword, "REG_QWORD", true},
};

// Serves decimal text too: ParseNumber refuses a digit that is not below its base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits, or 0x (any case) and hex digits; empty is 0. Nothing else:
// no sign, no spaces, nothing above `max`.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    value = 0;
    if (text.empty()) return true;
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        // A bare "0x" is an error, although wholly empty text counts as 0.
        if (text.empty()) return false;
    }
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
        // Tested before multiplying, because the product could wrap around in 64 bits. With max
        // 4294967295 and base 10, a value of 429496729 may still take the digit 5, as (max - 5) /
        // 10 is 429496729, but not 6, which gives 429496728.
        if (value > (max - static_cast<unsigned>(digit)) / base) return false;
        value = value * base + static_cast<unsigned>(digit);
    }
    return true;
}

// Shifts make the result independent of the host's byte order: 258 in four bytes is 02 01 00 00.
void AppendLittleEndian(uint64_t value, size_t size, std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Runs from the last byte, the most significant, down to the first. Beyond eight bytes the top
// ones would be shifted out, so callers check the size first.
uint64_t ReadLittleEndian(const std::vector<uint8_t>& data) {
    uint64_t value = 0;
    for (size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
    return value;
}

// The closing zero is part of the stored data; empty text gives one zero byte.
void AppendText(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Each item is stored with its zero, and one more zero ends the list: "a,b" split at "," gives 61
// 00 62 00 00, and empty text the final zero alone. The separator must not be empty, or the search
// would match at the same place forever.
bool EncodeMultiSz(std::string_view text, std::string_view separator, std::vector<uint8_t>& bytes,
                   std::string& error) {
    std::vector<std::string_view> items;
    if (!text.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t end = text.find(separator, start);
            if (end == std::string_view::npos) {
                items.push_back(text.substr(start));
                break;
            }
            items.push_back(text.substr(start, end - start));
            start = end + separator.size();
        }
        // A separator at the end closes the last item; it starts no new one.
        if (items.size() > 1 && items.back().empty()) items.pop_back();
    }
    // An empty item would read back as the end of the list and hide the items after it. A lone
    // separator fails here as well: its trailing empty item is dropped, the leading one stays.
    for (std::string_view item : items) {
        if (item.empty()) {
            error =
                "Invalid REG_MULTI_SZ data: an item is empty (two separators in a row, or one at the start).";
            return false;
        }
        AppendText(item, bytes);
    }
    bytes.push_back(0);
    return true;
}

// Pairs digits through `high`, which holds the upper digit of an unfinished byte or -1 for none.
// "ABC" starts with 0 pending and gives 0A BC, so no digit is left over at the end.
bool EncodeBinary(std::string_view text, std::vector<uint8_t>& bytes, std::string& error) {
    int high = text.size() % 2 ? 0 : -1;  // an odd count: the first digit makes a byte alone
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            error = "Invalid REG_BINARY data: expected hex digits (0-9, A-F).";
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return true;
}

std::string Hex(const std::vector<uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (uint8_t byte : data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string FormatHexNumber(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// Text up to the first zero (stored strings end with one).
std::string CString(const std::vector<uint8_t>& data, size_t start = 0) {
    std::string text;
    for (size_t i = start; i < data.size() && data[i]; ++i) text += static_cast<char>(data[i]);
    return text;
}

// Joins with the default separator, whichever one was used when the value was written.
std::string FormatMultiSz(const std::vector<uint8_t>& data) {
    std::string text;
    size_t pos = 0;
    bool first = true;
    while (pos < data.size()) {
        const std::string item = CString(data, pos);
        if (item.empty()) break;  // the empty string that ends the list
        if (!first) text += kDefaultMultiSzSeparator;
        text += item;
        first = false;
        // Steps over the item and its zero; if the last item has no zero, this passes the end and
        // the loop stops.
        pos += item.size() + 1;
    }
    return text;
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string EscapeRegText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8At(text, pos);
        // These are escaped byte by byte, so malformed input stays recognisable: an escape
        // character shows as \x{1B}.
        if (!c.wellFormed || c.codePoint < 0x20 || c.codePoint == 0x7F) {
            for (size_t i = 0; i < c.length; ++i)
                AppendEscape(out, "\\x{%02X}", static_cast<unsigned char>(text[pos + i]));
        } else if (platform::IsControlCharacter(c.codePoint) ||
                   platform::IsBidiFormattingCharacter(c.codePoint)) {
            AppendEscape(out, "\\u{%04X}", c.codePoint);
        } else if (text[pos] == '\\' &&
                   (text.substr(pos + 1, 2) == "x{" || text.substr(pos + 1, 2) == "u{")) {
            // A backslash is escaped only where it would look like the start of an escape: stored
            // text \x{41} shows as \x{5C}x{41}, while the backslashes of ordinary paths stay
            // readable.
            out += "\\x{5C}";
        } else {
            out.append(text.substr(pos, c.length));
        }
        pos += c.length;
    }
    return out;
}

// Leaves bytes outside a to z alone, so UTF-8 text stays intact and the locale has no influence.
std::string AsciiUppercase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string RegTypeName(uint32_t type) {
    for (const auto& entry : kTypes) {
        if (entry.type == type) return entry.name;
    }
    // A type without an entry is shown by number, for example 12 as 0xC.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", type);
    return text;
}

std::optional<uint32_t> ParseRegType(std::string_view name) {
    for (const auto& entry : kTypes) {
        // The name matches in any case, but REG_NONE, though known, gives no result because it is
        // not writable.
        if (entry.writable && AsciiUppercase(name) == entry.name) return entry.type;
    }
    return std::nullopt;
}

bool EncodeRegData(uint32_t type, std::string_view text, std::string_view separator,
                   std::vector<uint8_t>& bytes, std::string& error) {
    // The helpers append, so old content must go first. After a failure the vector may hold the
    // part encoded so far.
    bytes.clear();
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
            AppendText(text, bytes);
            return true;
        case kRegDword:
        case kRegQword: {
            const bool dword = type == kRegDword;
            uint64_t value = 0;
            if (!ParseNumber(
                    text, dword ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<uint64_t>::max(),
                    value)) {
                error =
                    dword ? "Invalid REG_DWORD data: expected a decimal number or 0x hex, at most 0xffffffff."
                          : "Invalid REG_QWORD data: expected a decimal number or 0x hex, at most "
                            "0xffffffffffffffff.";
                return false;
            }
            AppendLittleEndian(value, dword ? 4 : 8, bytes);
            return true;
        }
        case kRegBinary:
            return EncodeBinary(text, bytes, error);
        case kRegMultiSz:
            return EncodeMultiSz(text, separator, bytes, error);
        default:
            error = "Unsupported value type " + RegTypeName(type) + ".";
            return false;
    }
}

// Numbers are decoded only at their exact size; a REG_DWORD holding the three bytes 01 02 03 is
// shown as 010203 instead.
std::string FormatRegData(uint32_t type, const std::vector<uint8_t>& data) {
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
            return CString(data);
        case kRegDword:
            if (data.size() == 4) return FormatHexNumber(ReadLittleEndian(data));
            break;
        case 5:  // REG_DWORD_BIG_ENDIAN
            // The first byte is the most significant here, so 12 34 56 78 reads as 0x12345678.
            if (data.size() == 4)
                return FormatHexNumber(uint64_t{data[0]} << 24 | uint64_t{data[1]} << 16 |
                                       uint64_t{data[2]} << 8 | data[3]);
            break;
        case kRegQword:
            if (data.size() == 8) return FormatHexNumber(ReadLittleEndian(data));
            break;
        case kRegMultiSz:
            return FormatMultiSz(data);
        default:
            break;
    }
    return Hex(data);
}

}  // namespace tool
