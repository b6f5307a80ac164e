#include "discovery/broadcast_pass.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "caller/language_library.h"
#include "discovery/window_listings.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/trace_log.h"
#include "snmp/broadcast_window.h"
#include "snmp/dev_snmp.h"
#include "snmp/snmp_session.h"
#include "snmp/unicast_sweep.h"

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

// IPv4 on an ephemeral port, IPv6 on the SNMP port (when two IPv6
// sessions are open at once only the first gets it, the other falls back to
// an ephemeral one), IPX on the unspecified address. A session that did not
// open takes no part in its window, so its status needs no test.
std::unique_ptr<snmp::Snmp> OpenSession(Transport transport) {
    int status = snmp::kSnmpSuccess;
    switch (transport) {
        case Transport::Ipx:
            return std::make_unique<snmp::Snmp>(status, snmp::IpxSockAddress(nullptr));
        case Transport::Ipv4:
            return std::make_unique<snmp::Snmp>(status, uint16_t{0}, false);
        case Transport::Ipv6:
            break;
    }
    return std::make_unique<snmp::Snmp>(status, snmp::kSnmpPort, true);
}

// One broadcast of a window, the list its responders go to, and whether its
// resends go out.
struct PlannedBroadcast {
    OpenBroadcast broadcast;
    RunList list;
    bool resend = true;
};

// A stage's broadcasts, one per request version. SNMPv2c goes out after
// SNMPv1, so that a device answering both is, as a rule, heard by SNMPv1
// first.
//
// The resends make up for answers that a burst overflowed or the network
// lost. A device that answers both versions is asked again by SNMPv1's
// resends already; resending SNMPv2c to it as well would double the bursts
// of a large network. So SNMPv2c is sent again only with `v2cResends`: in
// the actual window of a stage whose dummy window heard a device answer
// SNMPv2c alone (or that has no dummy window). The dummy window's SNMPv2c
// goes out once; the actual window asks again.
void AddBroadcasts(std::vector<PlannedBroadcast>& window, Transport transport, SnmpVersion stageVersion,
                   bool dummy, int timeout, RunList list, bool v2cResends) {
    for (const SnmpVersion version : StageRequestVersions(stageVersion))
        window.push_back(
            {{true, transport, version, dummy, timeout}, list, version != SnmpVersion::V2c || v2cResends});
}

// Pairs the socket layer's start-up and clean-up around a window, however it
// ends.
class SocketLayerUse {
public:
    SocketLayerUse() { snmp::Snmp::socket_startup(); }
    ~SocketLayerUse() { snmp::Snmp::socket_cleanup(); }
    SocketLayerUse(const SocketLayerUse&) = delete;
    SocketLayerUse& operator=(const SocketLayerUse&) = delete;
};

// The unicast sweep of a window, reporting its progress to the run state.
snmp::UnicastSweep MakeSweep(BroadcastContext& context) {
    RunState& run = context.run;
    SweepTargets& targets = context.sweep;
    snmp::UnicastSweepOptions options;
    options.rate = context.sweepRate;
    if (context.sweepInFlightLimit) options.inFlightLimit = context.sweepInFlightLimit;
    // Answers from behind a router take no longer than the dummy broadcast
    // waits for its answers; the window's own time-out may be shorter.
    options.answerTime = std::chrono::seconds(kDummyBroadcastTimeout);
    SweepProgress progress{true, 0, targets.Count(), targets.Text()};
    run.SetSweepProgress(progress);
    return snmp::UnicastSweep([&targets] { return targets.Next(); }, options,
                              [&run, progress](const snmp::UnicastSweepStats& stats) mutable {
                                  progress.asked = stats.asked;
                                  run.SetSweepProgress(progress);
                              });
}

// Sends `broadcasts` in their order and collects them all in one window of
// `timeout` seconds (with the context's sweep when `sweep`); then the
// sessions close and the observer hears of each broadcast in the same order.
// Returns the lists in which some responder was heard by SNMPv2c alone.
std::set<RunList> RunWindow(BroadcastContext& context, const std::vector<PlannedBroadcast>& broadcasts,
                            int timeout, bool sweep = false) {
    std::set<RunList> heardOnlyBySnmpV2c;
    if (broadcasts.empty()) return heardOnlyBySnmpV2c;
    RunState& run = context.run;
    std::vector<BroadcastTally> tallies;
    {
        SocketLayerUse socketLayer;
        const snmp::OctetStr community(context.community);
        std::vector<std::unique_ptr<snmp::Snmp>> sessions;
        std::vector<OpenBroadcast> open;
        std::map<RunList, size_t> feeds;  // broadcasts per list
        for (const PlannedBroadcast& planned : broadcasts) ++feeds[planned.list];
        WindowListings listings;
        snmp::BroadcastWindow window;
        for (const PlannedBroadcast& planned : broadcasts) {
            const OpenBroadcast& broadcast = planned.broadcast;
            sessions.push_back(OpenSession(broadcast.transport));
            // A batch at a time: one lock and one wake-up of the
            // identification worker per batch of datagrams rather than per
            // responder.
            const RunList list = planned.list;
            const SnmpVersion version = broadcast.version;
            snmp::ResponderBatchSink sink;
            if (feeds[list] == 1) {
                sink = [&run, list, version](std::span<const snmp::GenAddress> responders) {
                    run.Append(list, responders, version);
                };
            } else {
                sink = [&run, &listings, list, version](std::span<const snmp::GenAddress> responders) {
                    listings.Feed(run, list, responders, version);
                };
            }
            window.add(*sessions.back(), TargetOf(broadcast.transport), snmp::SessionVersion(version),
                       snmp::UsesCommunity(version) ? &community : nullptr, std::move(sink), planned.resend);
            open.push_back(broadcast);
        }
        std::optional<snmp::UnicastSweep> unicastSweep;
        if (sweep && !context.sweep.Empty()) {
            unicastSweep.emplace(MakeSweep(context));
            window.add_sweep(&*unicastSweep);
        }
        run.SetOpenBroadcasts(std::move(open));
        try {
            window.run(timeout, run.StopFlag());
        } catch (...) {
            // A failing list (out of memory) ends the run: no window stays
            // shown as open.
            run.SetOpenBroadcasts({});
            run.SetSweepProgress({});
            throw;
        }
        if (unicastSweep) {
            const snmp::UnicastSweepStats& stats = unicastSweep->stats();
            platform::TraceLog(platform::kTraceTag,
                               "sweep of %s: %llu of %llu addresses asked, %llu answered",
                               context.sweep.Text().c_str(), static_cast<unsigned long long>(stats.asked),
                               static_cast<unsigned long long>(context.sweep.Count()),
                               static_cast<unsigned long long>(stats.answered));
            run.SetSweepProgress({});
        }
        for (const auto& session : sessions) {
            tallies.push_back(session->last_stats());
            run.AddKernelDrops(tallies.back().kernelDrops);
        }
        run.SetOpenBroadcasts({});
        for (const PlannedBroadcast& planned : broadcasts)
            if (listings.HeardOnlyBySnmpV2c(planned.list)) heardOnlyBySnmpV2c.insert(planned.list);
    }  // the sessions go before the observer hears
    if (context.observer)
        for (size_t i = 0; i < broadcasts.size(); ++i)
            context.observer->BroadcastEnded(broadcasts[i].broadcast, tallies[i]);
    return heardOnlyBySnmpV2c;
}

}  // namespace

// Only an absent community is replaced by the default; one that is present but empty is kept.
std::string BroadcastCommunity(const std::optional<std::string>& callCommunity) {
    return callCommunity.value_or(snmp::DefaultReadCommunity());
}

int GetBroadcastTimeout(const char* section, const char* key, int defaultSeconds,
                        const caller::Caller& caller) {
    if (defaultSeconds == kDummyBroadcastTimeout) return kDummyBroadcastTimeout;
    std::string fileName;
    {
        const caller::LanguageLibrary language = caller.LoadLanguageLibrary();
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

int BroadcastTimeoutOf(const BroadcastContext& context, int defaultSeconds) {
    if (context.broadcastTimeout && defaultSeconds != kDummyBroadcastTimeout) return context.broadcastTimeout;
    return GetBroadcastTimeout(kBroadcastTimeoutSection, kBroadcastTimeoutKey, defaultSeconds,
                               context.caller);
}

int Broadcast(BroadcastContext& context, Transport transport, int defaultTimeout, RunList list,
              SnmpVersion version) {
    const int timeout = BroadcastTimeoutOf(context, defaultTimeout);
    std::vector<PlannedBroadcast> window;
    const bool dummy = defaultTimeout == kDummyBroadcastTimeout;
    AddBroadcasts(window, transport, version, dummy, timeout, list, !dummy);
    RunWindow(context, window, timeout);
    return TargetOf(transport).valid() ? 1 : -1;
}

void DummyBroadcast(BroadcastContext& context, SnmpVersion version, Transport transport, RunList list) {
    Broadcast(context, transport, kDummyBroadcastTimeout, list, version);
}

void RunBroadcastPass(const StagePlan& plan, BroadcastContext& context) {
    RunState& run = context.run;
    std::vector<PlannedBroadcast> dummies;
    for (const TransportPass& pass : plan.passes)
        for (const Stage& stage : pass.stages)
            if (stage.dummy)
                AddBroadcasts(dummies, pass.transport, stage.version, true, kDummyBroadcastTimeout,
                              *stage.dummy, false);
    if (run.StopRequested()) return;
    const std::set<RunList> dummyV2cOnly = RunWindow(context, dummies, kDummyBroadcastTimeout);

    if (run.StopRequested()) return;
    const int timeout = BroadcastTimeoutOf(context, kDefaultBroadcastTimeout);
    std::vector<PlannedBroadcast> actuals;
    for (const TransportPass& pass : plan.passes)
        for (const Stage& stage : pass.stages)
            AddBroadcasts(actuals, pass.transport, stage.version, false, timeout, stage.actual,
                          !stage.dummy || dummyV2cOnly.contains(*stage.dummy));
    if (context.sweep.Capped())
        platform::TraceLog(platform::kTraceTag,
                           "sweep: a range of %s holds more than %llu addresses; only the first are asked",
                           context.sweep.Text().c_str(), static_cast<unsigned long long>(kMaxRangeAddresses));
    RunWindow(context, actuals, timeout, true);

    if (run.StopRequested()) return;
    for (const TransportPass& pass : plan.passes) run.FinishPass(pass.transport);
}

}  // namespace discovery
