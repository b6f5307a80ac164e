// What `discovery get` prints of the bytes a device answered, on a terminal
// line and in JSON. The JSON is read back with a real parser: the text
// member must give back the very bytes, the hex member must be all of them.
#include "snmp_value_text.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <string>
#include <vector>

#include "json_writer.h"

namespace {

using tool::JsonWriter;

// Checks the two forms in which bytes from a device are shown, against one shared table. ValueLine
// gives the bytes as text or as a hex dump, and ValueJsonMember writes a single member, whose name
// tells whether it holds text or hex. The JSON passes through EscapeBidiFormatting, is searched
// for raw control characters and is then parsed with Qt to recover the original bytes.
struct Case {
    const char* what;
    std::string bytes;
    std::string line;        // ValueLine
    const char* jsonMember;  // "value" or "hex"
};

// The two forms decide separately: a tab turns the line into hex, yet stays text in JSON because
// it is valid UTF-8. Values with a NUL inside need the explicit length, and some literals are
// split because a hex escape would take in the hex digits after it.
const std::vector<Case> kCases = {
    {"plain text", "Front desk MFP", "Front desk MFP", "value"},
    {"UTF-8 text", "B\xC3\xBCro 3. Stock \xE2\x80\x93 Ost", "B\xC3\xBCro 3. Stock \xE2\x80\x93 Ost", "value"},
    {"nothing", "", "", "value"},
    {"a tab", "a\tb", "Hex-STRING: 61 09 62", "value"},
    {"a line break", "one\ntwo", "Hex-STRING: 6F 6E 65 0A 74 77 6F", "value"},
    {"colour escape", "\x1B[31mred", "Hex-STRING: 1B 5B 33 31 6D 72 65 64", "value"},
    {"retitling escape", "\x1B]0;x\x07", "Hex-STRING: 1B 5D 30 3B 78 07", "value"},
    {"DEL", "a\x7F", "Hex-STRING: 61 7F", "value"},
    {"C1 CSI as UTF-8",
     "\xC2\x9B"
     "31m",
     "Hex-STRING: C2 9B 33 31 6D", "value"},
    {"NUL in the middle", std::string("A\0B", 3), "Hex-STRING: 41 00 42", "value"},
    {"MAC of ASCII bytes", std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6), "Hex-STRING: 00 1A 2B 3C 4D 5E",
     "value"},
    {"MAC", std::string("\x08\x00\x27\x9A\xBC\xDE", 6), "Hex-STRING: 08 00 27 9A BC DE", "hex"},
    {"MAC with high bytes", "\xF4\xCE\x46\x9A\xBC\xDE", "Hex-STRING: F4 CE 46 9A BC DE", "hex"},
    {"Latin-1 text", "caf\xE9", "Hex-STRING: 63 61 66 E9", "hex"},
    {"overlong slash", "\xC0\xAF", "Hex-STRING: C0 AF", "hex"},
    {"encoded surrogate", "\xED\xA0\x80", "Hex-STRING: ED A0 80", "hex"},
    {"character cut short", "ok\xE2\x80", "Hex-STRING: 6F 6B E2 80", "hex"},
    {"right-to-left override",
     "abc\xE2\x80\xAE"
     "fdp.exe",
     "Hex-STRING: 61 62 63 E2 80 AE 66 64 70 2E 65 78 65", "value"},
};

// The size is passed along so that a NUL does not end the copy.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(GetValueText, PrintableTextAsItIsAnythingElseAsHex) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tool::ValueLine(c.bytes), c.line);
    }
}

TEST(GetValueText, JsonHasTheTextOfValidUtf8AndTheHexOfAnythingElse) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        JsonWriter writer(JsonWriter::Layout::OneLine);
        writer.BeginObject();
        tool::ValueJsonMember(writer, c.bytes);
        writer.EndObject();
        const std::string json = tool::EscapeBidiFormatting(writer.str());
        // Nothing a terminal would act on, whichever member it is.
        for (const char byte : json) {
            // Where char is signed, bytes from 0x80 up would be negative and fail the comparison
            // with 0x20.
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_TRUE((value >= 0x20 && value != 0x7F) || value == '\n') << "raw byte " << +value;
        }
        // U+009B and U+202E consist of bytes above 0x7F in UTF-8, which the loop lets through, so
        // they are searched for by sequence.
        EXPECT_EQ(json.find("\xC2\x9B"), std::string::npos);
        EXPECT_EQ(json.find("\xE2\x80\xAE"), std::string::npos);

        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(Bytes(json), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
        // Exactly one member, so text and hex never appear together.
        ASSERT_EQ(object.size(), 1) << json;
        ASSERT_TRUE(object.contains(c.jsonMember)) << json;
        const QByteArray text = object.value(c.jsonMember).toString().toUtf8();
        // fromHex skips the spaces between the pairs: "C0 AF" gives two bytes.
        if (std::string(c.jsonMember) == "value")
            EXPECT_EQ(text, Bytes(c.bytes));
        else
            EXPECT_EQ(QByteArray::fromHex(text), Bytes(c.bytes));
    }
}

}  // namespace
