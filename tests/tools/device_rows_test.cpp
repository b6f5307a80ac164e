// The device list of `discovery discover` as it is printed, from rows whose
// texts came off the network unchecked.
#include "device_rows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device_row_stream.h"

namespace {

using discovery::DiscoveredDevice;

const std::string kReplacement = "\xEF\xBF\xBD";

DiscoveredDevice Row(const std::string& name, const std::string& location = "Ground floor") {
    return {name, "198.51.100.2", "V1/V2", location, "Rowan 2400"};
}

std::string Tsv(const std::vector<DiscoveredDevice>& rows) {
    std::string text;
    for (const DiscoveredDevice& row : rows) text += tool::DeviceRowTsv(row);
    return text;
}

// The array as the command writes it, row by row.
std::string Json(const std::vector<DiscoveredDevice>& rows) {
    tool::DeviceRowsJsonArray array;
    std::string text;
    for (const DiscoveredDevice& row : rows) text += array.Row(row);
    return text + array.End();
}

std::string JsonDocument(const std::string& name, const std::string& location = "Ground floor") {
    return "[\n  {\n    \"name\": \"" + name +
           "\",\n    \"address\": \"198.51.100.2\",\n    \"snmpVersion\": \"V1/V2\",\n    \"location\": \"" +
           location + "\",\n    \"model\": \"Rowan 2400\",\n    \"answeredVersion\": \"1\"\n  }\n]\n";
}

TEST(DeviceRows, HostileDeviceTextsPrintAsOneSafeLineAndAsValidJson) {
    struct Case {
        const char* label;
        std::string name;
        std::string column;  // as the tab-separated line shows it
        std::string json;    // inside the JSON string
    };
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
        EXPECT_EQ(Tsv({Row(c.name)}), c.column + "\t198.51.100.2\tV1/V2\tGround floor\tRowan 2400\n");
        EXPECT_EQ(Json({Row(c.name)}), JsonDocument(c.json));
    }
}

TEST(DeviceRows, EveryColumnIsCleaned) {
    const DiscoveredDevice hostile{"n\n\xC2\x9B", "a\t\xE2\x80\xAE", "v\r\xFF", "l\x1B\xE2\x81\xA7",
                                   "m\x7F\xC2\x85"};
    const std::string r = kReplacement;
    EXPECT_EQ(Tsv({hostile, Row("Second")}), "n  \ta " + r + "\tv " + r + "\tl " + r + "\tm  \n" +
                                                 "Second\t198.51.100.2\tV1/V2\tGround floor\tRowan 2400\n");
    EXPECT_EQ(Json({hostile}),
              "[\n  {\n    \"name\": \"n  \",\n    \"address\": \"a \\u202e\",\n    \"snmpVersion\": \"v " +
                  r +
                  "\",\n    \"location\": \"l \\u2067\",\n    \"model\": \"m  \",\n    \"answeredVersion\": "
                  "\"1\"\n  }\n]\n");
}

// The array is written a row at a time; the document is the one a single
// write of all rows gave: elements separated by ",\n", the brackets on lines
// of their own, "[]" for none.
TEST(DeviceRows, TheArrayWrittenRowByRowIsTheWholeDocument) {
    EXPECT_EQ(Json({}), "[]\n");
    const std::string first =
        "  {\n    \"name\": \"A\",\n    \"address\": \"198.51.100.2\",\n    \"snmpVersion\": \"V1/V2\",\n"
        "    \"location\": \"Ground floor\",\n    \"model\": \"Rowan 2400\",\n    \"answeredVersion\": "
        "\"1\"\n  }";
    const std::string second =
        "  {\n    \"name\": \"B\",\n    \"address\": \"198.51.100.2\",\n    \"snmpVersion\": \"V1/V2\",\n"
        "    \"location\": \"Roof\",\n    \"model\": \"Rowan 2400\",\n    \"answeredVersion\": \"1\"\n  }";
    EXPECT_EQ(Json({Row("A"), Row("B", "Roof")}), "[\n" + first + ",\n" + second + "\n]\n");

    tool::DeviceRowsJsonArray array;
    EXPECT_EQ(array.Row(Row("A")), "[\n" + first) << "the opening bracket comes with the first row";
    EXPECT_EQ(array.Row(Row("B", "Roof")), ",\n" + second);
    EXPECT_EQ(array.End(), "\n]\n");
}

QJsonValue Parsed(const std::string& text, QJsonParseError& error) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// A line of --json-lines is one object on one line, equal to the array's
// element for the same row, hostile texts included.
TEST(DeviceRows, AJsonLineIsTheArraysObjectOnOneLine) {
    const std::vector<DiscoveredDevice> rows = {
        Row("Lobby scanner"),
        Row("Lobby\tscanner\r\nX", "\x1B[2J"),
        Row("invoice\xE2\x80\xAEgnp.exe"),
        Row("x\xFF\xE2\x82y", "\"quoted\" \\ back"),
        {"n\n\xC2\x9B", "a\t\xE2\x80\xAE", "v\r\xFF", "l\x1B\xE2\x81\xA7", "m\x7F\xC2\x85"}};
    QJsonParseError error{};
    const QJsonValue document = Parsed(Json(rows), error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_EQ(document.toArray().size(), static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string line = tool::DeviceRowJsonLine(rows[i]);
        ASSERT_TRUE(line.ends_with("}\n")) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(line.find("\xE2\x80\xAE"), std::string::npos) << "kept as its escape: " << line;
        const QJsonValue object = Parsed(line, error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_EQ(object, document.toArray()[static_cast<qsizetype>(i)]) << line;
    }
    EXPECT_EQ(tool::DeviceRowJsonLine(Row("A")),
              "{\"name\": \"A\", \"address\": \"198.51.100.2\", \"snmpVersion\": \"V1/V2\", \"location\": "
              "\"Ground floor\", \"model\": \"Rowan 2400\", \"answeredVersion\": \"1\"}\n");
}

// The answered version is a member of its own after the documented ones; the
// row's version text stays as it is.
TEST(DeviceRows, AJsonObjectNamesTheVersionTheDeviceAnswered) {
    const struct {
        snmp::SnmpVersion version;
        const char* text;
    } cases[] = {{snmp::SnmpVersion::V1, "1"}, {snmp::SnmpVersion::V2c, "2c"}, {snmp::SnmpVersion::V3, "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DiscoveredDevice row = Row("A");
        row.answeredVersion = c.version;
        const std::string line = tool::DeviceRowJsonLine(row);
        EXPECT_TRUE(line.ends_with("\"model\": \"Rowan 2400\", \"answeredVersion\": \"" +
                                   std::string(c.text) + "\"}\n"))
            << line;
        EXPECT_NE(line.find("\"snmpVersion\": \"V1/V2\""), std::string::npos) << line;
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

// What a reader gets of a run that ends and of one that is cut short: only a
// finished array parses, the lines of a cut run are whole lines.
TEST(DeviceRowStream, OnlyAFinishedArrayIsAWholeDocument) {
    const std::vector<DiscoveredDevice> rows = {Row("A"), Row("B", "Roof")};
    struct Case {
        tool::RowFormat format;
        bool finished;
        std::string expected;
    };
    const std::string whole = Json(rows);
    const std::vector<Case> cases = {
        {tool::RowFormat::JsonArray, true, whole},
        {tool::RowFormat::JsonArray, false, whole.substr(0, whole.size() - 3)},
        {tool::RowFormat::Tsv, false, Tsv(rows)},
        {tool::RowFormat::Tsv, true, Tsv(rows)},
        {tool::RowFormat::JsonLines, false,
         tool::DeviceRowJsonLine(rows[0]) + tool::DeviceRowJsonLine(rows[1])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format) * 2 + c.finished);
        const File file(std::tmpfile());
        ASSERT_TRUE(file);
        tool::DeviceRowStream stream(file.get(), c.format);
        for (const DiscoveredDevice& row : rows) ASSERT_TRUE(stream.Write(row));
        if (c.finished) {
            ASSERT_TRUE(stream.Finish());
        }
        EXPECT_EQ(stream.rows(), rows.size());
        const std::string text = Contents(file.get());
        EXPECT_EQ(text, c.expected);
        if (c.format == tool::RowFormat::JsonArray) {
            QJsonParseError error{};
            Parsed(text, error);
            EXPECT_EQ(error.error == QJsonParseError::NoError, c.finished) << text;
        }
    }
}

// A write that fails is reported with its errno, and nothing is written
// after it: not the next row, not the closing bracket.
TEST(DeviceRowStream, AFailedWriteIsReportedAndEndsTheOutput) {
    // A closed pipe fails with EPIPE once SIGPIPE is ignored, as the command
    // ignores it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const File pipe(::fdopen(ends[1], "w"));
    ASSERT_TRUE(pipe);
    const File full(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(full);
    const struct {
        std::FILE* file;
        int error;
    } cases[] = {{pipe.get(), EPIPE}, {full.get(), ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        tool::DeviceRowStream stream(c.file, tool::RowFormat::JsonArray);
        EXPECT_FALSE(stream.Write(Row("A")));
        EXPECT_EQ(stream.error(), c.error);
        EXPECT_FALSE(stream.Write(Row("B")));
        EXPECT_FALSE(stream.Finish());
        EXPECT_EQ(stream.rows(), 0u);
        EXPECT_EQ(stream.error(), c.error);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
