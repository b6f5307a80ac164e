#include "snmp_value_text.h"

#include "platform/text_encoding.h"

namespace tool {

namespace {

// True when every character of `bytes` is well-formed and `accept`s its code point.
template <typename Accept>
bool EveryCharacter(std::string_view bytes, Accept accept) {
    for (size_t pos = 0; pos < bytes.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8At(bytes, pos);
        if (!c.wellFormed || !accept(c.codePoint)) return false;
        pos += c.length;
    }
    return true;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
    return EveryCharacter(bytes, [](uint32_t) { return true; });
}

bool IsPrintableText(std::string_view bytes) {
    return EveryCharacter(bytes, [](uint32_t codePoint) {
        return !platform::IsControlCharacter(codePoint) && !platform::IsBidiFormattingCharacter(codePoint);
    });
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (!hex.empty()) hex += ' ';
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0F];
    }
    return hex;
}

std::string ValueLine(std::string_view bytes) {
    if (IsPrintableText(bytes)) return std::string(bytes);
    return "Hex-STRING: " + HexBytes(bytes);
}

void ValueJsonMember(JsonWriter& writer, std::string_view bytes) {
    if (IsWellFormedUtf8(bytes))
        writer.StringMember("value", bytes);
    else
        writer.StringMember("hex", HexBytes(bytes));
}

}  // namespace tool
