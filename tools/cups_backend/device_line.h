// A listed device as one line of the CUPS backend interface's device
// discovery output:
//
//   network socket://ADDRESS:9100 "MAKE MODEL" "NAME (ADDRESS)" "MFG:MAKE;MDL:MODEL;" "LOCATION"
//
// (device class, device URI, make and model, info, IEEE 1284 device ID,
// location). Printing goes through CUPS's own socket backend, so the URI is
// one of its URIs: raw printing to the device's port 9100.
#pragma once

#include <string>
#include <string_view>

#include "discovery/discovery_window.h"

namespace cups_backend {

// The maker's name, as the make and the device ID's MFG field give it.
inline constexpr std::string_view kMake = "Ambrel";
inline constexpr int kRawPrintPort = 9100;

// socket://ADDRESS:9100; an IPv6 address in brackets, its zone's '%' as
// "%25" (RFC 6874), as CUPS's URI parser reads it.
std::string SocketUri(std::string_view address);

// `text` as a quoted field of the line: cleaned as for a terminal (control
// characters as spaces, bidirectional controls and bytes that are not UTF-8
// as U+FFFD), then '\' and '"' escaped with a '\', as cupsBackendReport
// writes them and cups-deviced reads them back.
std::string QuotedField(std::string_view text);

// The whole line, ending in '\n'. The make and model is "MAKE MODEL" (the
// model alone when it already starts with the make; the make alone without
// a model); the info is "NAME (ADDRESS)", with the make and model in place
// of a missing name.
std::string DeviceLine(const discovery::DiscoveredDevice& row);

}  // namespace cups_backend
