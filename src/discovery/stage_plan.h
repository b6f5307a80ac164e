// The plan of a discovery run: which transports it searches and, for each, in
// which order which SNMP versions are broadcast and identified, and through
// which of the run state's lists. It is computed once when the run starts;
// the broadcast pass and the identification pass both walk the same plan, so
// the identification side only ever waits for a pass that really runs.
#pragma once

#include <optional>
#include <vector>

#include "discovery/run_inputs.h"
#include "discovery/run_state.h"

namespace discovery {

struct Stage {
    SnmpVersion version = SnmpVersion::V1;
    RunList actual = RunList::Ipv4V1;
    // IPv4 and IPv6: the dummy broadcast's list, sent before the actual one
    // and merged into it once the transport's pass is done.
    std::optional<RunList> dummy;

    bool operator==(const Stage&) const = default;
};

struct TransportPass {
    Transport transport = Transport::Ipv4;
    // Empty for a version code other than 1, 3 and 13: the pass still ends,
    // with its counts 0 and its done flag set.
    std::vector<Stage> stages;

    bool operator==(const TransportPass&) const = default;
};

struct StagePlan {
    // In run order: IPX, IPv4, IPv6, each only when it is searched.
    std::vector<TransportPass> passes;

    bool operator==(const StagePlan&) const = default;
};

// The versions a stage's requests go out in, in this order: SNMPv1 and
// SNMPv2c (with the same community, into the same list, so that agents with
// SNMPv1 switched off are found) for an SNMPv1 stage, SNMPv3 for an SNMPv3
// one. Whatever asks on a stage's behalf (its broadcasts, a unicast request
// to an address) asks in each of them.
std::vector<SnmpVersion> StageRequestVersions(SnmpVersion stageVersion);

// IPX when it is installed and its search is on; IPv4 when TCP/IP is
// installed and its search and IPv4 are on; IPv6 as IPv4, when the operating
// system supports it and IPv6 is installed and on. The versions come from
// the credentials' stored code.
StagePlan PlanStages(const RunInputs& inputs);

}  // namespace discovery
