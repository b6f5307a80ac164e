#include "json_writer.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace tool {

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    char escape[8];
    for (size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        const platform::Utf8Char character = platform::DecodeUtf8At(text, pos);
        const size_t length = character.length;
        if (!character.wellFormed) {
            for (size_t i = 0; i < length; ++i) {
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[pos + i]));
                out += escape;
            }
        } else if (c >= 0x80 && platform::IsControlCharacter(character.codePoint)) {
            // C1 (U+009B is a terminal's CSI): escaped like C0.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(character.codePoint));
            out += escape;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out + "\"";
}

std::string EscapeBidiFormatting(std::string_view json) {
    return platform::ReplaceBidiFormatting(json, [](uint32_t codePoint) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
        return std::string(escape);
    });
}

std::string JsonWriter::Take() {
    std::string taken;
    taken.swap(out_);
    return taken;
}

void JsonWriter::Newline() {
    if (layout_ == Layout::OneLine) return;
    out_ += '\n';
    out_.append(first_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += layout_ == Layout::OneLine ? ", " : ",";
    first_.back() = false;
    Newline();
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    first_.push_back(true);
}

void JsonWriter::EndObject() {
    const bool empty = first_.back();
    first_.pop_back();
    // The flag is popped first, so the closing brace lines up with the outer level; an empty
    // object stays {}.
    if (!empty) Newline();
    out_ += '}';
    if (first_.empty()) out_ += '\n';
}

void JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    first_.push_back(true);
}

void JsonWriter::EndArray() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) Newline();
    out_ += ']';
    if (first_.empty()) out_ += '\n';
}

void JsonWriter::Key(std::string_view name) {
    BeforeValue();
    out_ += JsonQuote(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
    BeforeValue();
    out_ += JsonQuote(text);
}

void JsonWriter::Number(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::StringMember(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
}

void JsonWriter::NumberMember(std::string_view name, int64_t value) {
    Key(name);
    Number(value);
}

void JsonWriter::BoolMember(std::string_view name, bool value) {
    Key(name);
    Bool(value);
}

}  // namespace tool
