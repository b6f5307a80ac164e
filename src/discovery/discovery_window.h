// The window side of a discovery run, as the engine sees it: the device list
// and the end of a run. The discovery dialog implements it by queueing rows
// for its own thread, which lists them in batches; the headless discovery
// command implements it directly. The engine links no toolkit.
#pragma once

#include <string>

#include "snmp/snmp_version.h"

namespace discovery {

// One row of the device list, columns in this order, and the version that
// the device answered (not shown: a "V1/V2" row is SNMPv1 or SNMPv2c), so
// that later requests to it ask the same way.
struct DiscoveredDevice {
    std::string name;         // device-name OID, empty when that read failed
    std::string address;      // the shown address (IPv6 compressed)
    std::string snmpVersion;  // "V1/V2" or the SNMPv3 text of the language library
    std::string location;
    std::string model;
    snmp::SnmpVersion answeredVersion = snmp::SnmpVersion::V1;

    bool operator==(const DiscoveredDevice&) const = default;
};

// Every call but RunEnded comes from the identification worker while the
// run has not been asked to stop, and may be carried synchronously onto the
// window's thread (every wait of that thread on the workers keeps its events
// flowing, see DiscoveryEngine).
class DiscoveryWindow {
public:
    virtual ~DiscoveryWindow() = default;
    // Appends a row at the end of the device list, in the order of the
    // calls. The row may show a moment later (the dialog lists the rows of a
    // burst together), but before the window returns to idle.
    virtual void AddRow(const DiscoveredDevice& row) = 0;
    // Repaints the device list.
    virtual void Repaint() = 0;
    // The run ended on its own or because a worker failed, not after a stop
    // request: the window returns to idle and records the run's result.
    // Called once per run, by the last worker as the last thing it does.
    // The workers count as running until it returns, so the window must not
    // wait for them inside it: a dialog posts it to its own thread and
    // returns.
    virtual void RunEnded() = 0;
    // "Could not load language library", owned by the window.
    virtual void ReportLanguageLibraryMissing() = 0;
    // A configured caller's identification searched its families for
    // `sysObjectId`, in the order of the rows. The window replays it on the
    // configuration's found marks on the thread that owns the configuration
    // (discovery::MarkFamilyFound), so that only that thread writes them.
    virtual void FamilyDecided(const std::string& sysObjectId) = 0;
};

}  // namespace discovery
