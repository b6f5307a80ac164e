#include "device_rows.h"

#include "json_writer.h"
#include "platform/text_encoding.h"
#include "snmp/snmp_version.h"

namespace tool {

namespace {

using platform::ReplaceBidiFormatting;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void WriteObject(JsonWriter& writer, const discovery::DiscoveredDevice& row) {
    writer.BeginObject();
    writer.StringMember("name", platform::CleanDeviceText(row.name));
    writer.StringMember("address", platform::CleanDeviceText(row.address));
    writer.StringMember("snmpVersion", platform::CleanDeviceText(row.snmpVersion));
    writer.StringMember("location", platform::CleanDeviceText(row.location));
    writer.StringMember("model", platform::CleanDeviceText(row.model));
    // The version the device answered ("1", "2c" or "3"): a "V1/V2" row is
    // either of the first two.
    writer.StringMember("answeredVersion", snmp::VersionName(row.answeredVersion));
    writer.EndObject();
}

}  // namespace

std::string TerminalText(std::string_view text) {
    return ReplaceBidiFormatting(platform::CleanDeviceText(text), [](uint32_t) { return kReplacement; });
}

std::string DeviceRowTsv(const discovery::DiscoveredDevice& row) {
    return TerminalText(row.name) + '\t' + TerminalText(row.address) + '\t' + TerminalText(row.snmpVersion) +
           '\t' + TerminalText(row.location) + '\t' + TerminalText(row.model) + '\n';
}

DeviceRowsJsonArray::DeviceRowsJsonArray() {
    writer_.BeginArray();
}

std::string DeviceRowsJsonArray::Row(const discovery::DiscoveredDevice& row) {
    WriteObject(writer_, row);
    return EscapeBidiFormatting(writer_.Take());
}

std::string DeviceRowsJsonArray::End() {
    writer_.EndArray();
    return writer_.Take();
}

std::string DeviceRowJsonLine(const discovery::DiscoveredDevice& row) {
    JsonWriter writer(JsonWriter::Layout::OneLine);
    WriteObject(writer, row);
    return EscapeBidiFormatting(writer.Take());
}

}  // namespace tool
