// Identification of one discovered device: ask it for its sysObjectID,
// decide whether it belongs to a family the caller wants (the configuration's
// checked families, or the legacy family flags), and if so read its name,
// location and model and add one row to the device list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/discovery_engine.h"

namespace discovery {

// Outcome of the legacy family table for one sysObjectID.
struct LegacyFamilyDecision {
    bool accepted = false;
    bool familyMatch = false;  // accepted by a family row (not VK310, VK320 or ZN2)
};

// The legacy family table, first matching row decides. `vk310` and `vk320`
// are the outcome of the VK probe.
LegacyFamilyDecision DecideLegacyFamily(std::string_view sysObjectId, bool vk310, bool vk320,
                                        const DiscoverySettings& settings);

// BroadCastQuery: identifies the device at `address` (no port) with SNMP
// version 1 or 3 (13 counts as 3) and the run's credentials; `v3Ready` tells
// whether the ID file decrypted. The row goes to the engine's window and the
// shown address to its run state. Nothing is reported for a device; after a
// stop request no row is added.
void BroadCastQuery(DiscoveryEngine& engine, const std::string& address, int version,
                    uint8_t v3Ready, const store::IdFileItems& credentials);

// AddDeviceToList: one row, with the shown-address rule and its record.
// IPv6 texts are shown compressed; a scoped (link-local) one keeps its scope
// ("fe80::1%seg0"). False when no row was added (no language library, or a
// stop was requested).
bool AddDeviceToList(DiscoveryEngine& engine, const std::string& name, const std::string& address,
                     const std::string& location, const std::string& model, int version);

}  // namespace discovery
