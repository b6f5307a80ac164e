// The checks of SNMP credentials against a device: the store operations
// that speak SNMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/settings_locations.h"

namespace store {

// The Printer-MIB printer name, asked to check credentials against a device.
inline constexpr const char* kPrinterNameOid = "1.3.6.1.2.1.43.5.1.1.16.1";
inline constexpr int kVerifyTimeoutSeconds = 3;

enum class DeviceCheck {
    Answered,          // the printer name came back, starting with a letter or digit
    IdFileUnreadable,  // the ID file is missing or does not decrypt; nothing was sent
    NoAnswer,          // no answer, or one that is no printer name
};

// Asks the device at `address` for the printer name with SNMPv3 and the
// credentials of the ID file at `idFilePath`, one try of kVerifyTimeoutSeconds.
// Sends a request, so it belongs on the caller's network only.
DeviceCheck CheckIdFileWithDevice(const std::string& idFilePath, const caller::Caller& caller,
                                  const std::string& address);

// CheckIdFileWithDevice for many devices at once: the ID file is decrypted
// once and every device is asked at the same time, so that the answers take
// one time-out however many devices there are. One result per address, in
// order.
std::vector<DeviceCheck> CheckIdFileWithDevices(const std::string& idFilePath, const caller::Caller& caller,
                                                const std::vector<std::string>& addresses);

// True when the device at `address` answers an SNMPv1 GET of the printer
// name with `community` by a text that starts with a letter or digit.
bool DeviceAnswersWithCommunity(const std::string& address, const std::string& community);

}  // namespace store
