// The device list as `discovery discover` prints it. Device texts come from
// the network, and a caller may hand them over as they were read: each one is
// cleaned again here, so that whatever reaches the terminal is well-formed
// UTF-8 without control characters and cannot reorder what is shown around it.
#pragma once

#include <string>
#include <string_view>

#include "discovery/discovery_window.h"
#include "json_writer.h"

namespace tool {

// `text` made safe for a terminal line: platform::CleanDeviceText, and each
// bidirectional formatting character replaced by U+FFFD. The replacement
// keeps the text one character per character, needs no escape syntax that a
// reader of the tab-separated lines would have to undo, and marks the place
// the same way as a byte that was not UTF-8.
std::string TerminalText(std::string_view text);

// The row as one line: the five columns (name, address, SNMP version,
// location, model) separated by tabs, each as TerminalText, and a '\n'.
std::string DeviceRowTsv(const discovery::DiscoveredDevice& row);

// The row as one JSON object on one line, ending in '\n': the members of an
// element of DeviceRowsJsonArray, in the same order and with the same values.
std::string DeviceRowJsonLine(const discovery::DiscoveredDevice& row);

// A JSON array of one object per row, written as the rows come. The texts
// are cleaned as for the lines, but a bidirectional formatting character is
// kept as its JSON escape (\u202e): the document still holds the device's
// text, and a terminal that shows it does not reorder it.
//
// The opening bracket comes with the first row, so nothing is written for a
// run that lists nothing until End; the closing bracket comes with End only,
// so that a document cut short never parses as a whole one.
class DeviceRowsJsonArray {
public:
    DeviceRowsJsonArray();
    // What to write for the next row.
    std::string Row(const discovery::DiscoveredDevice& row);
    // What completes the document ("[]\n" when no row came).
    std::string End();

private:
    JsonWriter writer_;
};

}  // namespace tool
