#include "discovery/stage_plan.h"

namespace discovery {

namespace {

TransportPass PassOf(Transport transport, const std::vector<SnmpVersion>& versions) {
    TransportPass pass;
    pass.transport = transport;
    for (const SnmpVersion version : versions)
        pass.stages.push_back({version, ActualList(transport, version), DummyList(transport, version)});
    return pass;
}

}  // namespace

std::vector<SnmpVersion> StageRequestVersions(SnmpVersion stageVersion) {
    if (stageVersion == SnmpVersion::V3) return {SnmpVersion::V3};
    return {SnmpVersion::V1, SnmpVersion::V2c};
}

StagePlan PlanStages(const RunInputs& inputs) {
    const DiscoverySettings& s = inputs.settings;
    const std::vector<SnmpVersion> versions = store::RunVersions(inputs.credentials.version);
    StagePlan plan;
    if (s.m_bIpxInstalled && s.m_bDoIpxDiscovery) plan.passes.push_back(PassOf(Transport::Ipx, versions));
    if (s.m_bTcpIpInstalled && s.m_bDoIpDiscovery && s.m_bIPv4)
        plan.passes.push_back(PassOf(Transport::Ipv4, versions));
    // The IP search switch governs both IP versions: with it off, neither pass is planned,
    // whatever m_bIPv4 and m_bIPv6 say.
    if (inputs.ipv6OsSupport && s.m_bTcpIpInstalled && s.m_bIPv6Installed && s.m_bIPv6 && s.m_bDoIpDiscovery)
        plan.passes.push_back(PassOf(Transport::Ipv6, versions));
    return plan;
}

}  // namespace discovery
