// What happened to every responder of a discovery run, and to the run's
// broadcasts and workers, for whoever wants to know why a device was or was
// not listed (the discovery command's --verbose, the trace log). The window
// sees only the rows; an observer sees the reasons.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "discovery/run_state.h"
#include "snmp/snmp_session.h"

namespace discovery {

enum class ResponderResult {
    Listed,                // a row was added
    OutOfRange,            // outside the search range; not asked
    NotAsked,              // no SNMPv3 credentials (the ID file did not decrypt), or no language library
    NoAnswer,              // the sysObjectID request timed out
    AuthenticationFailed,  // SNMPv3: the agent refused the credentials
    RequestFailed,         // any other failure of the sysObjectID request
    FamilyRejected,        // the sysObjectID is no family the caller searches
    Dropped,               // accepted, but the run was stopped before its row
};

// "listed", "out of range", "not asked", "no answer", "authentication
// failed", "request failed", "family rejected", "dropped after a stop".
const char* ResultText(ResponderResult result);

struct ResponderOutcome {
    std::string address;  // as asked: no port, no brackets
    Transport transport = Transport::Ipv4;
    SnmpVersion version = SnmpVersion::V1;
    ResponderResult result = ResponderResult::NotAsked;
    // Why, in a few words: the SNMP layer's reason, the sysObjectID that was
    // rejected or listed, the range that filtered. Never a credential.
    std::string detail;

    bool operator==(const ResponderOutcome&) const = default;
};

// What one broadcast collected (its responders are the new entries in its
// list), and what it may have missed: its session's own account.
using BroadcastTally = snmp::BroadcastStats;

// "IPv4", "IPv6" or "IPX".
const char* TransportText(Transport transport);
// One line for people: "IPv4 SNMPv1 dummy broadcast (3 s): 12 responders",
// followed by "; 310 datagrams dropped by the kernel (receive buffer full)"
// and "; responder limit of 65536 reached, further responders not
// recorded" when either happened.
std::string DescribeBroadcast(const OpenBroadcast& broadcast, const BroadcastTally& tally);
// One line for people: "198.51.100.4 (IPv4, SNMPv1): family rejected:
// sysObjectID 1.3.6.1.4.1.8072.3.2.10".
std::string DescribeOutcome(const ResponderOutcome& outcome);

// Called on the run's worker threads: BroadcastEnded on the broadcast
// worker, ResponderDone on the identification worker, WorkerFailed on the
// worker that failed. An observer must not call back into the engine and
// should return quickly (the run waits for it).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A broadcast ended (or was cut short by a stop): once per broadcast,
    // when its window ends, in plan order within the window.
    virtual void BroadcastEnded(const OpenBroadcast& /*broadcast*/, const BroadcastTally& /*tally*/) {}
    virtual void ResponderDone(const ResponderOutcome& /*outcome*/) {}
    // A worker's body threw; the run ends. `worker` is "broadcast" or
    // "identification".
    virtual void WorkerFailed(std::string_view /*worker*/, std::string_view /*what*/) {}
};

}  // namespace discovery
