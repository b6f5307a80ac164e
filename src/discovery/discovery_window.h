// The window side of a discovery run, as the engine sees it: the device list
// and the end of a run. The discovery dialog implements it by carrying each
// call onto its own thread and returning once it is done there; the headless
// discovery command implements it directly. The engine links no toolkit.
#pragma once

#include <string>
#include <vector>

namespace discovery {

// One row of the device list, columns in this order.
struct DiscoveredDevice {
    std::string name;         // device-name OID, empty when that read failed
    std::string address;      // the shown address (IPv6 compressed)
    std::string snmpVersion;  // "V1/V2" or the SNMPv3 text of the language library
    std::string location;
    std::string model;

    bool operator==(const DiscoveredDevice&) const = default;
};

class DiscoveryWindow {
public:
    virtual ~DiscoveryWindow() = default;
    // Appends a row at the end of the device list. Called from the
    // identification worker; returns once the row is in the list.
    virtual void AddRow(const DiscoveredDevice& row) = 0;
    // The rows of the device list, in list order.
    virtual std::vector<DiscoveredDevice> Rows() = 0;
    // Repaints the device list at once.
    virtual void Repaint() = 0;
    // The identification pass has ended on its own (not after a stop
    // request): the window returns to idle and records the run's result.
    // Called from the identification worker.
    virtual void RunEnded() = 0;
    // "Could not load language library", owned by the window.
    virtual void ReportLanguageLibraryMissing() = 0;
};

}  // namespace discovery
