// A small streaming JSON writer for the command's --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

class JsonWriter {
public:
    // Indented: each member and element on a line of its own, two spaces a
    // level. OneLine: the whole value on one line (members after ", "), for
    // one value a line.
    enum class Layout { Indented, OneLine };

    explicit JsonWriter(Layout layout = Layout::Indented) : layout_(layout) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the current object.
    void Key(std::string_view name);
    void String(std::string_view text);
    void Number(int64_t value);
    void Bool(bool value);
    void Null();
    // A member of the current object: Key(name) and its value.
    void StringMember(std::string_view name, std::string_view text);
    void NumberMember(std::string_view name, int64_t value);
    void BoolMember(std::string_view name, bool value);

    const std::string& str() const { return out_; }
    // What was written since the last Take; the writer goes on where it
    // was, so that a long document can be written out piece by piece.
    std::string Take();

private:
    void BeforeValue();
    void Newline();
    Layout layout_;
    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool afterKey_ = false;
};

// `text` as a JSON string literal. Control characters (C0, DEL, C1) are
// written as escapes, so that none reaches a terminal raw. Bytes that are not
// valid UTF-8 are written as \u00XX escapes of their value, so the output is
// always valid JSON (a text that may hold such bytes needs another member).
std::string JsonQuote(std::string_view text);

// JSON text with each bidirectional formatting character as its \u escape,
// so that a terminal showing the document does not reorder it. Member names
// written here are ASCII, so these characters stand inside string values,
// where the escape means the same character.
std::string EscapeBidiFormatting(std::string_view json);

}  // namespace tool
