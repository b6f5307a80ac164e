// Identification of one discovered device: ask it for its sysObjectID,
// decide whether it belongs to a family the caller wants (the configuration's
// checked families, or the legacy family flags), and if so read its name,
// location and model and hand one row to the device list.
//
// It reads only the run's inputs (the configured caller's families among
// them) and the dialog's language library, and writes only through a
// DeviceSink, so it knows nothing of the engine, its threads or the window.
// The steps themselves are DeviceQuery's (device_query.h); BroadCastQuery
// drives them over one blocking request object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "caller/language_library.h"
#include "discovery/discovery_window.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"

namespace discovery {

// Where identification puts what it finds. The engine's sink adds the row
// to the window and records the shown address, and refuses both once the
// run was asked to stop.
class DeviceSink {
public:
    virtual ~DeviceSink() = default;
    virtual bool StopRequested() const = 0;
    // Appends `row` to the device list and, when `recordAddress`, its shown
    // address to the listed devices' addresses. False when nothing was added
    // because the run was asked to stop.
    virtual bool AddDevice(const DiscoveredDevice& row, bool recordAddress) = 0;
    // Repaints the device list at once.
    virtual void Repaint() = 0;
    // "Could not load language library", owned by the window.
    virtual void ReportLanguageLibraryMissing() = 0;
    // A configured caller searched its families for `sysObjectId`
    // (FamilyDecision::searched); the owner of the configuration replays it
    // on the found marks (MarkFamilyFound). A sink that keeps no marks
    // ignores it.
    virtual void FamilyDecided(const std::string& /*sysObjectId*/) {}
};

// Outcome of the legacy family table for one sysObjectID.
struct LegacyFamilyDecision {
    bool accepted = false;
    bool familyMatch = false;  // accepted by a family row (not VK310, VK320 or ZN2)
};

// The legacy family table, first matching row decides. `vk310` and `vk320`
// are the outcome of the VK probe.
LegacyFamilyDecision DecideLegacyFamily(std::string_view sysObjectId, bool vk310, bool vk320,
                                        const DiscoverySettings& settings);

// BroadCastQuery: identifies the device at `address` (no port) by `version`
// with the run's credentials (SNMPv3 only when its ID file decrypted) and
// community. A listed device goes to `sink`, followed by a repaint. Nothing
// is shown for a device that is not listed; the outcome says why (its
// transport is left for the caller to fill in). A stop that `sink` reports
// ends the request under way; the outcome is then Dropped.
// `defaultCommunity` is the machine-wide default read community when the
// caller read it already; null: it is read for this device. Without
// `inputs.families` a configured caller decides by the configuration's
// families as they are now.
ResponderOutcome BroadCastQuery(const RunInputs& inputs, const caller::LanguageLibrary& language,
                                const std::string& address, SnmpVersion version, DeviceSink& sink,
                                const std::string* defaultCommunity = nullptr);

// AddDeviceToList: one row by the shown-address rule, with its record when
// the shown address holds a '.' or ':'. IPv6 texts are shown compressed; a
// scoped (link-local) one keeps its scope ("fe80::1%seg0"). False when no
// row was added (no language library, or a stop was requested).
bool AddDeviceToList(DeviceSink& sink, const caller::LanguageLibrary& language, const std::string& name,
                     const std::string& address, const std::string& location, const std::string& model,
                     SnmpVersion version);

}  // namespace discovery
