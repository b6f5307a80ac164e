// The identification pass of a discovery run, the second worker's body: it
// drains the run state's actual lists while the broadcast pass fills them,
// limits IPv4 (always) and IPv6 (unless the local subnet is searched) to the
// search range, adds the dummy responders the actual broadcast missed, and
// identifies every remaining address.
#pragma once

#include <string>

#include "discovery/discovery_settings.h"

namespace discovery {

class DiscoveryEngine;

// Drains IPX, IPv4 and IPv6 as the broadcast pass fills them, then tells
// the window that the run ended; after a stop request it returns at once and
// tells nothing.
void RunIdentificationPass(DiscoveryEngine& engine);

// The range tests of one responder, on the text of its address (no port,
// no brackets).
bool InIpv4Range(const std::string& address, const DiscoverySettings& settings);
bool InIpv6Range(const std::string& address, const DiscoverySettings& settings);

}  // namespace discovery
