// The check of an application ID file against a device: the one store
// operation that speaks SNMP.
#pragma once

#include <string>

#include "store/settings_locations.h"

namespace store {

// The Printer-MIB printer name, asked to check an ID file against a device.
inline constexpr const char* kPrinterNameOid = "1.3.6.1.2.1.43.5.1.1.16.1";
inline constexpr int kVerifyTimeoutSeconds = 3;

// True when the application ID file works against the device at `address`
// (an SNMPv3 GET of the printer name answers with a text that starts with a
// letter or digit); an empty address counts as verified. Sends a request, so
// it belongs on the caller's network only.
bool VerifyIDFileWithDevice(const CSNMPRegistry& registry, const std::string& address);

}  // namespace store
