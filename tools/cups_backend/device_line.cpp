/*
 * Builds the output line for one discovered device. DeviceLine cleans the row's texts, derives
 * make, model and info from them, and joins the fields; SocketUri forms the address part and
 * QuotedField wraps each free text so that spaces and quotes inside it cannot split the line.
 */
#include "device_line.h"

#include <algorithm>

#include "device_rows.h"
#include "platform/text_encoding.h"

namespace cups_backend {

namespace {

// Separators of an IEEE 1284 device ID, which has no escape for them.
std::string DeviceIdValue(std::string text) {
    std::ranges::replace(text, ':', ' ');
    std::ranges::replace(text, ';', ' ');
    return text;
}

// The model without a leading make ("Ambrel Rowan-2400" gives "Rowan-2400").
std::string ModelOnly(const std::string& model) {
    const size_t length = kMake.size();
    // The space test keeps a model such as "Ambrelix 5" whole, and the length test keeps a make
    // followed by nothing but a space.
    const bool named = model.size() > length + 1 && model[length] == ' ' &&
                       platform::EqualsIgnoringCase(std::string_view(model).substr(0, length), kMake);
    return named ? model.substr(length + 1) : model;
}

}  // namespace

std::string SocketUri(std::string_view address) {
    std::string host(address);
    if (host.find(':') != std::string::npos) {
        if (const size_t zone = host.find('%'); zone != std::string::npos) host.replace(zone, 1, "%25");
        host = "[" + host + "]";
    }
    return "socket://" + host + ":" + std::to_string(kRawPrintPort);
}

std::string QuotedField(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : tool::TerminalText(text)) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string DeviceLine(const discovery::DiscoveredDevice& row) {
    // Cleaned first, so that the fields built from them hold no control.
    const std::string address = tool::TerminalText(row.address);
    // The location needs no cleaning here, since QuotedField does it; the address does, because it
    // also enters the URI, which is not quoted.
    const std::string name = tool::TerminalText(row.name);
    const std::string model = ModelOnly(tool::TerminalText(row.model));
    const std::string makeAndModel = model.empty() ? std::string(kMake) : std::string(kMake) + " " + model;
    const std::string info = (name.empty() ? makeAndModel : name) + " (" + address + ")";
    std::string deviceId = "MFG:" + std::string(kMake) + ";";
    // With no model the ID is just "MFG:Ambrel;".
    if (!model.empty()) deviceId += "MDL:" + DeviceIdValue(model) + ";";
    return "network " + SocketUri(address) + " " + QuotedField(makeAndModel) + " " + QuotedField(info) + " " +
           QuotedField(deviceId) + " " + QuotedField(row.location) + "\n";
}

}  // namespace cups_backend
