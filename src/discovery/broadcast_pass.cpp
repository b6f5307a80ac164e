#include "discovery/broadcast_pass.h"

#include <optional>

#include "caller/call_context.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/discovery_engine.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "snmp/dev_snmp.h"
#include "snmp/snmp_session.h"
#include "store/community.h"
#include "store/snmp_credentials.h"

namespace discovery {

namespace {

constexpr int kVersionV1 = store::kVersionCodeV1V2;
constexpr int kVersionV3 = store::kVersionCodeV3;
using store::VersionUsesV1;
using store::VersionUsesV3;

bool IsDummyList(RunList list) {
    return list == RunList::Ipv4DummyV1 || list == RunList::Ipv4DummyV3 || list == RunList::Ipv6DummyV1 ||
           list == RunList::Ipv6DummyV3;
}

// The transport's fixed target; not valid when its text is not.
snmp::GenAddress TargetOf(Transport transport) {
    switch (transport) {
        case Transport::Ipx:
            return snmp::IpxSockAddress(kIpxBroadcastTarget);
        case Transport::Ipv4:
            return snmp::UdpAddress(kIpv4BroadcastTarget);
        case Transport::Ipv6:
            break;
    }
    return snmp::UdpAddress(kIpv6BroadcastTarget);
}

int Broadcast(DiscoveryEngine& engine, Transport transport, int defaultTimeout, RunList list, int version,
              const std::string& community) {
    const int timeout = GetBroadcastTimeout(kBroadcastTimeoutSection, kBroadcastTimeoutKey, defaultTimeout);
    snmp::Snmp::socket_startup();
    // IPv4 on an ephemeral port, IPv6 on the SNMP port, IPX on the
    // unspecified address. A session that did not open answers every
    // broadcast at once, so its status needs no test.
    int status = snmp::kSnmpSuccess;
    std::optional<snmp::Snmp> session;
    if (transport == Transport::Ipx)
        session.emplace(status, snmp::IpxSockAddress(nullptr));
    else
        session.emplace(status, transport == Transport::Ipv6 ? snmp::kSnmpPort : uint16_t{0},
                        transport == Transport::Ipv6);

    const snmp::GenAddress to = TargetOf(transport);
    const int result = to.valid() ? 1 : -1;
    RunState& run = engine.run();
    const snmp::ResponderSink sink = [&run, list](const snmp::GenAddress& responder) {
        run.Append(list, responder);
    };
    if (version == kVersionV1 || version == kVersionV3) {
        run.SetOpenBroadcast({true, transport, version, IsDummyList(list), timeout});
        if (version == kVersionV1) {
            const snmp::OctetStr octets(community);
            session->broadcast_discovery(sink, timeout, to, snmp::version1, &octets, run.StopFlag());
        } else {
            session->broadcast_discovery(sink, timeout, to, snmp::version3, nullptr, run.StopFlag());
        }
        run.SetOpenBroadcast({});
    }
    session.reset();
    snmp::Snmp::socket_cleanup();
    return result;
}

bool IpxSearched(const DiscoverySettings& s) {
    return s.m_bIpxInstalled && s.m_bDoIpxDiscovery;
}
bool Ipv4Searched(const DiscoverySettings& s) {
    return s.m_bTcpIpInstalled && s.m_bDoIpDiscovery && s.m_bIPv4;
}
bool Ipv6Searched(const DiscoveryEngine& e) {
    const DiscoverySettings& s = e.m_settings;
    return e.m_bIPv6OsSupport && s.m_bTcpIpInstalled && s.m_bIPv6Installed && s.m_bIPv6 && s.m_bDoIpDiscovery;
}

// The dummy and the actual broadcast of one IP transport and version; false
// once a stop is requested.
bool IpBroadcasts(DiscoveryEngine& engine, int dummyTransport, int version, RunList dummy, RunList actual,
                  const std::string& community) {
    if (engine.run().StopRequested()) return false;
    DummyBroadcast(engine, version, dummyTransport, dummy);
    if (engine.run().StopRequested()) return false;
    if (dummyTransport == kDummyTransportIpv4)
        BroadCastDiscoveryIP(engine, kDefaultBroadcastTimeout, actual, version, community);
    else
        BroadCastDiscoveryIPV6(engine, kDefaultBroadcastTimeout, actual, version, community);
    return true;
}

}  // namespace

std::string BroadcastCommunity(int32_t callerMode) {
    return store::CallCommunityFor(callerMode).value_or(snmp::DefaultReadCommunity());
}

int GetBroadcastTimeout(const char* section, const char* key, int defaultSeconds) {
    if (defaultSeconds == kDummyBroadcastTimeout) return kDummyBroadcastTimeout;
    std::string fileName;
    {
        const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
        if (!language) return defaultSeconds;
        fileName = language.String(kBroadcastTimeoutFileString, 260);
    }
    // A profile folder that does not expand names no file of ours.
    const std::optional<std::string> folder = platform::ExpandEnvironment("%ALLUSERSPROFILE%", 260);
    if (!folder) return defaultSeconds;
    const std::string path = *folder + "\\" + fileName;
    const auto value =
        static_cast<int32_t>(platform::GetPrivateProfileInt(section, key, defaultSeconds, path));
    return value >= kMinBroadcastTimeout && value <= kMaxBroadcastTimeout ? value : defaultSeconds;
}

int BroadCastDiscoveryIP(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                         const std::string& community) {
    return Broadcast(engine, Transport::Ipv4, defaultTimeout, list, version, community);
}

int BroadCastDiscoveryIPV6(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                           const std::string& community) {
    return Broadcast(engine, Transport::Ipv6, defaultTimeout, list, version, community);
}

int BroadCastDiscoveryIPX(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                          const std::string& community) {
    return Broadcast(engine, Transport::Ipx, defaultTimeout, list, version, community);
}

void DummyBroadcast(DiscoveryEngine& engine, int version, int transport, RunList list) {
    const std::string community = BroadcastCommunity(engine.m_nCallerMode);
    if (transport == kDummyTransportIpv4)
        BroadCastDiscoveryIP(engine, kDummyBroadcastTimeout, list, version, community);
    else if (transport == kDummyTransportIpv6)
        BroadCastDiscoveryIPV6(engine, kDummyBroadcastTimeout, list, version, community);
}

void RunBroadcastPass(DiscoveryEngine& engine) {
    RunState& run = engine.run();
    const DiscoverySettings& settings = engine.m_settings;
    const int version = engine.m_credentials.version;
    const std::string community = BroadcastCommunity(engine.m_nCallerMode);

    if (IpxSearched(settings)) {
        if (VersionUsesV1(version)) {
            if (run.StopRequested()) return;
            BroadCastDiscoveryIPX(engine, kDefaultBroadcastTimeout, RunList::IpxV1, kVersionV1, community);
        }
        if (VersionUsesV3(version)) {
            if (run.StopRequested()) return;
            BroadCastDiscoveryIPX(engine, kDefaultBroadcastTimeout, RunList::IpxV3, kVersionV3, community);
        }
        run.FinishPass(Transport::Ipx);
    }
    if (Ipv4Searched(settings)) {
        if (VersionUsesV1(version) && !IpBroadcasts(engine, kDummyTransportIpv4, kVersionV1, RunList::Ipv4DummyV1,
                                             RunList::Ipv4V1, community))
            return;
        if (VersionUsesV3(version) && !IpBroadcasts(engine, kDummyTransportIpv4, kVersionV3, RunList::Ipv4DummyV3,
                                             RunList::Ipv4V3, community))
            return;
        run.FinishPass(Transport::Ipv4);
    }
    if (Ipv6Searched(engine)) {
        if (VersionUsesV1(version) && !IpBroadcasts(engine, kDummyTransportIpv6, kVersionV1, RunList::Ipv6DummyV1,
                                             RunList::Ipv6V1, community))
            return;
        if (VersionUsesV3(version) && !IpBroadcasts(engine, kDummyTransportIpv6, kVersionV3, RunList::Ipv6DummyV3,
                                             RunList::Ipv6V3, community))
            return;
        run.FinishPass(Transport::Ipv6);
    }
}

}  // namespace discovery
