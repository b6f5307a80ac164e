/*
 * Runs the broadcasts of a discovery plan one after another on the calling thread and passes the
 * responders to the shared run state in batches. The pass walks transports and stages and hands
 * each one to a single routine, which settles the time-out, opens a session for the transport,
 * sends to that transport's fixed target and closes the session again. The run state is the
 * meeting point with the other worker: it takes the responders, the broadcast now open, the drop
 * counts and the end of each transport, and it supplies the stop request.
 */
#include "discovery/broadcast_pass.h"

#include <optional>
#include <span>

#include "caller/language_library.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "snmp/dev_snmp.h"
#include "snmp/snmp_session.h"

namespace discovery {

namespace {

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
    // IPv6 leaves the switch by its break, so this return also serves as the function's final one
    // and no path ends without a value.
    return snmp::UdpAddress(kIpv6BroadcastTarget);
}

// IPv4 on an ephemeral port, IPv6 on the SNMP port, IPX on the unspecified
// address. A session that did not open answers every broadcast at once, so
// its status needs no test.
void OpenSession(Transport transport, std::optional<snmp::Snmp>& session) {
    int status = snmp::kSnmpSuccess;
    switch (transport) {
        case Transport::Ipx:
            session.emplace(status, snmp::IpxSockAddress(nullptr));
            break;
        case Transport::Ipv4:
            session.emplace(status, uint16_t{0}, false);
            break;
        case Transport::Ipv6:
            session.emplace(status, snmp::kSnmpPort, true);
            break;
    }
}

// The list, not the time-out, decides whether a broadcast is reported as a dummy; an IPX broadcast
// is therefore reported as an actual one.
bool IsDummyList(RunList list) {
    return list == RunList::Ipv4DummyV1 || list == RunList::Ipv4DummyV3 || list == RunList::Ipv6DummyV1 ||
           list == RunList::Ipv6DummyV3;
}

}  // namespace

// Only an absent community is replaced by the default; one that is present but empty is kept.
std::string BroadcastCommunity(const std::optional<std::string>& callCommunity) {
    return callCommunity.value_or(snmp::DefaultReadCommunity());
}

int GetBroadcastTimeout(const char* section, const char* key, int defaultSeconds, int32_t callerMode) {
    if (defaultSeconds == kDummyBroadcastTimeout) return kDummyBroadcastTimeout;
    std::string fileName;
    {
        // The library is needed only for the file name, so the block lets go of it before the INI
        // file is read.
        const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
        if (!language) return defaultSeconds;
        fileName = language.String(kBroadcastTimeoutFileString, 260);
    }
    // A profile folder that does not expand names no file of ours.
    const std::optional<std::string> folder = platform::ExpandEnvironment("%ALLUSERSPROFILE%", 260);
    if (!folder) return defaultSeconds;
    const std::string path = *folder + "\\" + fileName;
    const auto value =
        static_cast<int32_t>(platform::GetPrivateProfileInt(section, key, defaultSeconds, path));
    // Both limits are inclusive: with a default of 15, a file value of 30 gives 30, while 2 or 31
    // gives 15 rather than the nearest limit.
    return value >= kMinBroadcastTimeout && value <= kMaxBroadcastTimeout ? value : defaultSeconds;
}

int BroadcastTimeoutOf(const BroadcastContext& context, int defaultSeconds) {
    // A nonzero time-out of the context is used as it stands; the limits of 3 and 30 apply only to
    // the file's value.
    if (context.broadcastTimeout && defaultSeconds != kDummyBroadcastTimeout) return context.broadcastTimeout;
    return GetBroadcastTimeout(kBroadcastTimeoutSection, kBroadcastTimeoutKey, defaultSeconds,
                               context.callerMode);
}

int Broadcast(BroadcastContext& context, Transport transport, int defaultTimeout, RunList list,
              SnmpVersion version) {
    const int timeout = BroadcastTimeoutOf(context, defaultTimeout);
    snmp::Snmp::socket_startup();
    // Held in an optional so that the session can be destroyed before socket_cleanup rather than
    // at the end of the function.
    std::optional<snmp::Snmp> session;
    OpenSession(transport, session);

    const snmp::GenAddress to = TargetOf(transport);
    // Reflects only the target text; a broadcast that nobody answers still gives 1.
    const int result = to.valid() ? 1 : -1;
    RunState& run = context.run;
    // A batch at a time: one lock and one wake-up of the identification
    // worker per batch of datagrams rather than per responder.
    const snmp::ResponderBatchSink sink = [&run, list](std::span<const snmp::GenAddress> responders) {
        run.Append(list, responders);
    };
    const OpenBroadcast broadcast{true, transport, version, IsDummyList(list), timeout};
    run.SetOpenBroadcast(broadcast);
    if (version == SnmpVersion::V1) {
        const snmp::OctetStr octets(context.community);
        session->broadcast_discovery(sink, timeout, to, snmp::SessionVersion(version), &octets,
                                     run.StopFlag());
    } else {
        session->broadcast_discovery(sink, timeout, to, snmp::SessionVersion(version), nullptr,
                                     run.StopFlag());
    }
    const BroadcastTally tally = session->last_stats();  // the session goes before the observer hears
    run.AddKernelDrops(tally.kernelDrops);
    run.SetOpenBroadcast({});
    session.reset();
    snmp::Snmp::socket_cleanup();
    if (context.observer) context.observer->BroadcastEnded(broadcast, tally);
    return result;
}

void DummyBroadcast(BroadcastContext& context, SnmpVersion version, Transport transport, RunList list) {
    Broadcast(context, transport, kDummyBroadcastTimeout, list, version);
}

void RunBroadcastPass(const StagePlan& plan, BroadcastContext& context) {
    RunState& run = context.run;
    for (const TransportPass& pass : plan.passes) {
        for (const Stage& stage : pass.stages) {
            if (stage.dummy) {
                if (run.StopRequested()) return;
                DummyBroadcast(context, stage.version, pass.transport, *stage.dummy);
            }
            // Asked again because a stop may have come during the dummy broadcast.
            if (run.StopRequested()) return;
            Broadcast(context, pass.transport, kDefaultBroadcastTimeout, stage.actual, stage.version);
        }
        // A stop during the last stage's actual broadcast still lets this transport finish; the
        // next transport's first check then ends the pass.
        run.FinishPass(pass.transport);
    }
}

}  // namespace discovery
