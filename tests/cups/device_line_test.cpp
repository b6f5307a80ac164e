// The device lines of the backend for plain and hostile device texts: each
// line must stay one line of six fields that cups-deviced reads back as the
// device gave them, as far as they are printable.
#include "device_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using discovery::DiscoveredDevice;

// Fills a device with the texts that vary between the cases. The SNMP version is the same for each
// row and shows up in none of the expected lines.
DiscoveredDevice Row(std::string name, std::string address, std::string location, std::string model) {
    DiscoveredDevice row;
    row.name = std::move(name);
    row.address = std::move(address);
    row.snmpVersion = "V1/V2";
    row.location = std::move(location);
    row.model = std::move(model);
    return row;
}

// Reads the quoted fields of a line back as cups-deviced does: a '\' takes
// the next character as it is. Stops at the line's end.
std::vector<std::string> QuotedFieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    // The class and the URI before the first field hold no quote in these cases, so the search
    // jumps straight to the opening quote of make and model.
    while ((at = line.find('"', at)) != std::string::npos) {
        std::string field;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            // Skipping the backslash first means an escaped quote is added to the field instead of
            // ending it: the five characters M\\\" read back as M\". A backslash that is the last
            // character of the line has nothing to take and stays as it is.
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            field += line[at];
        }
        fields.push_back(field);
        // Steps over the closing quote, which the next search would otherwise take for the opening
        // quote of another field.
        ++at;
    }
    return fields;
}

TEST(DeviceLine, APlainDeviceGivesTheFieldsOfTheBackendInterface) {
    // The whole line is compared as raw text, so the order of the fields, the single spaces
    // between them, port 9100 and the final line break are all fixed here.
    EXPECT_EQ(cups_backend::DeviceLine(Row("Office MFP", "198.51.100.3", "First floor", "Hazel-1430")),
              "network socket://198.51.100.3:9100 \"Ambrel Hazel-1430\" \"Office MFP (198.51.100.3)\" "
              "\"MFG:Ambrel;MDL:Hazel-1430;\" \"First floor\"\n");
}

// The expected fields are kept without escapes, so a row states what the reader ends up with and
// not how the line spells it.
struct LineCase {
    const char* name;
    DiscoveredDevice row;
    std::vector<std::string> fields;  // make and model, info, device ID, location, as read back
    std::string uri;
};

TEST(DeviceLine, HostileTextsStayInsideTheirFields) {
    // U+FFFD in UTF-8. One of it stands for the whole three-byte bidi control, and one for the
    // lone byte E9.
    const std::string fffd = "\xEF\xBF\xBD";
    const LineCase cases[] = {
        {"quotes and backslashes",
         Row("a\" \"b\\", "198.51.100.2", "room \"7\"\\", "M\\\""),
         {"Ambrel M\\\"", "a\" \"b\\ (198.51.100.2)", "MFG:Ambrel;MDL:M\\\";", "room \"7\"\\"},
         "socket://198.51.100.2:9100"},
        {"line breaks, escapes and NUL as spaces",
         Row("one\ntwo\r\x1b]0;x\a", "198.51.100.2", std::string("a\0b", 3), "m\tn"),
         {"Ambrel m n", "one two  ]0;x  (198.51.100.2)", "MFG:Ambrel;MDL:m n;", "a b"},
         "socket://198.51.100.2:9100"},
        {"bidi controls and bytes that are not UTF-8",
         Row("\xE2\x80\xAE"
             "evil",
             "198.51.100.2", "caf\xE9", "ok"),
         {"Ambrel ok", fffd + "evil (198.51.100.2)", "MFG:Ambrel;MDL:ok;", "caf" + fffd},
         "socket://198.51.100.2:9100"},
        {"device ID separators in the model",
         Row("n", "198.51.100.2", "", "X;CMD:PS:"),
         {"Ambrel X;CMD:PS:", "n (198.51.100.2)", "MFG:Ambrel;MDL:X CMD PS ;", ""},
         "socket://198.51.100.2:9100"},
        {"no name, no model",
         Row("", "198.51.100.2", "", ""),
         {"Ambrel", "Ambrel (198.51.100.2)", "MFG:Ambrel;", ""},
         "socket://198.51.100.2:9100"},
        {"a model that names the make",
         Row("n", "198.51.100.2", "", "ambrel Rowan-2400"),
         {"Ambrel Rowan-2400", "n (198.51.100.2)", "MFG:Ambrel;MDL:Rowan-2400;", ""},
         "socket://198.51.100.2:9100"},
        {"IPv6",
         Row("n", "2001:db8::2", "", "m"),
         {"Ambrel m", "n (2001:db8::2)", "MFG:Ambrel;MDL:m;", ""},
         "socket://[2001:db8::2]:9100"},
        {"IPv6 with a zone",
         Row("n", "fe80::1%eth0", "", "m"),
         {"Ambrel m", "n (fe80::1%eth0)", "MFG:Ambrel;MDL:m;", ""},
         "socket://[fe80::1%25eth0]:9100"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = cups_backend::DeviceLine(c.row);
        // Ends the test at once, because the checks below count back from the line's last
        // character as the line break.
        ASSERT_TRUE(line.ends_with("\n")) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        // The cast matters where char is signed: the bytes of U+FFFD would be negative there and
        // fail the comparison, though they are no controls.
        for (const char ch : line.substr(0, line.size() - 1))
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << "no control in " << line;
        EXPECT_TRUE(line.starts_with("network " + c.uri + " \"")) << line;
        // Comparing the whole list also fails on a quote that breaks out of its field, since that
        // changes the number of fields read.
        EXPECT_EQ(QuotedFieldsOf(line), c.fields) << line;
    }
}

}  // namespace
