// The broadcast pass of a discovery run, the first worker's body: for each
// transport of the run's plan (IPX, IPv4, IPv6) and each SNMP version one GET
// broadcast (an SNMPv1 one joined by an SNMPv2c one with the same community,
// both feeding the stage's list, each responder once, see WindowListings),
// each IP broadcast preceded by a short dummy broadcast, every responder
// appended to the run state's lists while the identification worker reads
// them. The broadcasts do not wait for each other: all dummy broadcasts of
// the plan share one short window, then all actual ones share one window of
// the actual time-out, so a run broadcasts for two windows whatever the
// number of transports and versions.
#pragma once

#include <cstdint>
#include <string>

#include "caller/caller.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"
#include "discovery/run_state.h"
#include "discovery/stage_plan.h"
#include "discovery/sweep_targets.h"

namespace discovery {

// Fixed targets of the broadcasts.
inline constexpr const char* kIpv4BroadcastTarget = "255.255.255.255:161";
inline constexpr const char* kIpv6BroadcastTarget = "FF02::1/161";
inline constexpr const char* kIpxBroadcastTarget = "00000000:ffffffffffff/36879";

// Time-outs in seconds and the INI file that may change the actual one.
inline constexpr int kDefaultBroadcastTimeout = 15;
inline constexpr int kDummyBroadcastTimeout = 3;
inline constexpr int kMinBroadcastTimeout = 3;
inline constexpr int kMaxBroadcastTimeout = 30;
inline constexpr const char* kBroadcastTimeoutSection = "BroadcastTimeout";
inline constexpr const char* kBroadcastTimeoutKey = "TimeoutValue";
// Language string: the file name of the time-out INI file under
// %ALLUSERSPROFILE%.
inline constexpr unsigned kBroadcastTimeoutFileString = 400;

// What every broadcast of one run shares.
struct BroadcastContext {
    RunState& run;
    const caller::Caller& caller;  // whose language library names the time-out file
    // The SNMPv1/v2c community (BroadcastCommunity); SNMPv3 broadcasts carry
    // none.
    std::string community;
    RunObserver* observer = nullptr;  // may be null
    // The actual broadcasts' time-out in seconds; 0: the time-out file's.
    int broadcastTimeout = 0;
    // Range addresses outside the local subnets, asked by unicast in the
    // actual window with each of its IP broadcasts' requests, at this pace.
    SweepTargets sweep = {};
    int sweepRate = kDefaultSweepRate;
    size_t sweepInFlightLimit = 0;  // 0: the sweep's default
};

// Runs the plan's broadcasts in two windows: first every stage's dummy
// broadcast (the dummy time-out), then every stage's actual broadcast (the
// actual time-out, read once for the window); within a window they go out in
// plan order, and when it ends the observer hears of each in plan order.
// The context's sweep runs in the actual window, which stays open until the
// sweep's last request has had its answer time (if that is later than the
// time-out); its responders join the actual lists of their broadcasts.
// Then, per transport in plan order, it records the counts and sets the done
// flag. Returns once a stop is requested, leaving every done flag clear.
void RunBroadcastPass(const StagePlan& plan, BroadcastContext& context);

// One broadcast over `transport` by `version` into `list` (SNMPv1 with its
// SNMPv2c companion), in a window of its own: the time-out from
// GetBroadcastTimeout(defaultTimeout). 1, or -1 when
// the target text is not valid (the broadcast is attempted either way).
int Broadcast(BroadcastContext& context, Transport transport, int defaultTimeout, RunList list,
              SnmpVersion version);
// The short broadcast before an actual IP broadcast, with the dummy time-out.
void DummyBroadcast(BroadcastContext& context, SnmpVersion version, Transport transport, RunList list);

// The SNMPv1 community of every broadcast: the run's call community when it
// has one, else the default read community.
std::string BroadcastCommunity(const std::optional<std::string>& callCommunity);

// The actual broadcast's time-out: `defaultSeconds` 3 is returned at once;
// otherwise the value at section and key of the time-out INI file (named by
// the caller's language library) when it lies between 3 and 30, else
// `defaultSeconds`. Read afresh on every call.
int GetBroadcastTimeout(const char* section, const char* key, int defaultSeconds,
                        const caller::Caller& caller);
// The time-out of one broadcast of `context`: the dummy time-out stays, an
// actual broadcast takes the context's own time-out when it has one, else
// GetBroadcastTimeout's.
int BroadcastTimeoutOf(const BroadcastContext& context, int defaultSeconds);

}  // namespace discovery
