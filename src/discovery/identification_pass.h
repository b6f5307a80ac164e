// The identification pass of a discovery run, the second worker's body: it
// walks the run's plan, drains each stage's actual list while the broadcast
// pass fills it, limits IPv4 (always) and IPv6 (unless the local subnet is
// searched) to the search range, adds the dummy responders the actual
// broadcast missed, and identifies every remaining address.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "caller/language_library.h"
#include "discovery/device_identification.h"
#include "discovery/discovery_settings.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"
#include "discovery/run_state.h"
#include "discovery/stage_plan.h"

namespace discovery {

// Identifies one responder as BroadCastQuery does, with the run's inputs
// and language library: a test gives a stand-in of its own.
using IdentifyResponder =
    std::function<ResponderOutcome(const std::string& address, SnmpVersion version, DeviceSink& sink)>;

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
    IdentifyResponder identify;  // empty: BroadCastQuery
    size_t workers = 0;          // responders identified at once; 0: IdentificationWorkerLimit()
};

// How many responders a pass identifies at once by default: 512, or half
// of the open files the process has left under its limit when that is
// lower (each one under way holds a socket).
size_t IdentificationWorkerLimit();

// Drains every stage of `plan` in order, identifying many responders side
// by side while the rows reach the device list in list order. True when
// everything was drained; false as soon as a stop is requested.
bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context,
                           const IdentificationOptions& options = {});

// The range tests of one responder, on the text of its address (no port,
// no brackets).
bool InIpv4Range(const std::string& address, const DiscoverySettings& settings);
bool InIpv6Range(const std::string& address, const DiscoverySettings& settings);

}  // namespace discovery
