// The device list of `discovery discover` as it is printed, from rows whose
// texts came off the network unchecked.
#include "device_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using discovery::DiscoveredDevice;

const std::string kReplacement = "\xEF\xBF\xBD";

DiscoveredDevice Row(const std::string& name, const std::string& location = "Ground floor") {
    return {name, "198.51.100.2", "V1/V2", location, "Rowan 2400"};
}

// Both texts are pasted in as they are, so a caller passes them already escaped, as the JSON
// string should hold them.
std::string JsonDocument(const std::string& name, const std::string& location = "Ground floor") {
    return "[\n  {\n    \"name\": \"" + name +
           "\",\n    \"address\": \"198.51.100.2\",\n    \"snmpVersion\": \"V1/V2\",\n    \"location\": \"" +
           location + "\",\n    \"model\": \"Rowan 2400\"\n  }\n]\n";
}

TEST(DeviceRows, HostileDeviceTextsPrintAsOneSafeLineAndAsValidJson) {
    struct Case {
        const char* label;
        std::string name;
        std::string column;  // as the tab-separated line shows it
        std::string json;    // inside the JSON string
    };
    // Each control character turns into one space and is not dropped: "\r\nX" becomes two spaces
    // and X. The two bytes C2 9B are one character and give one space. The NUL case passes its
    // length of 4, since a plain C string would end at the NUL. In the last case FF gives one
    // replacement and the cut-off sequence E2 82 gives one more, not two.
    const std::vector<Case> cases = {
        {"plain", "Lobby scanner", "Lobby scanner", "Lobby scanner"},
        {"characters of other scripts", "B\xC3\xBCro \xE2\x80\x93 Gr\xC3\xBCn",
         "B\xC3\xBCro \xE2\x80\x93 Gr\xC3\xBCn", "B\xC3\xBCro \xE2\x80\x93 Gr\xC3\xBCn"},
        {"tab and line break", "Lobby\tscanner\r\nX", "Lobby scanner  X", "Lobby scanner  X"},
        {"escape sequence", "\x1B[2J\x1B]0;title\x07x", " [2J ]0;title x", " [2J ]0;title x"},
        {"C1 CSI", "a\xC2\x9B?25l", "a ?25l", "a ?25l"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a b ", "a b "},
        {"right-to-left override", "invoice\xE2\x80\xAEgnp.exe", "invoice" + kReplacement + "gnp.exe",
         "invoice\\u202egnp.exe"},
        {"embedding and pop", "\xE2\x80\xAAx\xE2\x80\xAC", kReplacement + "x" + kReplacement,
         "\\u202ax\\u202c"},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA9", kReplacement + "x" + kReplacement, "\\u2066x\\u2069"},
        {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", kReplacement + kReplacement + kReplacement,
         "\\u200e\\u200f\\u061c"},
        {"not UTF-8", "x\xFF\xE2\x82y", "x" + kReplacement + kReplacement + "y",
         "x" + kReplacement + kReplacement + "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tool::DeviceRowsTsv({Row(c.name)}),
                  c.column + "\t198.51.100.2\tV1/V2\tGround floor\tRowan 2400\n");
        EXPECT_EQ(tool::DeviceRowsJson({Row(c.name)}), JsonDocument(c.json));
    }
}

TEST(DeviceRows, EveryColumnIsCleaned) {
    // Each field mixes two kinds of character, so a column that skipped the cleaning would show.
    // The name ends in a line break and a C1 control, hence "n" and two spaces.
    const DiscoveredDevice hostile{"n\n\xC2\x9B", "a\t\xE2\x80\xAE", "v\r\xFF", "l\x1B\xE2\x81\xA7",
                                   "m\x7F\xC2\x85"};
    const std::string r = kReplacement;
    // The second row shows that the line break and tab inside the first neither split its line nor
    // shift its columns.
    EXPECT_EQ(tool::DeviceRowsTsv({hostile, Row("Second")}),
              "n  \ta " + r + "\tv " + r + "\tl " + r + "\tm  \n" +
                  "Second\t198.51.100.2\tV1/V2\tGround floor\tRowan 2400\n");
    EXPECT_EQ(tool::DeviceRowsJson({hostile}),
              "[\n  {\n    \"name\": \"n  \",\n    \"address\": \"a \\u202e\",\n    \"snmpVersion\": \"v " +
                  r + "\",\n    \"location\": \"l \\u2067\",\n    \"model\": \"m  \"\n  }\n]\n");
}

}  // namespace
