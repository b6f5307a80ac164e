/*
 * Turns discovered devices into tab-separated lines or a JSON array, cleaning each text on the way
 * out. Both forms pass each field through platform::CleanDeviceText and share
 * ReplaceBidiFormatting, differing in what they put in a character's place. Cleaning comes first
 * because the replacement expects well-formed text. For JSON the replacement runs over the
 * finished document, since a backslash added earlier would itself be escaped by the writer.
 */
#include "device_rows.h"

#include <cstdio>

#include "json_writer.h"
#include "platform/text_encoding.h"

namespace tool {

namespace {

using platform::DecodeUtf8At;
using platform::IsBidiFormattingCharacter;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Writes each bidirectional formatting character of well-formed `text` as
// `escape(code point)`, everything else as it is.
template <typename Escape>
std::string ReplaceBidiFormatting(std::string_view text, Escape escape) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const platform::Utf8Char c = DecodeUtf8At(text, pos);
        if (c.wellFormed && IsBidiFormattingCharacter(c.codePoint)) {
            out += escape(c.codePoint);
        } else {
            out.append(text.substr(pos, c.length));
        }
        // Steps by whole characters, never into the middle of one. The length must be at least 1,
        // or the loop would not end.
        pos += c.length;
    }
    return out;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    return ReplaceBidiFormatting(platform::CleanDeviceText(text), [](uint32_t) { return kReplacement; });
}

std::string DeviceRowsTsv(const std::vector<discovery::DiscoveredDevice>& rows) {
    std::string out;
    for (const discovery::DiscoveredDevice& row : rows) {
        out += TerminalText(row.name) + '\t' + TerminalText(row.address) + '\t' +
               TerminalText(row.snmpVersion) + '\t' + TerminalText(row.location) + '\t' +
               TerminalText(row.model) + '\n';
    }
    return out;
}

std::string DeviceRowsJson(const std::vector<discovery::DiscoveredDevice>& rows) {
    JsonWriter writer;
    writer.BeginArray();
    for (const discovery::DiscoveredDevice& row : rows) {
        writer.BeginObject();
        writer.StringMember("name", platform::CleanDeviceText(row.name));
        writer.StringMember("address", platform::CleanDeviceText(row.address));
        writer.StringMember("snmpVersion", platform::CleanDeviceText(row.snmpVersion));
        writer.StringMember("location", platform::CleanDeviceText(row.location));
        writer.StringMember("model", platform::CleanDeviceText(row.model));
        writer.EndObject();
    }
    writer.EndArray();
    // The member names are ASCII, so these characters stand inside string
    // values, where a \u escape means the same character.
    std::string text = ReplaceBidiFormatting(writer.str(), [](uint32_t codePoint) {
        // Holds a backslash, the letter u, four hex digits and the ending zero, seven bytes in
        // all. Four digits are enough because the bidirectional formatting characters all lie
        // below U+10000.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
        return std::string(escape);
    });
    // The output ends with a newline whether or not the writer supplied one, without doubling it.
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace tool
