// The device list as `discovery discover` prints it. Device texts come from
// the network, and a caller may hand them over as they were read: each one is
// cleaned again here, so that whatever reaches the terminal is well-formed
// UTF-8 without control characters and cannot reorder what is shown around it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery_window.h"

namespace tool {

// `text` made safe for a terminal line: platform::CleanDeviceText, and each
// bidirectional formatting character replaced by U+FFFD. The replacement
// keeps the text one character per character, needs no escape syntax that a
// reader of the tab-separated lines would have to undo, and marks the place
// the same way as a byte that was not UTF-8.
std::string TerminalText(std::string_view text);

// One line per row, the five columns (name, address, SNMP version, location,
// model) separated by tabs, each as TerminalText.
std::string DeviceRowsTsv(const std::vector<discovery::DiscoveredDevice>& rows);

// A JSON array of one object per row. The texts are cleaned as for the lines,
// but a bidirectional formatting character is kept as its JSON escape
// (\u202e): the document still holds the device's text, and a terminal that
// shows it does not reorder it.
std::string DeviceRowsJson(const std::vector<discovery::DiscoveredDevice>& rows);

}  // namespace tool
