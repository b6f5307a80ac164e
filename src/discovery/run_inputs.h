// RunInputs: everything a discovery run reads, frozen when the run starts.
// The engine owns the value for the run's whole life and its workers read
// nothing else of the caller's state, so the dialog can change its settings
// or start preparing the next run while a stopped run's workers are still
// ending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "caller/caller.h"
#include "discovery/discovery_settings.h"
#include "discovery/family_choice.h"
#include "store/snmp_credentials.h"

namespace discovery {

// The sweep's pace when nothing else is set, addresses per second.
inline constexpr int kDefaultSweepRate = 2000;

struct RunInputs {
    // Who runs the discovery.
    caller::Caller caller;
    // The search options, the local computer's availability and the family
    // choice, as the dialog had them at the start.
    DiscoverySettings settings;
    // The stored version code (1, 3 or 13), the ID-file path and, when it
    // decrypted, the ID file's SNMPv3 credentials.
    store::SnmpCredentials credentials;
    bool idFileDecrypted = false;
    // The operating system is new enough for IPv6 discovery.
    bool ipv6OsSupport = false;
    // The actual broadcasts' time-out in seconds; 0: the time-out file's.
    int broadcastTimeout = 0;
    // Range addresses behind a router asked per second (the sweep's pace).
    int sweepRate = kDefaultSweepRate;
    // Addresses of the sweep in flight at most; 0: the sweep's default.
    size_t sweepInFlightLimit = 0;
    // A configured caller's product families as the configuration had them
    // at the start: identification decides by them. nullopt: the engine's
    // Start (on the starting thread) copies them from the configuration.
    std::optional<std::vector<FamilyChoice>> families;
};

}  // namespace discovery
