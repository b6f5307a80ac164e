// The identification pass of a discovery run, the second worker's body: it
// walks the run's plan, drains every stage's actual list while the broadcast
// pass fills it, limits IPv4 (always) and IPv6 (unless the local subnet is
// searched) to the search range, adds the dummy responders the actual
// broadcast missed, and identifies every remaining address.
#pragma once

#include <cstddef>
#include <string>

#include "caller/language_library.h"
#include "discovery/device_identification.h"
#include "discovery/discovery_settings.h"
#include "discovery/get_transport.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"
#include "discovery/run_state.h"
#include "discovery/stage_plan.h"

namespace discovery {

// What the identification pass works with; all of it outlives the pass.
struct IdentificationContext {
    const RunInputs& inputs;
    RunState& run;
    const caller::LanguageLibrary& language;
    DeviceSink& devices;
    RunObserver* observer = nullptr;  // may be null
};

// How a pass identifies; the defaults are the engine's.
struct IdentificationOptions {
    // Makes the pass's GET transport; empty: MakeDefaultGetTransport.
    GetTransportFactory transport;
    // Devices in flight at once, of each SNMP version; 0:
    // IdentificationInFlightLimit.
    size_t inFlight = 0;
};

// Devices of one SNMP version a pass keeps in flight at most. Each holds a
// few hundred bytes and one outstanding GET on the loop's sockets. A silent
// device holds its place for its whole budget of tries (3 s), so the limit
// is what a large network can have silent at once without stretching the
// run: 20,000 responders that answer the broadcast and no GET take two
// budgets, not five.
inline constexpr size_t kMaxIdentificationsInFlight = 16384;

// How many devices of `version` a pass keeps in flight by default:
// kMaxIdentificationsInFlight;
// by SNMPv3, whose GETs each hold a socket of their own while they are in
// flight, no more than half of the open files the process has left under its
// limit, and at least one.
size_t IdentificationInFlightLimit(SnmpVersion version);

// Identifies the responders of every stage of `plan` as they arrive, all
// stages at once, on the calling thread: one transport keeps the devices'
// GETs in flight side by side, while the rows reach the device list in plan
// order, then list order within a stage. True when everything was drained;
// false once a stop is requested (the GETs in flight are cancelled).
// Whatever the transport or an identification throws (std::bad_alloc
// among them) leaves the pass, its GETs cancelled.
bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context,
                           const IdentificationOptions& options = {});

// The range tests of one responder, on the text of its address (no port,
// no brackets).
bool InIpv4Range(const std::string& address, const DiscoverySettings& settings);
bool InIpv6Range(const std::string& address, const DiscoverySettings& settings);

}  // namespace discovery
