// The identification pass of a discovery run, the second worker's body: it
// walks the run's plan, drains each stage's actual list while the broadcast
// pass fills it, limits IPv4 (always) and IPv6 (unless the local subnet is
// searched) to the search range, adds the dummy responders the actual
// broadcast missed, and identifies every remaining address.
#pragma once

#include <string>

#include "caller/language_library.h"
#include "discovery/device_identification.h"
#include "discovery/discovery_settings.h"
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

// Drains every stage of `plan` in order. True when everything was drained;
// false as soon as a stop is requested.
bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context);

// The range tests of one responder, on the text of its address (no port,
// no brackets).
bool InIpv4Range(const std::string& address, const DiscoverySettings& settings);
bool InIpv6Range(const std::string& address, const DiscoverySettings& settings);

}  // namespace discovery
